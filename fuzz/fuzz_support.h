#pragma once

// Shared by the fuzz targets: what every input must leave true, checked with abort() so that libFuzzer
// keeps the input that broke it.

#include "engine/engine.h"
#include "engine/patch_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sgfuzz
{

inline void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Every output sample a musician could hear stays a number inside the converter's range.
inline void requireSaneOutput(const float* left, const float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        require(std::isfinite(left[i]) && std::abs(left[i]) <= 1.0f, "left output finite and within -1..1");
        require(std::isfinite(right[i]) && std::abs(right[i]) <= 1.0f, "right output finite and within -1..1");
    }
}

// Plays a few blocks with notes, so that the loaded modules really run.
inline void playSomeNotes(sg::Engine& engine)
{
    float left[300];
    float right[300];
    const sg::MidiEvent events[] = {{0, 0x90, 60, 100}, {5, 0x90, 64, 90}, {40, 0xB0, 1, 64}, {200, 0x80, 60, 0}};
    engine.process(left, right, 300, events, 4, {});
    requireSaneOutput(left, right, 300);
    engine.process(left, right, 97, nullptr, 0, {});
    requireSaneOutput(left, right, 97);
}

// What the engine gives back must load into a fresh engine and come out the same: a saved patch is
// never lost or changed by saving and loading it again.
inline void requireRoundTrip(const sg::Engine& engine)
{
    const sg::PatchData saved = engine.getPatch();
    sg::Engine reloaded;
    reloaded.setPatch(saved);
    require(saved == reloaded.getPatch(), "getPatch -> setPatch -> getPatch gives the same patch");
}

} // namespace sgfuzz
