#pragma once

#include <cstdint>

namespace sg::dsp
{

// 32-bit xorshift (13, 17, 5). One state per module instance, seeded by the kind's factory and never
// reseeded, so every new module of a kind plays the same sequence.
inline uint32_t nextRandom(uint32_t& state)
{
    uint32_t s = state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state = s;
    return s;
}

// A draw as a float in [-1, 1): the top 24 bits scaled to [0, 1), then mapped.
inline float nextRandomFloat(uint32_t& state)
{
    return static_cast<float>(nextRandom(state) >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

} // namespace sg::dsp
