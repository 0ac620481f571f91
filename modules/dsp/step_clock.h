#pragma once

// The clock that advances the sequencer and the arpeggiator: rising edges of a clock cable, else the
// host's song position while it plays, else an internal beat phase at the host tempo, cut into steps
// of one note value. It also measures the distance between steps so that gates can follow it.

#include "engine/module.h"
#include "modules/dsp/signal_io.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace sg::dsp
{

// Channel 0 of a control input; a free input or one without channels reads 0 V.
inline float firstChannel(const Signal* input, int sample)
{
    return input != nullptr && input->channels >= 1 ? input->samples[0][sample] : 0.0f;
}

class StepClock
{
public:
    // Steps closer together than this are taken but not measured, so a bouncing contact or a very
    // fast clock cannot shrink the gates to nothing.
    static constexpr int32_t shortestMeasuredStep = 9;

    // Once per chunk, before the first sample: where steps come from and how long one is in beats.
    void beginChunk(const ProcessContext& context, const Signal* clockCable, double beatsPerStep)
    {
        clock = clockCable;
        followSong = context.playing && context.ppqValid;
        songStart = context.ppqPosition;
        songPerSample = context.ppqPerSample;
        beats = beatsPerStep > 0.0 ? beatsPerStep : 1.0;
        phaseIncrement = static_cast<double>(context.sampleTime) * context.beatsPerMinute / 60.0;
        // An absurd host tempo must not leave the internal phase broken once the tempo is sane again.
        if (!std::isfinite(phaseIncrement))
            phaseIncrement = 0.0;
        if (!std::isfinite(phase))
            phase = 0.0;
    }

    // Reset input's channel 0 at this sample; true on its rising edge.
    bool resets(float resetVolts) { return resetTrigger.rises(resetVolts); }

    // Runs one sample after the reset check; true when a step begins on this sample.
    bool advance(int sample)
    {
        bool step = false;
        if (clock != nullptr)
        {
            step = clockTrigger.rises(firstChannel(clock, sample));
        }
        else if (followSong)
        {
            step = reachesNewIndex(songStart + static_cast<double>(sample) * songPerSample);
        }
        else
        {
            phase += phaseIncrement;
            step = reachesNewIndex(phase);
        }

        if (!step)
        {
            // Saturates: a clock cable that never pulses must not overflow the count.
            if (samplesSinceStep < std::numeric_limits<int32_t>::max() - 1)
                ++samplesSinceStep;
            return false;
        }
        if (samplesSinceStep >= shortestMeasuredStep - 1)
            samplesPerStep = samplesSinceStep + 1;
        samplesSinceStep = 0;
        return true;
    }

    // Samples a gate lasts at the given fraction of the measured step; never less than one.
    int32_t gateSamples(float gateLength) const
    {
        return clampToInt(static_cast<float>(samplesPerStep) * gateLength, 1, std::numeric_limits<int32_t>::max() - 1);
    }

    int32_t samplesSinceStep = 0;
    // A 1/8 at 120 BPM and 48 kHz until two steps have been measured.
    int32_t samplesPerStep = 12000;
    double phase = 0.0; // beats, never wrapped
    // Smallest value, so that the first position always counts as a new step.
    int64_t lastStepIndex = std::numeric_limits<int64_t>::min();
    SchmittTrigger clockTrigger;
    SchmittTrigger resetTrigger;

private:
    // A jump of the song position either way, or a new note value, steps as soon as the index differs.
    bool reachesNewIndex(double position)
    {
        const double index = std::floor(position / beats);
        // Not-a-number or beyond 64 bits (a broken host position): no step, and nothing to convert.
        if (!(index >= -9.0e18 && index <= 9.0e18))
            return false;
        const auto stepIndex = static_cast<int64_t>(index);
        if (stepIndex == lastStepIndex)
            return false;
        lastStepIndex = stepIndex;
        return true;
    }

    const Signal* clock = nullptr;
    bool followSong = false;
    double songStart = 0.0;
    double songPerSample = 0.0;
    double beats = 1.0;
    double phaseIncrement = 0.0;
};

} // namespace sg::dsp
