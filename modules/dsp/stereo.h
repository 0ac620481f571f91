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

// The voices of one cable added up, in voice order from zero, so the sum rounds exactly as adding them one
// by one would. The count is fixed at compile time so that each sample's sum stays in a register and the
// loop runs along time in vectors.
template <int channels>
void sumVoices(const Signal& input, int numSamples, float* out)
{
    for (int j = 0; j < numSamples; ++j)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += input.samples[c][j];
        out[j] = sum;
    }
}

// Every voice of an input added up for one chunk (not averaged); a free input is silence.
inline void sumVoices(const Signal* input, int numSamples, float* out)
{
    if (input == nullptr)
    {
        std::fill_n(out, numSamples, 0.0f);
        return;
    }
    switch (std::clamp(input->channels, 1, maxVoices))
    {
    case 1: sumVoices<1>(*input, numSamples, out); break;
    case 2: sumVoices<2>(*input, numSamples, out); break;
    case 3: sumVoices<3>(*input, numSamples, out); break;
    case 4: sumVoices<4>(*input, numSamples, out); break;
    case 5: sumVoices<5>(*input, numSamples, out); break;
    case 6: sumVoices<6>(*input, numSamples, out); break;
    case 7: sumVoices<7>(*input, numSamples, out); break;
    default: sumVoices<maxVoices>(*input, numSamples, out); break;
    }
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
