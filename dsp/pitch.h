#pragma once

// Pitch in volts per octave, 0 V at middle C.

#include <cmath>

namespace sg::dsp
{

inline constexpr float middleCHz = 261.6256f;

inline float pitchToHz(float octaves)
{
    return middleCHz * std::exp2(octaves);
}

} // namespace sg::dsp
