#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "engine/spec_builder.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/dsp/stereo.h"
#include "modules/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace sg
{

namespace
{

// Both kinds share one sine LFO; the right side runs a quarter period ahead of the left, which is what
// spreads the sound across the stereo field.
float advancePhase(float phase, float step)
{
    phase = step + phase;
    return phase - std::floor(phase);
}

// The LFO of both sides for a chunk: the phase from sample to sample, then the sines side by side. Returns
// the phase at the end of the chunk.
float lfoChunk(float phase, float step, int n, float* left, float* right)
{
    float phases[maxChunk];
    if (phase >= 0.0f && phase < 1.0f && step >= 0.0f && step < 1.0f)
    {
        // The usual case: the sum stays below 2, so the floor is 1 or 0 (taken as -0, so that -0 + -0
        // becomes +0 as it would with the floor) and the loop carries little more than the addition.
        for (int i = 0; i < n; ++i)
        {
            phase = step + phase;
            phase -= phase >= 1.0f ? 1.0f : -0.0f;
            phases[i] = phase;
        }
    }
    else
        for (int i = 0; i < n; ++i)
        {
            phase = advancePhase(phase, step);
            phases[i] = phase;
        }
    for (int i = 0; i < n; ++i)
    {
        left[i] = dsp::sinTurns(phases[i]);
        right[i] = dsp::sinTurns(phases[i] + 0.25f);
    }
    return phase;
}

class Chorus final : public Module
{
public:
    enum Param { rateParam, depthParam, mixParam, numParams };
    enum Input { leftIn, rightIn, numInputs };
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("chorus", "Chorus", Category::effects, 9, 2);
        s.help("Breiter, schwebender Stereo-Chorus.");
        s.param(rateParam,
                largeKnob("rate", "Tempo").range(0.05f, 6.0f).init(0.6f).skew(1.0f).unit(ParamUnit::frequency));
        s.param(depthParam, largeKnob("depth", "Tiefe").init(0.5f).unit(ParamUnit::percent));
        s.param(mixParam, largeKnob("mix", "Mix").init(0.5f).unit(ParamUnit::percent));
        dsp::addStereoPorts(s, leftIn, rightIn, leftOut, rightOut);
        return s.build<Chorus>();
    }

    ~Chorus() override = default;

    void prepare(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        // 60 ms leaves ample room for the longest swing (20 ms).
        const int minLength = dsp::clampToInt(newSampleRate * 0.06f, 1, 1 << 24);
        left.resize(minLength);
        right.resize(minLength);
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        Signal& outLeft = outputs[leftOut];
        Signal& outRight = outputs[rightOut];
        outLeft.channels = 1;
        outRight.channels = 1;
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        if (n == 0)
            return;
        if (left.buffer.empty() || right.buffer.empty())
        {
            // Not prepared yet: nothing to read from, so stay silent rather than write past the lines.
            std::fill_n(outLeft.samples[0], n, 0.0f);
            std::fill_n(outRight.samples[0], n, 0.0f);
            return;
        }

        const float rate = dsp::paramInRange(*this, rateParam);
        const float depth = dsp::paramInRange(*this, depthParam);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - 0.5f * mix;
        const float baseDelay = context.sampleRate * 0.012f;
        const float swing = context.sampleRate * 0.008f * depth;
        const float phaseStep = context.sampleTime * rate;
        // The context may report a higher rate than the lines were sized for; reads stay inside them.
        const float longestLeft = static_cast<float>(left.mask - 1);
        const float longestRight = static_cast<float>(right.mask - 1);

        float dryLeft[maxChunk];
        float dryRight[maxChunk];
        dsp::stereoSums(inputs[leftIn], inputs[rightIn], n, dryLeft, dryRight);

        float delayLeft[maxChunk];
        float delayRight[maxChunk];
        phase = lfoChunk(phase, phaseStep, n, delayLeft, delayRight);
        for (int i = 0; i < n; ++i)
        {
            delayLeft[i] = clampDelay(delayLeft[i] * swing + baseDelay, longestLeft);
            delayRight[i] = clampDelay(delayRight[i] * swing + baseDelay, longestRight);
        }

        float wetLeft[maxChunk];
        float wetRight[maxChunk];
        if (readsMissLaterWrites(delayLeft, n, left) && readsMissLaterWrites(delayRight, n, right))
        {
            // Every read lands on a slot that no later sample of the chunk writes: the chunk's writes go
            // first, then its reads.
            writeChunk(left, dryLeft, n);
            writeChunk(right, dryRight, n);
            readChunk(left, delayLeft, n, wetLeft);
            readChunk(right, delayRight, n, wetRight);
        }
        else
            for (int i = 0; i < n; ++i)
            {
                left.write(dsp::flushTiny(dryLeft[i]));
                right.write(dsp::flushTiny(dryRight[i]));
                wetLeft[i] = left.read(delayLeft[i]);
                wetRight[i] = right.read(delayRight[i]);
            }
        for (int i = 0; i < n; ++i)
        {
            outLeft.samples[0][i] = dryLeft[i] * dryGain + wetLeft[i] * mix;
            outRight.samples[0][i] = dryRight[i] * dryGain + wetRight[i] * mix;
        }
        // A non-finite rate would otherwise leave the LFO stuck for good.
        dsp::resetIfNotFinite(phase);
    }

private:
    // After the write, a delay of 1 reads the sample just written.
    static float clampDelay(float delay, float longest)
    {
        if (delay > longest)
            delay = longest;
        if (!(delay >= 1.0f))
            delay = 1.0f;
        return delay;
    }

    // After the write of sample i, a delay d reads the slots d and d + 1 back (d already within [1, mask - 1]).
    // Neither may be a slot that a later sample of the chunk writes: the nearer one at least two back, the
    // farther one short of wrapping round to the chunk's last write.
    static bool readsMissLaterWrites(const float* delays, int n, const DelayLine& line)
    {
        float shortest = delays[0];
        float longest = delays[0];
        for (int i = 1; i < n; ++i)
        {
            shortest = std::min(shortest, delays[i]);
            longest = std::max(longest, delays[i]);
        }
        return shortest >= 2.0f && longest + static_cast<float>(n + 1) <= static_cast<float>(line.mask);
    }

    static void writeChunk(DelayLine& line, const float* values, int n)
    {
        float* buffer = line.buffer.data();
        const int32_t mask = line.mask;
        const int32_t first = line.writeIndex;
        for (int i = 0; i < n; ++i)
            buffer[(first + i) & mask] = dsp::flushTiny(values[i]);
        line.writeIndex = (first + n) & mask;
    }

    // DelayLine::read for each sample of a chunk already written, at that sample's write position.
    static void readChunk(const DelayLine& line, const float* delays, int n, float* out)
    {
        const float* buffer = line.buffer.data();
        const int32_t mask = line.mask;
        const int32_t afterFirst = line.writeIndex - n + 1;
        for (int i = 0; i < n; ++i)
        {
            // At least 1, so truncation is the floor.
            const auto whole = static_cast<int32_t>(delays[i]);
            const float fraction = delays[i] - static_cast<float>(whole);
            out[i] = readRing(buffer, mask, afterFirst + i, whole, fraction);
        }
    }

    DelayLine left;
    DelayLine right;
    float phase = 0.0f;
};

class Phaser final : public Module
{
public:
    enum Param { rateParam, depthParam, feedbackParam, mixParam, numParams };
    enum Input { leftIn, rightIn, numInputs };
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("phaser", "Phaser", Category::effects, 9, 2);
        s.help("Sechsstufiger Stereo-Phaser.");
        s.param(rateParam,
                largeKnob("rate", "Tempo").range(0.02f, 8.0f).init(0.4f).skew(0.8f).unit(ParamUnit::frequency));
        s.param(depthParam, largeKnob("depth", "Tiefe").init(0.7f).unit(ParamUnit::percent));
        s.param(feedbackParam,
                largeKnob("feedback", "Rückkopplung").range(0.0f, 0.9f).init(0.4f).unit(ParamUnit::percent));
        s.param(mixParam, largeKnob("mix", "Mix").init(0.6f).unit(ParamUnit::percent));
        dsp::addStereoPorts(s, leftIn, rightIn, leftOut, rightOut);
        return s.build<Phaser>();
    }

    ~Phaser() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        Signal& outLeft = outputs[leftOut];
        Signal& outRight = outputs[rightOut];
        outLeft.channels = 1;
        outRight.channels = 1;
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        if (n == 0)
            return;

        const Knobs knobs = readKnobs(context);
        float dryLeft[maxChunk];
        float dryRight[maxChunk];
        dsp::stereoSums(inputs[leftIn], inputs[rightIn], n, dryLeft, dryRight);
        // Each sample's allpass coefficient a, with its square and cube, the two sides interleaved (left,
        // right for each sample) as the chain takes them.
        float coefficients[2 * maxChunk];
        float squares[2 * maxChunk];
        float cubes[2 * maxChunk];
        const Sweep sweep{coefficients, squares, cubes};
        sweepCoefficients(knobs, n, sweep);
        Pair wet[maxChunk];
        runChain(knobs.feedback, n, dryLeft, dryRight, sweep, wet);
        for (int i = 0; i < n; ++i)
        {
            outLeft.samples[0][i] = dryLeft[i] * knobs.dryGain + wet[i][0] * knobs.wetGain;
            outRight.samples[0][i] = dryRight[i] * knobs.dryGain + wet[i][1] * knobs.wetGain;
        }
        settleMemories();
    }

