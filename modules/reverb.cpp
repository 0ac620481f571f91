#include "engine/spec_builder.h"
#include "modules/effects.h"

#include "dsp/dc_blocker.h"
#include "dsp/delay_line.h"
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

constexpr int numCombs = 8;
constexpr int numAllpasses = 4;
// The right side's combs and allpasses are this much longer, so the two sides decorrelate.
constexpr int stereoSpread = 23;
constexpr float tuningRate = 44100.0f;

class Reverb final : public Module
{
public:
    enum Param { sizeParam, dampParam, mixParam, widthParam, predelayParam, numParams };
    enum Input { leftIn, rightIn, numInputs };
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("reverb", "Hall", Category::effects, 12, 3);
        s.help("Stereo-Hall vom kleinen Raum bis zur Kathedrale.");
        s.param(sizeParam, largeKnob("size", "Größe").init(0.7f).unit(ParamUnit::percent));
        s.param(dampParam, largeKnob("damp", "Dämpfung").init(0.45f).unit(ParamUnit::percent));
        s.param(mixParam, largeKnob("mix", "Mix").init(0.3f).unit(ParamUnit::percent));
        s.param(widthParam, smallKnob("width", "Breite").init(1.0f).unit(ParamUnit::percent));
        s.param(predelayParam, smallKnob("predelay", "Vorverz.")
                                   .range(0.0f, 0.2f)
                                   .init(0.02f)
                                   .unit(ParamUnit::time)
                                   .help("Verzögerung vor dem Hall"));
        dsp::addStereoPorts(s, leftIn, rightIn, leftOut, rightOut);
        return s.build<Reverb>();
    }

    // A damped feedback comb: the low-pass in the loop makes high frequencies die first. Combs and allpasses
    // store anything below 1e-15 as zero, so a tail that has died away ends in exact zeros rather than a
    // crawl through subnormal numbers.
    struct Comb
    {
        std::vector<float> buffer;
        int32_t position = 0;
        float filterStore = 0.0f;

        float process(float input, float feedback, float damping)
        {
            const float out = buffer[static_cast<size_t>(position)];
            filterStore = out * (1.0f - damping) + filterStore * damping;
            buffer[static_cast<size_t>(position)] = dsp::flushTiny(filterStore * feedback + input);
            if (++position >= static_cast<int32_t>(buffer.size()))
                position = 0;
            return out;
        }
    };

    struct Allpass
    {
        std::vector<float> buffer;
        int32_t position = 0;

        float process(float input)
        {
            const float stored = buffer[static_cast<size_t>(position)];
            buffer[static_cast<size_t>(position)] = dsp::flushTiny(stored * 0.5f + input);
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

        const float rate = dsp::lineSizingRate(newSampleRate);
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
        dcPole = dsp::dcBlockerPole(newSampleRate);
        for (auto& blocker : dcBlockers)
            blocker.clear();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override;

private:
    struct Settings
    {
        float feedback;
        float damping;
        float mix;
        float wetOwn;
        float wetCross;
        float predelaySamples;
    };

    // A chunk's rows: the dry sides, what goes into the tank, and the two outputs.
    struct ChunkRows
    {
        const float* left;
        const float* right;
        const float* tankInput;
        float* outLeft;
        float* outRight;
    };

    bool chunkFitsLines(float predelaySamples, int numSamples) const;
    void processChunk(const Settings& settings, int n, const ChunkRows& rows);
    // processChunk's steps, in order.
    void predelayChunk(float predelaySamples, int n, const float* tankInput, float* delayed);
    void readCombs(float undamped, int n, float (&combSum)[2][maxChunk], float (&returned)[2 * numCombs][maxChunk]);
    void dampCombs(float damping, int n, float (&returned)[2 * numCombs][maxChunk]);
    void feedCombs(float feedback, int n, const float (&damped)[2 * numCombs][maxChunk], const float* delayed);
    void diffuse(int n, float (&combSum)[2][maxChunk]);
    void processSampleBySample(const Settings& settings, int n, const ChunkRows& rows);
    static void mixOut(const Settings& settings, int n, const ChunkRows& rows, const float* wetLeft,
                       const float* wetRight);

    // Calls work(line, at, count) for the stretches of a ring that the next n samples pass through: samples
    // at..at+count-1 of the chunk meet line[0..count-1]. Returns the position after them. A ring at least n
    // long is passed in at most two stretches.
    template <typename Work>
    static int32_t forEachStretch(std::vector<float>& ring, int32_t position, int n, Work&& work)
    {
        const auto length = static_cast<int32_t>(ring.size());
        if (n == maxChunk && position + maxChunk < length)
        {
            // The usual case, spelled out so that the work runs a loop of known length.
            work(ring.data() + position, 0, maxChunk);
            return position + maxChunk;
        }
        for (int done = 0; done < n;)
        {
            const int count = std::min(n - done, static_cast<int>(length - position));
            work(ring.data() + position, done, count);
            done += count;
            position += count;
            if (position >= length)
                position = 0;
        }
        return position;
    }

    Comb combs[2][numCombs];
    Allpass allpasses[2][numAllpasses];
    DelayLine predelayLine;
    // Left and right input.
    dsp::DcBlockerRun dcBlockers[2];
    float dcPole = dsp::dcBlockerPole(48000.0f);
};

void Reverb::process(const ProcessContext& context) SG_NONBLOCKING
{
    Signal& outLeft = outputs[leftOut];
    Signal& outRight = outputs[rightOut];
    outLeft.channels = 1;
    outRight.channels = 1;

    const float size = dsp::paramInRange(*this, sizeParam);
    const float damp = dsp::paramInRange(*this, dampParam);
    const float mix = dsp::paramInRange(*this, mixParam);
    const float width = dsp::paramInRange(*this, widthParam);
    const float predelaySeconds = dsp::paramInRange(*this, predelayParam);

    float predelaySamples = predelaySeconds * context.sampleRate;
    if (!(predelaySamples >= 1.0f))
        predelaySamples = 1.0f; // NaN too
    predelaySamples = std::min(predelaySamples, static_cast<float>(predelayLine.mask - 1));
    const Settings settings{
        .feedback = 0.28f * size + 0.7f,
        .damping = 0.4f * damp,
        .mix = mix,
        .wetOwn = width * 0.5f + 0.5f,
        .wetCross = (1.0f - width) * 0.5f,
        .predelaySamples = predelaySamples,
    };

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
    dsp::stereoSums(inputs[leftIn], inputs[rightIn], numSamples, sumLeft, sumRight);
    // The tank gains about seventeen times at 0 Hz: an offset of a few millivolts at the input would come
    // out as a loud one, so it is taken out at the door (from the dry signal too).
    dsp::DcBlockerRun::process({&dcBlockers[0], &dcBlockers[1]}, {sumLeft, sumRight}, numSamples, dcPole);

    float tankInput[maxChunk];
    for (int i = 0; i < numSamples; ++i)
    {
        const float v = (sumLeft[i] + sumRight[i]) * 0.2f * 0.015f * 2.0f;
        // Anything non-finite would ring in the combs for good.
        tankInput[i] = std::isfinite(v) ? v : 0.0f;
    }

    const ChunkRows rows{.left = sumLeft,
                         .right = sumRight,
                         .tankInput = tankInput,
                         .outLeft = outLeft.samples[0],
                         .outRight = outRight.samples[0]};
    if (chunkFitsLines(predelaySamples, numSamples))
        processChunk(settings, numSamples, rows);
    else
        processSampleBySample(settings, numSamples, rows);

    for (int side = 0; side < 2; ++side)
    {
        for (Comb& comb : combs[side])
            dsp::settleState(comb.filterStore);
        dcBlockers[side].settle();
    }
}

bool Reverb::chunkFitsLines(float predelaySamples, int numSamples) const
{
    // A chunk may run line by line only when no line is shorter than the chunk, so that every value it
    // reads was written before the chunk began (and the predelay read never reaches a slot that a later
    // sample of the chunk writes).
    for (int side = 0; side < 2; ++side)
    {
        for (const Comb& comb : combs[side])
            if (static_cast<int64_t>(comb.buffer.size()) < numSamples)
                return false;
        for (const Allpass& allpass : allpasses[side])
            if (static_cast<int64_t>(allpass.buffer.size()) < numSamples)
                return false;
    }
    const auto farthest = static_cast<int64_t>(predelaySamples) + 1;
    return farthest + numSamples <= static_cast<int64_t>(predelayLine.mask) + 1;
}

void Reverb::processChunk(const Settings& settings, int n, const ChunkRows& rows)
{
    float delayed[maxChunk];
    predelayChunk(settings.predelaySamples, n, rows.tankInput, delayed);
    float combSum[2][maxChunk] = {};
    float returned[2 * numCombs][maxChunk];
    readCombs(1.0f - settings.damping, n, combSum, returned);
    dampCombs(settings.damping, n, returned);
    feedCombs(settings.feedback, n, returned, delayed);
    diffuse(n, combSum);
    mixOut(settings, n, rows, combSum[0], combSum[1]);
}

// Predelay: the chunk's writes first, then its reads, which advance by one slot per sample at a fixed delay
// (a delay of one reads the sample just written).
inline void Reverb::predelayChunk(float predelaySamples, int n, const float* tankInput, float* delayed)
{
    const int32_t mask = predelayLine.mask;
    float* line = predelayLine.buffer.data();
    const int32_t firstWrite = predelayLine.writeIndex;
    for (int i = 0; i < n; ++i)
        line[(firstWrite + i) & mask] = tankInput[i];
    predelayLine.writeIndex = (firstWrite + n) & mask;

    const float whole = std::floor(predelaySamples);
    const float fraction = predelaySamples - whole;
    int32_t first = firstWrite + 1 - static_cast<int32_t>(whole);
    float t = 0.0f;
    if (fraction > 0.0f)
    {
        first -= 1;
        t = 1.0f - fraction;
    }
    float taps[maxChunk + 1];
    for (int i = 0; i <= n; ++i)
        taps[i] = line[(first + i) & mask];
    for (int i = 0; i < n; ++i)
        delayed[i] = taps[i] + (taps[i + 1] - taps[i]) * t;
}

// Combs: what each one returns this chunk is already in its buffer, so the reads, the sums and the writes
// run along time; only the damping filter is a recurrence, and that runs for all sixteen combs side by side.
// First what the combs return, summed for each side, and their share into the damping filters.
inline void Reverb::readCombs(float undamped, int n, float (&combSum)[2][maxChunk],
                              float (&returned)[2 * numCombs][maxChunk])
{
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < numCombs; ++c)
        {
            Comb& comb = combs[side][c];
            float* out = returned[side * numCombs + c];
            float* sum = combSum[side];
            forEachStretch(comb.buffer, comb.position, n, [&](float* line, int at, int count) {
                for (int i = at; i < at + count; ++i)
                {
                    sum[i] += line[i - at];
                    out[i] = line[i - at] * undamped;
                }
            });
        }
}

