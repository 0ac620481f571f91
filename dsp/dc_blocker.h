#pragma once

// A first-order high-pass at 10 Hz that takes a steady offset out of a signal and leaves what is heard
// alone (-1 dB at 20 Hz, -0.04 dB at 100 Hz): y[n] = x[n] - x[n-1] + pole * y[n-1]. A step goes through
// whole on its first sample and then sinks back to zero within a few tens of milliseconds.

#include "dsp/guards.h"
#include "dsp/lanes.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace sg::dsp
{

inline constexpr float dcBlockerCornerHz = 10.0f;

// The pole for a sample rate, found in prepare: the bilinear transform's pole for the corner, so that the
// corner holds at every rate. A rate that is not usable gives the pole of 48 kHz.
inline float dcBlockerPole(float sampleRate)
{
    const double rate = sampleRate >= 1000.0f && sampleRate <= 1.0e7f ? sampleRate : 48000.0;
    const double warped = std::tan(3.14159265358979323846 * dcBlockerCornerHz / rate);
    return static_cast<float>((1.0 - warped) / (1.0 + warped));
}

// settleState on a float, or on every lane of a quad at once.
inline void settleMemory(float& memory)
{
    settleState(memory);
}

inline void settleMemory(Quad& memory)
{
    const Quad magnitude = reinterpret_cast<Quad>(reinterpret_cast<QuadInt>(memory) & 0x7fffffff);
    const QuadInt kept = (magnitude >= 1e-15f) & (magnitude <= std::numeric_limits<float>::max());
    memory = reinterpret_cast<Quad>(reinterpret_cast<QuadInt>(memory) & kept);
}

// Signals filtered side by side, one sample at a time: the memory of one signal (its last input and last
// output) as a float, or of four voices as dsp::Quad lanes (the caller loads the voices' float memories
// into lanes and stores them back). Suits a loop that already runs voices side by side,
// whose own longer chains hide this one's step from output to output.
template <typename T>
struct DcBlocker
{
    T lastIn{};
    T lastOut{};

    T process(T x, float pole)
    {
        const T y = (x - lastIn) + pole * lastOut;
        lastIn = x;
        lastOut = y;
        return y;
    }

    // Once per chunk: a memory that went non-finite starts again from zero, and one that has sunk below
    // anything audible becomes exact zero, so silence ends in zeros rather than a crawl through
    // subnormal numbers.
    void settle()
    {
        settleMemory(lastIn);
        settleMemory(lastOut);
    }

    void clear()
    {
        lastIn = T{};
        lastOut = T{};
    }
};

// The same filter for one signal, a run of samples at a time. Each output is taken from the output four
// samples back, y[n] = s[n] + pole^4 y[n-4] with s[n] = d[n] + pole d[n-1] + pole^2 d[n-2] + pole^3 d[n-3]
// and d the input's steps, so four samples are worked out side by side and the chain from output to
// output takes one step per four samples rather than one per sample. Every sample is found by the same
// operations wherever a run starts or ends, so the result does not depend on how a signal is cut into
// runs. Equal to DcBlocker within rounding.
struct DcBlockerRun
{
    // The last four inputs, steps and outputs, oldest in lane 0.
    Quad lastIns{};
    Quad lastSteps{};
    Quad lastOuts{};

    // Filters `signals` runs of n samples in place, each with its own memory (a left and a right side
    // together, say, so that their chains run side by side).
    template <size_t signals>
    static void process(DcBlockerRun* const (&memories)[signals], float* const (&samples)[signals], int n, float pole)
    {
        const float pole2 = pole * pole;
        const float pole3 = pole2 * pole;
        const float pole4 = pole2 * pole2;
        Quad ins[signals];
        Quad steps[signals];
        Quad outs[signals];
        for (size_t k = 0; k < signals; ++k)
        {
            ins[k] = memories[k]->lastIns;
            steps[k] = memories[k]->lastSteps;
            outs[k] = memories[k]->lastOuts;
        }
        int j = 0;
        for (; j + 4 <= n; j += 4)
            for (size_t k = 0; k < signals; ++k)
            {
                const Quad in = loadQuad(samples[k] + j);
                const Quad step = in - oneBack(ins[k], in);
                const Quad ahead = (step + pole * oneBack(steps[k], step)) +
                                   (pole2 * twoBack(steps[k], step) + pole3 * threeBack(steps[k], step));
                const Quad out = ahead + pole4 * outs[k];
                storeQuad(samples[k] + j, out);
                ins[k] = in;
                steps[k] = step;
                outs[k] = out;
            }
        // The same operations one sample at a time.
        for (; j < n; ++j)
            for (size_t k = 0; k < signals; ++k)
            {
                const float in = samples[k][j];
                const float step = in - ins[k][3];
                const float ahead = (step + pole * steps[k][3]) + (pole2 * steps[k][2] + pole3 * steps[k][1]);
                const float out = ahead + pole4 * outs[k][0];
                samples[k][j] = out;
                ins[k] = __builtin_shufflevector(ins[k], Quad{} + in, 1, 2, 3, 4);
                steps[k] = __builtin_shufflevector(steps[k], Quad{} + step, 1, 2, 3, 4);
                outs[k] = __builtin_shufflevector(outs[k], Quad{} + out, 1, 2, 3, 4);
            }
        for (size_t k = 0; k < signals; ++k)
        {
            memories[k]->lastIns = ins[k];
            memories[k]->lastSteps = steps[k];
            memories[k]->lastOuts = outs[k];
        }
    }

    void process(float* samples, int n, float pole) { process<1>({this}, {samples}, n, pole); }

    // As DcBlocker::settle, for every memory.
    void settle()
    {
        settleMemory(lastIns);
        settleMemory(lastSteps);
        settleMemory(lastOuts);
    }

    void clear() { *this = DcBlockerRun{}; }

private:
    // The four samples before those of `now`, one, two or three back, the older ones from `before`;
    // written as pairs of two-source shuffles, which SSE does in one instruction each.
    static Quad oneBack(Quad before, Quad now)
    {
        const Quad edge = __builtin_shufflevector(before, now, 3, 3, 4, 4);
        return __builtin_shufflevector(edge, now, 0, 2, 5, 6);
    }

    static Quad twoBack(Quad before, Quad now) { return __builtin_shufflevector(before, now, 2, 3, 4, 5); }

    static Quad threeBack(Quad before, Quad now)
    {
        const Quad edge = __builtin_shufflevector(before, now, 3, 3, 4, 4);
        return __builtin_shufflevector(before, edge, 1, 2, 4, 6);
    }
};

} // namespace sg::dsp