private:
    static constexpr int numStages = 6;

    struct Side
    {
        float feedbackValue = 0.0f;
        float stages[numStages] = {};
    };

    // Left and right in lanes 0 and 1 of one quad; lanes 2 and 3 carry zeros along.
    using Pair = dsp::Quad;

    static Pair pairAt(const float* interleaved, int i)
    {
        return Pair{interleaved[2 * i], interleaved[2 * i + 1], 0.0f, 0.0f};
    }

    // Both sides' stages and feedback, held in registers for a chunk.
    struct Chain
    {
        Chain(const Side& left, const Side& right) : fed{left.feedbackValue, right.feedbackValue, 0.0f, 0.0f}
        {
            for (int k = 0; k < numStages; ++k)
                s[k] = Pair{left.stages[k], right.stages[k], 0.0f, 0.0f};
        }

        // One sample for an input already scaled, with the coefficient a and its square and cube.
        Pair step(Pair input, float feedback, Pair a, Pair a2, Pair a3)
        {
            // What the states add to the outputs of the third and the sixth stage.
            const Pair e3 = (a2 * s[0] + a * s[1]) + s[2];
            const Pair e6 = (a2 * s[3] + a * s[4]) + s[5];
            const Pair a6 = a3 * a3;
            const Pair y6 = (a6 * feedback) * fed + ((a6 * input + a3 * e3) + e6);
            const Pair x = input + fed * feedback;
            const Pair y1 = a * x + s[0];
            const Pair y2 = a2 * x + (a * s[0] + s[1]);
            const Pair y3 = a3 * x + e3;
            const Pair y4 = a * y3 + s[3];
            const Pair y5 = a2 * y3 + (a * s[3] + s[4]);
            s[0] = x - a * y1;
            s[1] = y1 - a * y2;
            s[2] = y2 - a * y3;
            s[3] = y3 - a * y4;
            s[4] = y4 - a * y5;
            s[5] = y5 - a * y6;
            fed = y6;
            return y6;
        }

        void store(Side& left, Side& right) const
        {
            left.feedbackValue = fed[0];
            right.feedbackValue = fed[1];
            for (int k = 0; k < numStages; ++k)
            {
                left.stages[k] = s[k][0];
                right.stages[k] = s[k][1];
            }
        }

        Pair fed;
        Pair s[numStages];
    };

    // A chunk's allpass coefficients, their squares and their cubes.
    struct Sweep
    {
        float (&coefficients)[2 * maxChunk];
        float (&squares)[2 * maxChunk];
        float (&cubes)[2 * maxChunk];
    };

    struct Knobs
    {
        float feedback;
        float dryGain;
        float wetGain;
        float phaseStep;
        float highestHz;
        float octavesAtFullSwing;
        float radiansPerHz;
    };

    [[gnu::always_inline]] Knobs readKnobs(const ProcessContext& context) const
    {
        const float mix = dsp::paramInRange(*this, mixParam);
        return {
            // Kept inside its range: the allpass chain has unit gain, so the loop stays below unity.
            .feedback = dsp::paramInRange(*this, feedbackParam),
            .dryGain = 1.0f - 0.5f * mix,
            .wetGain = 5.0f * mix,
            .phaseStep = context.sampleTime * dsp::paramInRange(*this, rateParam),
            // Below Nyquist with margin, so the tangent stays finite.
            .highestHz = 0.45f * context.sampleRate,
            .octavesAtFullSwing = 5.0f * dsp::paramInRange(*this, depthParam),
            .radiansPerHz = std::numbers::pi_v<float> / context.sampleRate,
        };
    }

    // The LFO and each side's allpass coefficient for the whole chunk first, in passes, so that each loop's
    // chain per value is short and many values are under way at once.
    [[gnu::always_inline]] void sweepCoefficients(const Knobs& knobs, int n, const Sweep& sweep)
    {
        float lfoLeft[maxChunk];
        float lfoRight[maxChunk];
        phase = lfoChunk(phase, knobs.phaseStep, n, lfoLeft, lfoRight);
        for (int i = 0; i < n; ++i)
        {
            sweep.coefficients[2 * i] = lfoLeft[i];
            sweep.coefficients[2 * i + 1] = lfoRight[i];
        }
        for (int k = 0; k < 2 * n; ++k)
        {
            const float hz = 200.0f * dsp::exp2Fast((sweep.coefficients[k] * 0.5f + 0.5f) * knobs.octavesAtFullSwing);
            sweep.coefficients[k] = (hz <= knobs.highestHz ? hz : knobs.highestHz) * knobs.radiansPerHz;
        }
        for (int k = 0; k < 2 * n; ++k)
            sweep.coefficients[k] = dsp::tanBelowQuarterTurn(sweep.coefficients[k]);
        for (int k = 0; k < 2 * n; ++k)
        {
            const float t = sweep.coefficients[k];
            const float a = (t - 1.0f) / (t + 1.0f);
            sweep.coefficients[k] = a;
            sweep.squares[k] = a * a;
            sweep.cubes[k] = a * a * a;
        }
    }

    // The stages in series make one long chain of multiply-adds per sample, and the feedback closes it into a
    // loop that could only run at their latency. Three stages in a row have the output
    // a^3 x + (a^2 s1 + a s2 + s3), whose second part the states give ahead of the input, so the sixth stage's
    // output is a^6 (input + feedback y6) plus terms known ahead: the loop carries a single multiply-add, and
    // the stages in between (needed for the states) are worked out beside it. This rounds differently from
    // stepping the stages one by one, within a few float steps. Both sides share one register, lane 0 the
    // left and lane 1 the right.
    [[gnu::always_inline]] void runChain(float feedback, int n, const float* dryLeft, const float* dryRight,
                                         const Sweep& sweep, Pair (&wet)[maxChunk])
    {
        Chain chain(sides[0], sides[1]);
        for (int i = 0; i < n; ++i)
        {
            const Pair input = {dryLeft[i] * 0.2f, dryRight[i] * 0.2f, 0.0f, 0.0f};
            wet[i] = chain.step(input, feedback, pairAt(sweep.coefficients, i), pairAt(sweep.squares, i),
                                pairAt(sweep.cubes, i));
        }
        chain.store(sides[0], sides[1]);
    }

    // The feedback loop would keep a non-finite value for good, and silence would otherwise decay into
    // denormals.
    void settleMemories()
    {
        dsp::resetIfNotFinite(phase);
        for (Side& side : sides)
        {
            dsp::settleState(side.feedbackValue);
            for (float& s : side.stages)
                dsp::settleState(s);
        }
    }

    float phase = 0.0f;
    Side sides[2];
};

} // namespace

void addChorusPhaserKinds(std::vector<ModuleSpec>& specs)
{
    for (auto spec : {Chorus::spec, Phaser::spec})
        specs.push_back(spec());
}

} // namespace sg