// The damping filters, in place: what they return is what the combs write back.
inline void Reverb::dampCombs(float damping, int n, float (&returned)[2 * numCombs][maxChunk])
{
    float store[2 * numCombs];
    for (int k = 0; k < 2 * numCombs; ++k)
        store[k] = combs[k / numCombs][k % numCombs].filterStore;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2 * numCombs; ++k)
        {
            store[k] = returned[k][i] + store[k] * damping;
            returned[k][i] = store[k];
        }
    for (int k = 0; k < 2 * numCombs; ++k)
        combs[k / numCombs][k % numCombs].filterStore = store[k];
}

inline void Reverb::feedCombs(float feedback, int n, const float (&damped)[2 * numCombs][maxChunk],
                              const float* delayed)
{
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < numCombs; ++c)
        {
            Comb& comb = combs[side][c];
            const float* in = damped[side * numCombs + c];
            comb.position = forEachStretch(comb.buffer, comb.position, n, [&](float* line, int at, int count) {
                for (int i = at; i < at + count; ++i)
                    line[i - at] = dsp::flushTiny(in[i] * feedback + delayed[i]);
            });
        }
}

// Allpasses: each stage's chunk follows the previous one's, again along time within each stretch of its
// buffer.
inline void Reverb::diffuse(int n, float (&combSum)[2][maxChunk])
{
    for (int side = 0; side < 2; ++side)
    {
        float* x = combSum[side];
        for (Allpass& allpass : allpasses[side])
        {
            allpass.position = forEachStretch(allpass.buffer, allpass.position, n, [x](float* line, int at, int count) {
                for (int i = at; i < at + count; ++i)
                {
                    const float stored = line[i - at];
                    line[i - at] = dsp::flushTiny(stored * 0.5f + x[i]);
                    x[i] = stored - x[i];
                }
            });
        }
    }
}

