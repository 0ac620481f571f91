#include "engine/spec_builder.h"
#include "modules/effects.h"

#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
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

constexpr float maxSeconds = 4.0f;
constexpr float minSeconds = 0.001f;
// Per-sample glide towards a new delay time: about 1667 samples, so time changes bend the echoes' pitch
// instead of clicking.
constexpr double glidePerSample = 0.0006;

class Echo final : public Module
{
public:
    enum Param { timeParam, feedbackParam, mixParam, syncParam, toneParam, pingPongParam, numParams };
    enum Input { leftIn, rightIn, timeIn, numInputs };
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("delay", "Echo", Category::effects, 12, 3);
        s.help("Stereo-Delay bis 4 Sekunden, frei oder im Takt der DAW, mit Ping-Pong.");
        s.param(timeParam, largeKnob("time", "Zeit").range(0.001f, 4.0f).init(0.35f).skew(0.4f).unit(ParamUnit::time));
        s.param(feedbackParam,
                largeKnob("feedback", "Rückkopplung").range(0.0f, 1.05f).init(0.4f).unit(ParamUnit::percent));
        s.param(mixParam, largeKnob("mix", "Mix").init(0.3f).unit(ParamUnit::percent));
        s.param(
            syncParam,
            choiceButton("sync", "Takt").choices(divisions()).help("Frei: Zeit-Regler. Sonst Notenwert im DAW-Tempo"));
        s.param(toneParam, smallKnob("tone", "Farbe")
                               .range(300.0f, 18000.0f)
                               .init(6000.0f)
                               .skew(3000.0f)
                               .unit(ParamUnit::frequency)
                               .help("Tiefpass in der Rückkopplung"));
        s.param(pingPongParam, choiceButton("pingpong", "Ping-Pong").choices({"Aus", "An"}));
        dsp::addStereoPorts(s, leftIn, rightIn, leftOut, rightOut);
        s.input(timeIn, "time", "Zeit", "Modulation der Zeit (5 V = doppelt so lang)");
        return s.build<Echo>();
    }

    // The "sync" choices; index 0 is the free time of the "time" knob.
    static const std::vector<std::string>& divisions()
    {
        static const std::vector<std::string> d = {"Frei", "1/32", "1/16", "1/8T", "1/8", "1/8.",
                                                   "1/4T", "1/4",  "1/4.", "1/2",  "1/1"};
        return d;
    }

    ~Echo() override = default;

    void prepare(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        const auto minLength = static_cast<int64_t>(static_cast<double>(dsp::lineSizingRate(newSampleRate)) * 4.2);
        for (DelayLine& line : lines)
            line.resize(minLength);
        delaySamples = -1.0;
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override;

private:
    static constexpr size_t numDivisions = 11;

    struct EchoLoop
    {
        float feedback;
        float toneStep;
        double longestDelay;
        bool pingPong;
    };

    // Where a line is read: the delay in whole samples and a fraction, taken apart in double so that long
    // lines keep their sub-sample precision.
    struct Tap
    {
        int32_t whole;
        float fraction;

        // As DelayLine::read, for the slot that is written next.
        float readFrom(const float* buffer, int32_t mask, int32_t writeIndex) const
        {
            return readRing(buffer, mask, writeIndex, whole, fraction);
        }
    };

    // At least one sample here, so truncation is the floor; a delay that is not a number reads one back.
    static Tap tapAt(double delaySamples, double longestDelay)
    {
        const double delay = delaySamples >= 1.0 ? std::min(delaySamples, longestDelay) : 1.0;
        const auto whole = static_cast<int32_t>(delay);
        return {whole, static_cast<float>(delay - static_cast<double>(whole))};
    }

    struct Knobs
    {
        float baseSeconds; // of the time knob or the "sync" choice's note value, before the time CV
        float feedback;
        float mix;
        float toneHz;
        bool pingPong;
    };

    // The steps of one chunk, in order.
    Knobs readKnobs(const ProcessContext& context) const;
    void aimDelays(float baseSeconds, float rate, int n, double* targets) const;
    bool readsBeforeChunk(int n, const double* targets, double longestDelay) const;
    void runChunk(const EchoLoop& loop, int n, const double* targets, const float* loopLeft, const float* loopRight,
                  float* readLeft, float* readRight);
    void runSampleBySample(const EchoLoop& loop, int n, const double* targets, const float* loopLeft,
                           const float* loopRight, float* readLeft, float* readRight);

    std::array<double, numDivisions> beatsOfDivision = syncChoiceBeats<numDivisions>(divisions());
    DelayLine lines[2];
    // Kept in double: a float glide towards a long delay stalls several samples short of its target.
    double delaySamples = -1.0;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
};

