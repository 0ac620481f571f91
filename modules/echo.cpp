#include "modules/effects.h"

#include "modules/dsp/delay_line.h"
#include "modules/dsp/fast_math.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/dsp/stereo.h"
#include "modules/tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace sg
{

namespace
{

enum EchoParam
{
    timeParam,
    feedbackParam,
    mixParam,
    syncParam,
    toneParam,
    pingPongParam,
};

enum EchoInput
{
    leftInput,
    rightInput,
    timeInput,
};

constexpr float maxSeconds = 4.0f;
constexpr float minSeconds = 0.001f;
// Per-sample glide towards a new delay time: about 1667 samples, so time changes bend the echoes' pitch
// instead of clicking.
constexpr double glidePerSample = 0.0006;

// Rates above this are not supported; it only keeps a broken rate from asking for gigabytes.
constexpr double highestSampleRate = 768000.0;

class Echo final : public Module
{
public:
    // The "sync" choices; index 0 is the free time of the "time" knob.
    static const std::vector<std::string>& divisions()
    {
        static const std::vector<std::string> d = {"Frei", "1/32", "1/16", "1/8T", "1/8", "1/8.",
                                                   "1/4T", "1/4",  "1/4.", "1/2",  "1/1"};
        return d;
    }

    Echo()
    {
        // Resolved once here, off the audio thread, so process never parses a note value.
        const auto& d = divisions();
        for (size_t i = 0; i < beatsOfDivision.size() && i < d.size(); ++i)
            beatsOfDivision[i] = divisionToBeats(d[i]);
    }

    ~Echo() override = default;

    void prepare(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        double rate = static_cast<double>(newSampleRate);
        if (!(rate >= 1.0))
            rate = 1.0; // NaN too
        rate = std::min(rate, highestSampleRate);
        const auto minLength = static_cast<int64_t>(rate * 4.2);
        for (DelayLine& line : lines)
            line.resize(minLength);
        delaySamples = -1.0;
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override;

private:
    static constexpr size_t numDivisions = 11;

    std::array<double, numDivisions> beatsOfDivision{};
    DelayLine lines[2];
    // Kept in double: a float glide towards a long delay stalls several samples short of its target.
    double delaySamples = -1.0;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
};

void Echo::process(const ProcessContext& context) SG_NONBLOCKING
{
    Signal& outLeft = outputs[0];
    Signal& outRight = outputs[1];
    outLeft.channels = 1;
    outRight.channels = 1;

    const float timeKnob = dsp::paramInRange(*this, timeParam);
    const float feedback = dsp::paramInRange(*this, feedbackParam);
    const float mix = dsp::paramInRange(*this, mixParam);
    const int sync = dsp::clampToInt(dsp::paramInRange(*this, syncParam), 0, static_cast<int>(numDivisions) - 1);
    const float toneHz = dsp::paramInRange(*this, toneParam);
    const bool pingPong = dsp::paramInRange(*this, pingPongParam) > 0.5f;

    double beatsPerMinute = context.beatsPerMinute;
    if (!(beatsPerMinute >= 20.0))
        beatsPerMinute = 20.0; // NaN too
    const float baseSeconds =
        sync > 0 ? static_cast<float>(beatsOfDivision[static_cast<size_t>(sync)] * 60.0 / beatsPerMinute) : timeKnob;

    const int numSamples = std::min(context.numSamples, maxChunk);
    if (numSamples <= 0)
        return;
    if (lines[0].buffer.empty() || lines[1].buffer.empty())
    {
        for (int i = 0; i < numSamples; ++i)
            outLeft.samples[0][i] = outRight.samples[0][i] = 0.0f;
        return;
    }

    const float rate = context.sampleRate;
    const float toneStep = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * toneHz / rate);

    float sumLeft[maxChunk];
    float sumRight[maxChunk];
    dsp::sumChannels(inputs[leftInput], numSamples, sumLeft);
    if (inputs[rightInput] != nullptr)
        dsp::sumChannels(inputs[rightInput], numSamples, sumRight);
    else
        std::copy(sumLeft, sumLeft + numSamples, sumRight);
    const float* timeCv = dsp::voiceSamples(inputs[timeInput], 0);

    const double longestDelay = static_cast<double>(std::min(lines[0].mask, lines[1].mask) - 1);

    // The time CV usually holds still (and reads silence when free): its exponential is taken again only
    // when it moves.
    float lastCv = std::numeric_limits<float>::quiet_NaN();
    double target = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        float cv = timeCv[i];
        if (std::isnan(cv))
            cv = 0.0f;
        if (cv != lastCv)
        {
            lastCv = cv;
            float seconds = std::fmin(std::exp2(cv * 0.2f) * baseSeconds, maxSeconds);
            if (!(seconds >= minSeconds))
                seconds = minSeconds;
            target = static_cast<double>(seconds) * rate;
        }
        if (delaySamples < 0.0)
            delaySamples = target;
        delaySamples += (target - delaySamples) * glidePerSample;

        const double delay = delaySamples < 1.0 ? 1.0 : std::min(delaySamples, longestDelay);
        const double whole = std::floor(delay);
        const auto wholeSamples = static_cast<int32_t>(whole);
        const auto fraction = static_cast<float>(delay - whole);
        const float readLeft = lines[0].read(wholeSamples, fraction);
        const float readRight = lines[1].read(wholeSamples, fraction);

        toneLeft += (readLeft - toneLeft) * toneStep;
        toneRight += (readRight - toneRight) * toneStep;

        const float left = sumLeft[i];
        const float right = sumRight[i];
        // A NaN that entered the loop would circulate for as long as the feedback lasts.
        const float loopLeft = std::isfinite(left) ? left : 0.0f;
        const float loopRight = std::isfinite(right) ? right : 0.0f;
        if (pingPong)
        {
            // The input enters on the left; each echo then crosses to the other side.
            const float entering = (loopLeft + loopRight) * 0.5f + toneRight * feedback;
            lines[0].write(dsp::flushTiny(5.0f * dsp::tanhFast(entering * 0.2f)));
            lines[1].write(dsp::flushTiny(toneLeft * feedback));
        }
        else
        {
            lines[0].write(dsp::flushTiny(5.0f * dsp::tanhFast((toneLeft * feedback + loopLeft) * 0.2f)));
            lines[1].write(dsp::flushTiny(5.0f * dsp::tanhFast((toneRight * feedback + loopRight) * 0.2f)));
        }

        // The wet signal is the unfiltered read; the loop carries the filtered one, so later repeats darken.
        outLeft.samples[0][i] = left * (1.0f - mix) + readLeft * mix;
        outRight.samples[0][i] = right * (1.0f - mix) + readRight * mix;
    }

    dsp::settleState(toneLeft);
    dsp::settleState(toneRight);
    if (!std::isfinite(delaySamples))
        delaySamples = -1.0;
}

} // namespace

