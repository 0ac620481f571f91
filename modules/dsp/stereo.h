#pragma once

// The port pair that the five stereo effects (echo, reverb, chorus, phaser, compressor) share.

#include "engine/module.h"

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

} // namespace sg::dsp
