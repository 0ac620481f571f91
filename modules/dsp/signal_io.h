#pragma once

// Pieces every module kind shares: reading inputs by the input rule, counting voices, the Schmitt
// trigger, trigger pulses, pitch to frequency and guarded conversions.

#include "engine/module.h"
#include "modules/dsp/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

inline float inputValue(const Signal* input, int voice, int sample)
{
    return voiceSamples(input, voice)[sample];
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

// Rises at 1.0 V or more, falls at 0.5 V or less; only the rising edge acts. Every gate, trigger, clock
// and sync input reads its edges through here.
struct SchmittTrigger
{
    static constexpr float riseVolts = 1.0f;
    static constexpr float fallVolts = 0.5f;

    bool high = false;

    // Whether a trigger on the side `wasHigh` would change side at this voltage.
    static bool changes(bool wasHigh, float volts) { return wasHigh ? volts <= fallVolts : volts >= riseVolts; }

    // Four triggers side by side, `lanesHigh` their states as a lane mask: the lanes that rise.
    static QuadInt risesOnLanes(QuadInt& lanesHigh, Quad volts)
    {
        const QuadInt above = volts >= riseVolts;
        const QuadInt rising = above & ~lanesHigh;
        lanesHigh = (lanesHigh & ~(volts <= fallVolts)) | above;
        return rising;
    }

    // True on the sample that rises.
    bool rises(float volts)
    {
        if (high)
        {
            if (volts <= fallVolts)
                high = false;
            return false;
        }
        if (volts >= riseVolts)
        {
            high = true;
            return true;
        }
        return false;
    }

    // True when no sample of the run would change the state: it stays on its side of the thresholds
    // throughout, so the run can start no edge. The count keeps the loop free of branches.
    bool staysPut(const float* volts, int n) const
    {
        int crossing = 0;
        if (high)
            for (int j = 0; j < n; ++j)
                crossing += volts[j] <= fallVolts ? 1 : 0;
        else
            for (int j = 0; j < n; ++j)
                crossing += volts[j] >= riseVolts ? 1 : 0;
        return crossing == 0;
    }
};

// Samples of a 10 V trigger pulse: 2 ms, truncated, plus one.
inline int triggerPulseLength(float sampleRate, float seconds = 0.002f)
{
    return static_cast<int>(sampleRate * seconds) + 1;
}

inline constexpr float middleCHz = 261.6256f;

inline float pitchToHz(float octaves)
{
    return middleCHz * std::exp2(octaves);
}

// Float to int without undefined behaviour: NaN goes to lo, everything else is clamped first.
inline int clampToInt(float value, int lo, int hi)
{
    if (!(value >= static_cast<float>(lo)))
        return lo;
    if (value >= static_cast<float>(hi))
        return hi;
    return static_cast<int>(value);
}

// A choice or step parameter as an index: rounded to nearest and kept inside 0..count-1.
inline int choiceIndex(float value, int count)
{
    return clampToInt(std::round(value), 0, std::max(count - 1, 0));
}

// A value about to be stored in a delay line or feedback memory, with anything below 1e-15 in magnitude
// (far below hearing) turned into exact zero; a select, not a branch, so loops keep vectorising. A
// decaying loop then ends in zeros instead of crawling through subnormal numbers, which cost a hundred
// times more per operation on a machine that does not flush them, or circling at the smallest step a
// rounding trick would leave.
template <typename T>
inline T flushTiny(T value)
{
    return dsp::select(dsp::magnitude(value) < 1e-15f, T{}, value);
}

// State that went non-finite (NaN or infinite input) is cleared so the module recovers on the next chunk.
inline void resetIfNotFinite(float& state)
{
    if (!std::isfinite(state))
        state = 0.0f;
}

// Memories that decay in silence (filters, allpasses, envelopes) are cleared once they are far below
// anything audible, so a long silent tail ends in exact zeros rather than a crawl through denormals;
// a memory that went non-finite is cleared as well.
inline void settleState(float& state)
{
    if (!(std::abs(state) >= 1e-15f) || !std::isfinite(state))
        state = 0.0f;
}

} // namespace sg::dsp