void Echo::process(const ProcessContext& context) SG_NONBLOCKING
{
    Signal& outLeft = outputs[leftOut];
    Signal& outRight = outputs[rightOut];
    outLeft.channels = 1;
    outRight.channels = 1;

    const Knobs knobs = readKnobs(context);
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
    const float toneStep = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * knobs.toneHz / rate);

    float sumLeft[maxChunk];
    float sumRight[maxChunk];
    dsp::stereoSums(inputs[leftIn], inputs[rightIn], numSamples, sumLeft, sumRight);
    double targets[maxChunk];
    aimDelays(knobs.baseSeconds, rate, numSamples, targets);
    // Unset, or broken by a rate that was not a number: start on the target rather than glide from NaN.
    if (!(delaySamples >= 0.0))
        delaySamples = targets[0];
    const double longestDelay = static_cast<double>(std::min(lines[0].mask, lines[1].mask) - 1);

    // A NaN that entered the loop would circulate for as long as the feedback lasts.
    float loopLeft[maxChunk];
    float loopRight[maxChunk];
    for (int i = 0; i < numSamples; ++i)
    {
        loopLeft[i] = std::isfinite(sumLeft[i]) ? sumLeft[i] : 0.0f;
        loopRight[i] = std::isfinite(sumRight[i]) ? sumRight[i] : 0.0f;
    }

    float readLeft[maxChunk];
    float readRight[maxChunk];
    const EchoLoop loop{
        .feedback = knobs.feedback, .toneStep = toneStep, .longestDelay = longestDelay, .pingPong = knobs.pingPong};
    if (readsBeforeChunk(numSamples, targets, longestDelay))
        runChunk(loop, numSamples, targets, loopLeft, loopRight, readLeft, readRight);
    else
        runSampleBySample(loop, numSamples, targets, loopLeft, loopRight, readLeft, readRight);

    // The wet signal is the unfiltered read; the loop carries the filtered one, so later repeats darken.
    const float mix = knobs.mix;
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft.samples[0][i] = sumLeft[i] * (1.0f - mix) + readLeft[i] * mix;
        outRight.samples[0][i] = sumRight[i] * (1.0f - mix) + readRight[i] * mix;
    }

    dsp::settleState(toneLeft);
    dsp::settleState(toneRight);
    if (!std::isfinite(delaySamples))
        delaySamples = -1.0;
}

inline Echo::Knobs Echo::readKnobs(const ProcessContext& context) const
{
    const float timeKnob = dsp::paramInRange(*this, timeParam);
    const int sync = dsp::clampToInt(dsp::paramInRange(*this, syncParam), 0, static_cast<int>(numDivisions) - 1);
    double beatsPerMinute = context.beatsPerMinute;
    if (!(beatsPerMinute >= 20.0))
        beatsPerMinute = 20.0; // NaN too
    return {
        .baseSeconds = sync > 0 ? static_cast<float>(beatsOfDivision[static_cast<size_t>(sync)] * 60.0 / beatsPerMinute)
                                : timeKnob,
        .feedback = dsp::paramInRange(*this, feedbackParam),
        .mix = dsp::paramInRange(*this, mixParam),
        .toneHz = dsp::paramInRange(*this, toneParam),
        .pingPong = dsp::paramInRange(*this, pingPongParam) > 0.5f,
    };
}

// The delay every sample glides towards, in samples. The time CV usually holds still (and reads silence when
// free): its exponential is taken again only when it moves.
inline void Echo::aimDelays(float baseSeconds, float rate, int n, double* targets) const
{
    const float* timeCv = dsp::voiceSamples(inputs[timeIn], 0);
    float lastCv = std::numeric_limits<float>::quiet_NaN();
    double target = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float cv = timeCv[i];
        if (std::isnan(cv))
            cv = 0.0f;
        if (cv != lastCv)
        {
            lastCv = cv;
            // As std::fmin, without the library call: NaN gives the longest time.
            const float scaled = std::exp2(cv * 0.2f) * baseSeconds;
            float seconds = scaled < maxSeconds ? scaled : maxSeconds;
            if (!(seconds >= minSeconds))
                seconds = minSeconds;
            target = static_cast<double>(seconds) * rate;
        }
        targets[i] = target;
    }
}

// When every delay of the chunk reaches back past its start (with a margin for rounding), nothing it reads is
// written within it. The glide stays between where it starts and the targets it heads for.
inline bool Echo::readsBeforeChunk(int n, const double* targets, double longestDelay) const
{
    const auto reachesBack = [n](double delay) { return delay >= static_cast<double>(n + 3); };
    bool before = reachesBack(delaySamples) && reachesBack(longestDelay);
    for (int i = 0; i < n; ++i)
        before = before && reachesBack(targets[i]);
    return before;
}

