#include "modules/dsp/fast_math.h"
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

enum CompressorParam
{
    thresholdParam,
    ratioParam,
    makeupParam,
    attackParam,
    releaseParam,
    mixParam,
};

enum CompressorInput
{
    leftInput,
    rightInput,
    sideInput,
};

class Compressor final : public Module
{
public:
    ~Compressor() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        Signal& outLeft = outputs[0];
        Signal& outRight = outputs[1];
        outLeft.channels = 1;
        outRight.channels = 1;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        const float thresholdDb = dsp::paramInRange(*this, thresholdParam);
        const float slope = 1.0f - 1.0f / dsp::paramInRange(*this, ratioParam);
        const float makeupGain = std::pow(10.0f, dsp::paramInRange(*this, makeupParam) * 0.05f);
        const float attackStep = smoothingStep(dsp::paramInRange(*this, attackParam), context.sampleRate);
        const float releaseStep = smoothingStep(dsp::paramInRange(*this, releaseParam), context.sampleRate);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - mix;

        float left[maxChunk];
        float right[maxChunk];
        float side[maxChunk];
        dsp::stereoSums(inputs[leftInput], inputs[rightInput], n, left, right);
        const bool sideChained = inputs[sideInput] != nullptr;
        if (sideChained)
            dsp::sumChannels(inputs[sideInput], n, side); // voices add before rectifying, so opposite ones cancel

        // The level the detector hears (5 V is 0 dB; the floor keeps silence at -120 dB instead of minus
        // infinity) and the reduction it asks for, for the whole chunk first. Below the threshold the target
        // is zero whatever the logarithm says, so it is only taken for levels that come within a thousandth
        // of the threshold (far wider than its rounding).
        float levels[maxChunk];
        if (sideChained)
            for (int i = 0; i < n; ++i)
                levels[i] = std::max(std::abs(side[i]) / 5.0f, 0.000001f);
        else
            for (int i = 0; i < n; ++i)
                levels[i] = std::max(std::max(std::abs(left[i]), std::abs(right[i])) / 5.0f, 0.000001f);
        const auto quietBelow = static_cast<float>(std::pow(10.0, static_cast<double>(thresholdDb) / 20.0) * 0.999);
        float targets[maxChunk];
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

        // The reduction follows its target from sample to sample; the gain it asks for is then worked out
        // for the whole chunk side by side.
        float reduction = reductionDb;
        float peak = 0.0f;
        float reductions[maxChunk];
        for (int i = 0; i < n; ++i)
        {
            // Both moves are made and one is kept, so the comparison runs beside the arithmetic rather
            // than ahead of it.
            const float distance = targets[i] - reduction;
            const float attacked = reduction + attackStep * distance;
            const float released = reduction + releaseStep * distance;
            reduction = reduction < targets[i] ? attacked : released;
            reductions[i] = reduction;
            peak = std::max(peak, reduction);
        }
        reductionDb = reduction;
        // 10^(-dB / 20) as a power of two.
        constexpr float octavesPerDecibel = -0.05f * 3.32192809488736235f;
        for (int i = 0; i < n; ++i)
        {
            const float gain = dsp::exp2Fast(reductions[i] * octavesPerDecibel) * makeupGain;
            outLeft.samples[0][i] = left[i] * dryGain + left[i] * gain * mix;
            outRight.samples[0][i] = right[i] * dryGain + right[i] * gain * mix;
        }
        // An infinite input would otherwise leave the reduction not-a-number for good, and the release would
        // crawl through denormals in silence.
        dsp::settleState(reductionDb);

        if (numLights > 0)
            setLight(0, std::min(peak / 12.0f, 1.0f));
    }

private:
    float reductionDb = 0.0f;
};

ParamSpec knob(const char* id, const char* name, float min, float max, float defaultValue, float skewCentre,
               ParamUnit unit, ControlStyle style)
{
    return {.id = id, .name = name, .min = min, .max = max, .defaultValue = defaultValue, .skewCentre = skewCentre,
            .unit = unit, .style = style,
            .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""};
}

} // namespace

void addCompressorKind(std::vector<ModuleSpec>& specs)
{
    ParamSpec threshold = knob("threshold", "Schwelle", -48.0f, 0.0f, -18.0f, 0.0f, ParamUnit::decibels,
                               ControlStyle::largeKnob);
    threshold.light = 0; // the gain-reduction light sits beside the threshold knob

    specs.push_back({
        .id = "comp", .name = "Kompressor", .help = "Stereo-Kompressor mit Sidechain-Eingang.",
        .category = Category::effects, .widthHp = 12, .columns = 3, .display = DisplayKind::none,
        .displayHeight = 0, .lightCount = 1,
        .paramSpecs = {
            threshold,
            knob("ratio", "Verhältnis", 1.0f, 20.0f, 4.0f, 4.0f, ParamUnit::ratio, ControlStyle::largeKnob),
            knob("makeup", "Aufholen", 0.0f, 24.0f, 4.0f, 0.0f, ParamUnit::decibels, ControlStyle::largeKnob),
            knob("attack", "Attack", 0.0001f, 0.1f, 0.005f, 0.01f, ParamUnit::time, ControlStyle::smallKnob),
            knob("release", "Release", 0.01f, 2.0f, 0.15f, 0.2f, ParamUnit::time, ControlStyle::smallKnob),
            knob("mix", "Mix", 0.0f, 1.0f, 1.0f, 0.0f, ParamUnit::percent, ControlStyle::smallKnob),
        },
        .inputs = dsp::withPorts(dsp::stereoInputs(),
                                 {{.id = "side", .name = "Sidechain",
                                   .help = "Steuert die Kompression statt des Eingangs", .light = -1}}),
        .outputs = dsp::stereoOutputs(),
        .factory = [] { return std::make_unique<Compressor>(); },
    });
}

} // namespace sg
