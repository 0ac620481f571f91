#pragma once

// A cable's voices added up, as the output stage and the module library's stereo effects hear it.

#include "engine/module.h"

#include <algorithm>

namespace sg::dsp
{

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

// Every voice of an input added up for one chunk (not averaged); a free input is silence. What the stereo
// effects and the output stage hear of a polyphonic cable.
inline void sumVoices(const Signal* input, int numSamples, float* out)
{
    if (input == nullptr)
    {
        std::fill_n(out, numSamples, 0.0f);
        return;
    }
    switch (std::clamp(input->channels, 1, maxVoices))
    {
    case 1:
        sumVoices<1>(*input, numSamples, out);
        break;
    case 2:
        sumVoices<2>(*input, numSamples, out);
        break;
    case 3:
        sumVoices<3>(*input, numSamples, out);
        break;
    case 4:
        sumVoices<4>(*input, numSamples, out);
        break;
    case 5:
        sumVoices<5>(*input, numSamples, out);
        break;
    case 6:
        sumVoices<6>(*input, numSamples, out);
        break;
    case 7:
        sumVoices<7>(*input, numSamples, out);
        break;
    default:
        sumVoices<maxVoices>(*input, numSamples, out);
        break;
    }
}

} // namespace sg::dsp