// What enters a line: tiny values as exact zero, and NaN as zero too, since a NaN in the line would come
// back through the tone filter and be written again (NaN times a feedback of zero is still NaN) for good.
inline float toLine(float value)
{
    return std::abs(value) >= 1e-15f ? value : 0.0f;
}

// A chunk whose reads all reach back before it: the glide, the reads and the tone filters run first, and
// the writes follow in vectors.
void Echo::runChunk(const EchoLoop& loop, int n, const double* targets, const float* loopLeft, const float* loopRight,
                    float* readLeft, float* readRight)
{
    const float* bufferLeft = lines[0].buffer.data();
    const float* bufferRight = lines[1].buffer.data();
    const int32_t maskLeft = lines[0].mask;
    const int32_t maskRight = lines[1].mask;
    const int32_t writeLeftAt = lines[0].writeIndex;
    const int32_t writeRightAt = lines[1].writeIndex;
    float toneLeftAt[maxChunk];
    float toneRightAt[maxChunk];
    double glide = delaySamples;
    float left = toneLeft;
    float right = toneRight;
    for (int i = 0; i < n; ++i)
    {
        glide += (targets[i] - glide) * glidePerSample;
        const Tap tap = tapAt(glide, loop.longestDelay);
        readLeft[i] = tap.readFrom(bufferLeft, maskLeft, writeLeftAt + i);
        readRight[i] = tap.readFrom(bufferRight, maskRight, writeRightAt + i);
        left += (readLeft[i] - left) * loop.toneStep;
        right += (readRight[i] - right) * loop.toneStep;
        toneLeftAt[i] = left;
        toneRightAt[i] = right;
    }
    delaySamples = glide;
    toneLeft = left;
    toneRight = right;

    float writeLeft[maxChunk];
    float writeRight[maxChunk];
    const float feedback = loop.feedback;
    if (loop.pingPong)
        for (int i = 0; i < n; ++i)
        {
            const float entering = (loopLeft[i] + loopRight[i]) * 0.5f + toneRightAt[i] * feedback;
            writeLeft[i] = toLine(5.0f * dsp::tanhFast(entering * 0.2f));
            writeRight[i] = toLine(toneLeftAt[i] * feedback);
        }
    else
        for (int i = 0; i < n; ++i)
        {
            writeLeft[i] = toLine(5.0f * dsp::tanhFast((toneLeftAt[i] * feedback + loopLeft[i]) * 0.2f));
            writeRight[i] = toLine(5.0f * dsp::tanhFast((toneRightAt[i] * feedback + loopRight[i]) * 0.2f));
        }

    const float* writes[2] = {writeLeft, writeRight};
    for (int side = 0; side < 2; ++side)
    {
        float* buffer = lines[side].buffer.data();
        const int32_t mask = lines[side].mask;
        const int32_t firstWrite = lines[side].writeIndex;
        for (int i = 0; i < n; ++i)
            buffer[(firstWrite + i) & mask] = writes[side][i];
        lines[side].writeIndex = (firstWrite + n) & mask;
    }
}

// Delays shorter than the chunk read what the chunk itself wrote, so each sample reads, filters and
// writes before the next.
void Echo::runSampleBySample(const EchoLoop& loop, int n, const double* targets, const float* loopLeft,
                             const float* loopRight, float* readLeft, float* readRight)
{
    const float feedback = loop.feedback;
    for (int i = 0; i < n; ++i)
    {
        delaySamples += (targets[i] - delaySamples) * glidePerSample;
        const Tap tap = tapAt(delaySamples, loop.longestDelay);
        readLeft[i] = lines[0].read(tap.whole, tap.fraction);
        readRight[i] = lines[1].read(tap.whole, tap.fraction);

        toneLeft += (readLeft[i] - toneLeft) * loop.toneStep;
        toneRight += (readRight[i] - toneRight) * loop.toneStep;

        if (loop.pingPong)
        {
            // The input enters on the left; each echo then crosses to the other side.
            const float entering = (loopLeft[i] + loopRight[i]) * 0.5f + toneRight * feedback;
            lines[0].write(toLine(5.0f * dsp::tanhFast(entering * 0.2f)));
            lines[1].write(toLine(toneLeft * feedback));
        }
        else
        {
            lines[0].write(toLine(5.0f * dsp::tanhFast((toneLeft * feedback + loopLeft[i]) * 0.2f)));
            lines[1].write(toLine(5.0f * dsp::tanhFast((toneRight * feedback + loopRight[i]) * 0.2f)));
        }
    }
}

} // namespace

void addEchoKind(std::vector<ModuleSpec>& specs)
{
    specs.push_back(Echo::spec());
}

} // namespace sg