void addEchoKind(std::vector<ModuleSpec>& specs)
{
    const std::vector<std::string>& divisions = Echo::divisions();
    specs.push_back({
        .id = "delay",
        .name = "Echo",
        .help = "Stereo-Delay bis 4 Sekunden, frei oder im Takt der DAW, mit Ping-Pong.",
        .category = Category::effects,
        .widthHp = 12,
        .columns = 3,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 0,
        .paramSpecs =
            {
                {.id = "time", .name = "Zeit", .min = 0.001f, .max = 4.0f, .defaultValue = 0.35f,
                 .skewCentre = 0.4f, .unit = ParamUnit::time, .style = ControlStyle::largeKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "feedback", .name = "Rückkopplung", .min = 0.0f, .max = 1.05f, .defaultValue = 0.4f,
                 .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::largeKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "mix", .name = "Mix", .min = 0.0f, .max = 1.0f, .defaultValue = 0.3f,
                 .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::largeKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = ""},
                {.id = "sync", .name = "Takt", .min = 0.0f, .max = static_cast<float>(divisions.size() - 1),
                 .defaultValue = 0.0f, .skewCentre = 0.0f, .unit = ParamUnit::choice,
                 .style = ControlStyle::choiceButton, .choices = divisions, .light = -1, .macro = -1, .stepped = true,
                 .help = "Frei: Zeit-Regler. Sonst Notenwert im DAW-Tempo"},
                {.id = "tone", .name = "Farbe", .min = 300.0f, .max = 18000.0f, .defaultValue = 6000.0f,
                 .skewCentre = 3000.0f, .unit = ParamUnit::frequency, .style = ControlStyle::smallKnob, .choices = {},
                 .light = -1, .macro = -1, .stepped = false, .help = "Tiefpass in der Rückkopplung"},
                {.id = "pingpong", .name = "Ping-Pong", .min = 0.0f, .max = 1.0f, .defaultValue = 0.0f,
                 .skewCentre = 0.0f, .unit = ParamUnit::choice, .style = ControlStyle::choiceButton,
                 .choices = {"Aus", "An"}, .light = -1, .macro = -1, .stepped = true, .help = ""},
            },
        .inputs = dsp::withPorts(dsp::stereoInputs(),
                                 {{.id = "time", .name = "Zeit", .help = "Modulation der Zeit (5 V = doppelt so lang)",
                                   .light = -1}}),
        .outputs = dsp::stereoOutputs(),
        .factory = [] { return std::make_unique<Echo>(); },
    });
}

} // namespace sg
