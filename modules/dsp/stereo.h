#pragma once

// The port pair that the five stereo effects (echo, reverb, chorus, phaser, compressor) share.

#include "engine/module.h"
#include "engine/spec_builder.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <vector>

namespace sg::dsp
{

// Declares the shared pair: inputs "l" ("L / Mono") and "r" (free: as L), outputs "l" and "r".
inline void addStereoPorts(SpecBuilder& s, int leftIn, int rightIn, int leftOut, int rightOut)
{
    s.input(leftIn, "l", "L / Mono");
    s.input(rightIn, "r", "R", "Frei: wie L");
    s.output(leftOut, "l", "L");
    s.output(rightOut, "r", "R");
}

// The rate a stereo effect sizes its lines for: at least 1 (NaN too), and at most 768 kHz. Higher rates are
// not supported; the ceiling only keeps a broken rate from asking for gigabytes.
inline float lineSizingRate(float sampleRate)
{
    if (!(sampleRate >= 1.0f))
        return 1.0f;
    return std::min(sampleRate, 768000.0f);
}

// What a stereo effect hears for one chunk: every voice of each cable added up (not averaged); a free
// "r" takes the sum of "l", so a mono cable feeds both sides.
inline void stereoSums(const Signal* leftIn, const Signal* rightIn, int numSamples, float* left, float* right)
{
    sumVoices(leftIn, numSamples, left);
    if (rightIn != nullptr)
        sumVoices(rightIn, numSamples, right);
    else
        std::copy_n(left, numSamples, right);
}

} // namespace sg::dsp