void Reverb::processSampleBySample(const Settings& settings, int n, const ChunkRows& rows)
{
    const float predelaySamples = settings.predelaySamples;
    const float* tankInput = rows.tankInput;
    float wetLeft[maxChunk];
    float wetRight[maxChunk];
    for (int i = 0; i < n; ++i)
    {
        // Written first, so a predelay of one sample is no delay at all.
        predelayLine.write(tankInput[i]);
        const float delayed = predelayLine.read(predelaySamples);

        float combLeft = 0.0f;
        float combRight = 0.0f;
        for (int c = 0; c < numCombs; ++c)
        {
            combLeft += combs[0][c].process(delayed, settings.feedback, settings.damping);
            combRight += combs[1][c].process(delayed, settings.feedback, settings.damping);
        }

        for (int a = 0; a < numAllpasses; ++a)
        {
            combLeft = allpasses[0][a].process(combLeft);
            combRight = allpasses[1][a].process(combRight);
        }
        wetLeft[i] = combLeft;
        wetRight[i] = combRight;
    }
    mixOut(settings, n, rows, wetLeft, wetRight);
}

inline void Reverb::mixOut(const Settings& settings, int n, const ChunkRows& rows, const float* wetLeft,
                           const float* wetRight)
{
    const float* left = rows.left;
    const float* right = rows.right;
    float* outLeft = rows.outLeft;
    float* outRight = rows.outRight;
    const float mix = settings.mix;
    const float wetOwn = settings.wetOwn;
    const float wetCross = settings.wetCross;
    for (int i = 0; i < n; ++i)
    {
        outLeft[i] = left[i] * (1.0f - mix) + ((wetLeft[i] * wetOwn + wetRight[i] * wetCross) * 5.0f * 3.0f) * mix;
        outRight[i] = right[i] * (1.0f - mix) + ((wetRight[i] * wetOwn + wetLeft[i] * wetCross) * 5.0f * 3.0f) * mix;
    }
}

} // namespace

void addReverbKind(std::vector<ModuleSpec>& specs)
{
    specs.push_back(Reverb::spec());
}

} // namespace sg
