#pragma once

// Pieces every module kind shares: reading inputs by the input rule, counting voices and turning them
// sample-major, with the engine's sum of a cable's voices and the ground floor's Schmitt trigger, trigger
// pulses, pitch to frequency and guarded conversions, so that one include brings a kind all of them.

#include "dsp/guards.h"
#include "dsp/lanes.h"
#include "dsp/pitch.h"
#include "dsp/trigger.h"
#include "engine/module.h"
#include "engine/voice_sum.h"

#include <algorithm>

namespace sg::dsp
{

// Read by voices beyond an input's channel count and by free inputs without a default.
alignas(32) inline constexpr float silentChunk[maxChunk] = {};

// An input whose help says "Frei: ..." reads a context signal when no cable is plugged in.
inline const Signal* withDefault(const Signal* input, const Signal* fallback)
{
    return input != nullptr ? input : fallback;
}

// Channels an input contributes to a module's voice count: a free input counts 1.
inline int channelsOf(const Signal* input)
{
    return input != nullptr ? std::clamp(input->channels, 1, maxVoices) : 1;
}

// The samples voice v reads from an input: the one channel for every voice, its own channel, or silence.
inline const float* voiceSamples(const Signal* input, int voice)
{
    if (input == nullptr)
        return silentChunk;
    if (input->channels == 1)
        return input->samples[0];
    if (voice < input->channels)
        return input->samples[voice];
    return silentChunk;
}

// The rows rowOf(v) of the first `voices` voices turned sample-major, as lanes.h's toSampleMajor does; the
// voices beyond read silence.
template <typename LaneRow, int Length, typename RowOf>
inline void voicesToSampleMajor(int voices, LaneRow (&lanes)[Length], int numSamples, RowOf rowOf)
{
    const float* rows[maxVoices];
    for (int v = 0; v < maxVoices; ++v)
        rows[v] = v < voices ? rowOf(v) : silentChunk;
    toSampleMajor(rows, lanes, numSamples);
}

} // namespace sg::dsp
