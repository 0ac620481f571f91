#pragma once

// The port pair that the five stereo effects (echo, reverb, chorus, phaser, compressor) share.

#include "engine/module.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <vector>

namespace sg::dsp
{

inline std::vector<PortSpec> stereoInputs()
{
    return {
        {.id = "l", .name = "L / Mono", .help = "", .light = -1},
        {.id = "r", .name = "R", .help = "Frei: wie L", .light = -1},
    };
}

inline std::vector<PortSpec> stereoOutputs()
{
    return {
        {.id = "l", .name = "L", .help = "", .light = -1},
        {.id = "r", .name = "R", .help = "", .light = -1},
    };
}

// Appends a kind's own ports after the shared pair.
inline std::vector<PortSpec> withPorts(std::vector<PortSpec> ports, std::vector<PortSpec> more)
{
    ports.insert(ports.end(), more.begin(), more.end());
    return ports;
}

// What a stereo effect hears for one chunk: every voice of each cable added up (not averaged); a free
// "r" takes the sum of "l", so a mono cable feeds both sides.
inline void stereoSums(const Signal* leftInput, const Signal* rightInput, int numSamples, float* left,
                       float* right)
{
    sumChannels(leftInput, numSamples, left);
    if (rightInput != nullptr)
        sumChannels(rightInput, numSamples, right);
    else
        for (int i = 0; i < numSamples; ++i)
            right[i] = left[i];
}

} // namespace sg::dsp
