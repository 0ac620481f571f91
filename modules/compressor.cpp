#include "dsp/fast_math.h"
#include "engine/spec_builder.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/dsp/stereo.h"
#include "modules/effects.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sg
{

namespace
{

// 1 − e^(−1 / samples): the share of the remaining distance covered per sample; instant when the time is
// zero or less (or not a number).
float smoothingStep(float seconds, float sampleRate)
{
    if (!(seconds > 0.0f))
        return 1.0f;
    return 1.0f - std::exp(-1.0f / (seconds * sampleRate));
}

class Compressor final : public Module
{
public:
    enum Param { thresholdParam, ratioParam, makeupParam, attackParam, releaseParam, mixParam, numParams };
    enum Input { leftIn, rightIn, sideIn, numInputs };
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("comp", "Kompressor", Category::effects, 12, 3);
        s.help("Stereo-Kompressor mit Sidechain-Eingang.").lights(1);
        // The gain-reduction light sits beside the threshold knob.
        s.param(thresholdParam,
                largeKnob("threshold", "Schwelle").range(-48.0f, 0.0f).init(-18.0f).unit(ParamUnit::decibels).light(0));
        s.param(ratioParam,
                largeKnob("ratio", "Verhältnis").range(1.0f, 20.0f).init(4.0f).skew(4.0f).unit(ParamUnit::ratio));
        s.param(makeupParam, largeKnob("makeup", "Aufholen").range(0.0f, 24.0f).init(4.0f).unit(ParamUnit::decibels));
        s.param(attackParam,
                smallKnob("attack", "Attack").range(0.0001f, 0.1f).init(0.005f).skew(0.01f).unit(ParamUnit::time));
        s.param(releaseParam,
                smallKnob("release", "Release").range(0.01f, 2.0f).init(0.15f).skew(0.2f).unit(ParamUnit::time));
        s.param(mixParam, smallKnob("mix", "Mix").init(1.0f).unit(ParamUnit::percent));
        dsp::addStereoPorts(s, leftIn, rightIn, leftOut, rightOut);
        s.input(sideIn, "side", "Sidechain", "Steuert die Kompression statt des Eingangs");
        return s.build<Compressor>();
    }

    ~Compressor() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        outputs[leftOut].channels = 1;
        outputs[rightOut].channels = 1;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        const Knobs knobs = readKnobs(context);
        float left[maxChunk];
        float right[maxChunk];
        dsp::stereoSums(inputs[leftIn], inputs[rightIn], n, left, right);
        float levels[maxChunk];
        detectLevels(n, left, right, levels);
        float targets[maxChunk];
        aimReductions(knobs.thresholdDb, knobs.slope, n, levels, targets);
        float reductions[maxChunk];
        const float peak = followReductions(knobs, n, targets, reductions);
        applyGains(knobs, n, left, right, reductions);
        if (numLights > 0)
            setLight(0, std::min(peak / 12.0f, 1.0f));
    }

private:
    struct Knobs
    {
        float thresholdDb;
        float slope;
        float makeupGain;
        float attackStep;
        float releaseStep;
        float mix;
        float dryGain;
    };

    [[gnu::always_inline]] Knobs readKnobs(const ProcessContext& context) const
    {
        const float mix = dsp::paramInRange(*this, mixParam);
        return {
            .thresholdDb = dsp::paramInRange(*this, thresholdParam),
            .slope = 1.0f - 1.0f / dsp::paramInRange(*this, ratioParam),
            .makeupGain = std::pow(10.0f, dsp::paramInRange(*this, makeupParam) * 0.05f),
            .attackStep = smoothingStep(dsp::paramInRange(*this, attackParam), context.sampleRate),
            .releaseStep = smoothingStep(dsp::paramInRange(*this, releaseParam), context.sampleRate),
            .mix = mix,
            .dryGain = 1.0f - mix,
        };
    }

    // The level the detector hears, from the side chain when one is patched (5 V is 0 dB; the floor keeps
    // silence at -120 dB instead of minus infinity).
    [[gnu::always_inline]] void detectLevels(int n, const float* left, const float* right, float* levels) const
    {
        if (inputs[sideIn] != nullptr)
        {
            float side[maxChunk];
            dsp::sumVoices(inputs[sideIn], n, side); // voices add before rectifying, so opposite ones cancel
            for (int i = 0; i < n; ++i)
                levels[i] = std::max(std::abs(side[i]) / 5.0f, 0.000001f);
        }
        else
            for (int i = 0; i < n; ++i)
                levels[i] = std::max(std::max(std::abs(left[i]), std::abs(right[i])) / 5.0f, 0.000001f);
    }

    // The reduction each level asks for. Below the threshold the target is zero whatever the logarithm says,
    // so it is only taken for levels that come within a thousandth of the threshold (far wider than its
    // rounding).
    static void aimReductions(float thresholdDb, float slope, int n, const float* levels, float* targets)
    {
        const auto quietBelow = static_cast<float>(std::pow(10.0, static_cast<double>(thresholdDb) / 20.0) * 0.999);
        for (int i = 0; i < n; ++i)
        {
            float targetDb = 0.0f;
            if (levels[i] >= quietBelow)
            {
                const float overDb = 20.0f * std::log10(levels[i]) - thresholdDb;
                targetDb = overDb > 0.0f ? slope * overDb : 0.0f;
            }
            targets[i] = targetDb;
        }
    }

    // The reduction follows its target from sample to sample. Gives the largest reduction of the chunk.
    [[gnu::always_inline]] float followReductions(const Knobs& knobs, int n, const float* targets, float* reductions)
    {
        float reduction = reductionDb;
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // Both moves are made and one is kept, so the comparison runs beside the arithmetic rather
            // than ahead of it.
            const float distance = targets[i] - reduction;
            const float attacked = reduction + knobs.attackStep * distance;
            const float released = reduction + knobs.releaseStep * distance;
            reduction = reduction < targets[i] ? attacked : released;
            reductions[i] = reduction;
            peak = std::max(peak, reduction);
        }
        // An infinite input would otherwise leave the reduction not-a-number for good, and the release would
        // crawl through denormals in silence.
        reductionDb = reduction;
        dsp::settleState(reductionDb);
        return peak;
    }

    // The gain each reduction asks for, worked out for the whole chunk side by side.
    [[gnu::always_inline]] void applyGains(const Knobs& knobs, int n, const float* left, const float* right,
                                           const float* reductions)
    {
        // 10^(-dB / 20) as a power of two.
        constexpr float octavesPerDecibel = -0.05f * 3.32192809488736235f;
        float* outLeft = outputs[leftOut].samples[0];
        float* outRight = outputs[rightOut].samples[0];
        for (int i = 0; i < n; ++i)
        {
            const float gain = dsp::exp2Fast(reductions[i] * octavesPerDecibel) * knobs.makeupGain;
            outLeft[i] = left[i] * knobs.dryGain + left[i] * gain * knobs.mix;
            outRight[i] = right[i] * knobs.dryGain + right[i] * gain * knobs.mix;
        }
    }

    float reductionDb = 0.0f;
};

} // namespace

void addCompressorKind(std::vector<ModuleSpec>& specs)
{
    specs.push_back(Compressor::spec());
}

} // namespace sg
