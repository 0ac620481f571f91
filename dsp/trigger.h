#pragma once

// The Schmitt trigger every gate, trigger, clock and sync input reads its edges through, and the length of
// the trigger pulses the sequencing kinds send.

#include "dsp/lanes.h"

namespace sg::dsp
{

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

} // namespace sg::dsp
