#pragma once

#include "dsp/lanes.h"

#include <cstdint>

namespace sg::dsp
{

// 32-bit xorshift (13, 17, 5), for one generator (uint32_t) or four side by side (QuadBits).
template <typename T>
constexpr T xorshiftStep(T s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A generator's state as a float in [-1, 1): the top 24 bits scaled to [0, 1), then mapped.
inline float randomBipolar(uint32_t state)
{
    return static_cast<float>(state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

inline Quad randomBipolar(QuadBits state)
{
    return toFloat(reinterpret_cast<QuadInt>(state >> 8)) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

// One state per module instance, seeded by the kind's factory and never reseeded, so every new module of a
// kind plays the same sequence.
inline uint32_t nextRandom(uint32_t& state)
{
    state = xorshiftStep(state);
    return state;
}

// A draw as a float in [-1, 1).
inline float nextRandomFloat(uint32_t& state)
{
    return randomBipolar(nextRandom(state));
}

} // namespace sg::dsp
