#include "modules/effects.h"

#include "modules/dsp/delay_line.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/dsp/stereo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sg
{

namespace
{

enum ReverbParam
{
    sizeParam,
    dampParam,
    mixParam,
    widthParam,
    predelayParam,
};

enum ReverbInput
{
    leftInput,
    rightInput,
};

constexpr int numCombs = 8;
constexpr int numAllpasses = 4;
// The right side's combs and allpasses are this much longer, so the two sides decorrelate.
constexpr int stereoSpread = 23;
constexpr float tuningRate = 44100.0f;
// Rates above this are not supported; it only keeps a broken rate from asking for gigabytes.
constexpr float highestSampleRate = 768000.0f;

class Reverb final : public Module
{
public:
    // A damped feedback comb: the low-pass in the loop makes high frequencies die first.
    struct Comb
    {
        std::vector<float> buffer;
        int32_t position = 0;
        int32_t sweep = 0;
        float filterStore = 0.0f;

        float process(float input, float feedback, float damping)
        {
            const float out = buffer[static_cast<size_t>(position)];
            filterStore = out * (1.0f - damping) + filterStore * damping;
            buffer[static_cast<size_t>(position)] = filterStore * feedback + input;
            if (++position >= static_cast<int32_t>(buffer.size()))
                position = 0;
            return out;
        }
    };

    struct Allpass
    {
        std::vector<float> buffer;
        int32_t position = 0;
        int32_t sweep = 0;

        float process(float input)
        {
            const float stored = buffer[static_cast<size_t>(position)];
            buffer[static_cast<size_t>(position)] = stored * 0.5f + input;
            if (++position >= static_cast<int32_t>(buffer.size()))
                position = 0;
            return stored - input;
        }
    };

    ~Reverb() override = default;

    void prepare(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        static constexpr int32_t combTunings[numCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static constexpr int32_t allpassTunings[numAllpasses] = {556, 441, 341, 225};

        float rate = newSampleRate;
        if (!(rate >= 1.0f))
            rate = 1.0f; // NaN too
        rate = std::min(rate, highestSampleRate);
        const float scale = rate / tuningRate;
        // Truncated as the tunings are given; anything below two samples becomes one (NaN as well).
        const auto lengthOf = [scale](int32_t tuning) {
            return static_cast<size_t>(dsp::clampToInt(static_cast<float>(tuning) * scale, 1, 1 << 24));
        };
        for (int side = 0; side < 2; ++side)
        {
            for (int i = 0; i < numCombs; ++i)
            {
                Comb& comb = combs[side][i];
                comb.buffer.assign(lengthOf(combTunings[i] + stereoSpread * side), 0.0f);
                comb.position = 0;
                comb.filterStore = 0.0f;
            }
            for (int i = 0; i < numAllpasses; ++i)
            {
                Allpass& allpass = allpasses[side][i];
                allpass.buffer.assign(lengthOf(allpassTunings[i] + stereoSpread * side), 0.0f);
                allpass.position = 0;
            }
        }
        predelayLine.resize(static_cast<int64_t>(rate * 0.25f) + 4);
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override;

private:
    Comb combs[2][numCombs];
    Allpass allpasses[2][numAllpasses];
    DelayLine predelayLine;
};

void Reverb::process(const ProcessContext& context) SG_NONBLOCKING
{
    Signal& outLeft = outputs[0];
    Signal& outRight = outputs[1];
    outLeft.channels = 1;
    outRight.channels = 1;

    const float size = dsp::paramInRange(*this, sizeParam);
    const float damp = dsp::paramInRange(*this, dampParam);
    const float mix = dsp::paramInRange(*this, mixParam);
    const float width = dsp::paramInRange(*this, widthParam);
    const float predelaySeconds = dsp::paramInRange(*this, predelayParam);

    const float feedback = 0.28f * size + 0.7f;
    const float damping = 0.4f * damp;
    const float wetOwn = width * 0.5f + 0.5f;
    const float wetCross = (1.0f - width) * 0.5f;
    float predelaySamples = predelaySeconds * context.sampleRate;
    if (!(predelaySamples >= 1.0f))
        predelaySamples = 1.0f; // NaN too
    predelaySamples = std::min(predelaySamples, static_cast<float>(predelayLine.mask - 1));

    const int numSamples = std::min(context.numSamples, maxChunk);
    if (numSamples <= 0)
        return;
    if (predelayLine.buffer.empty())
    {
        for (int i = 0; i < numSamples; ++i)
            outLeft.samples[0][i] = outRight.samples[0][i] = 0.0f;
        return;
    }

    float sumLeft[maxChunk];
    float sumRight[maxChunk];
    dsp::sumChannels(inputs[leftInput], numSamples, sumLeft);
    if (inputs[rightInput] != nullptr)
        dsp::sumChannels(inputs[rightInput], numSamples, sumRight);
    else
        std::copy(sumLeft, sumLeft + numSamples, sumRight);

    for (int i = 0; i < numSamples; ++i)
    {
        const float left = sumLeft[i];
        const float right = sumRight[i];

        float tankInput = (left + right) * 0.2f * 0.015f * 2.0f;
        // Anything non-finite would ring in the combs for good.
        if (!std::isfinite(tankInput))
            tankInput = 0.0f;
        // Written first, so a predelay of one sample is no delay at all.
        predelayLine.write(tankInput);
        const float delayed = predelayLine.read(predelaySamples);

        float combLeft = 0.0f;
        float combRight = 0.0f;
        for (int c = 0; c < numCombs; ++c)
        {
            combLeft += combs[0][c].process(delayed, feedback, damping);
            combRight += combs[1][c].process(delayed, feedback, damping);
        }

        float wetLeft = combLeft;
        float wetRight = combRight;
        for (int a = 0; a < numAllpasses; ++a)
        {
            wetLeft = allpasses[0][a].process(wetLeft);
            wetRight = allpasses[1][a].process(wetRight);
        }

        outLeft.samples[0][i] = left * (1.0f - mix) + ((wetLeft * wetOwn + wetRight * wetCross) * 5.0f * 3.0f) * mix;
        outRight.samples[0][i] = right * (1.0f - mix) + ((wetRight * wetOwn + wetLeft * wetCross) * 5.0f * 3.0f) * mix;
    }
    // A tail that has died away must end in exact zeros rather than decay into subnormal numbers: each
    // chunk passes over the next stretch of every line and clears what lies below 1e-15. A line is swept
    // whole within a pass of its own length, far sooner than a value could fall from there to subnormal.
    const auto sweep = [numSamples](std::vector<float>& buffer, int32_t& at) {
        const auto length = static_cast<int32_t>(buffer.size());
        at = at < length ? at : 0;
        const int32_t end = std::min(at + numSamples, length);
        for (int32_t k = at; k < end; ++k)
            buffer[static_cast<size_t>(k)] = dsp::flushTiny(buffer[static_cast<size_t>(k)]);
        at = end;
    };
    for (int side = 0; side < 2; ++side)
    {
        for (Comb& comb : combs[side])
        {
            dsp::settleState(comb.filterStore);
            sweep(comb.buffer, comb.sweep);
        }
        for (Allpass& allpass : allpasses[side])
            sweep(allpass.buffer, allpass.sweep);
    }
}

} // namespace

void addReverbKind(std::vector<ModuleSpec>& specs)
{
    specs.push_back({
        .id = "reverb",
        .name = "Hall",
        .help = "Stereo-Hall vom kleinen Raum bis zur Kathedrale.",
        .category = Category::effects,
        .widthHp = 12,
        .columns = 3,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 0,
        .paramSpecs =
            {
                {.id = "size", .name = "Größe", .min = 0.0f, .max = 1.0f, .defaultValue = 0.7f,
                 .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::largeKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "damp", .name = "Dämpfung", .min = 0.0f, .max = 1.0f, .defaultValue = 0.45f,
                 .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::largeKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "mix", .name = "Mix", .min = 0.0f, .max = 1.0f, .defaultValue = 0.3f,
                 .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::largeKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "width", .name = "Breite", .min = 0.0f, .max = 1.0f, .defaultValue = 1.0f,
                 .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::smallKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "predelay", .name = "Vorverz.", .min = 0.0f, .max = 0.2f, .defaultValue = 0.02f,
                 .skewCentre = 0.0f, .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = "Verzögerung vor dem Hall"},
            },
        .inputs = dsp::stereoInputs(),
        .outputs = dsp::stereoOutputs(),
        .factory = [] { return std::make_unique<Reverb>(); },
    });
}

} // namespace sg
