#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "engine/spec_builder.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/effects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace sg
{

namespace
{

constexpr float pi = std::numbers::pi_v<float>;

// Drive 0..1 spans a gain of 1 to 60; pulling the drive below zero through the input never attenuates.
// Written as a power of two without branches, so a chunk of drive values is worked out side by side; at
// zero the power gives exactly 1.
constexpr float log2Of60 = 5.9068906f;

template <typename T>
T driveGain(T amount)
{
    return dsp::exp2NonNegative(dsp::atLeast(dsp::atMost(amount, 1.0f), 0.0f) * log2Of60);
}

// Each curve for one value and for four lanes with the same steps.
struct SoftCurve
{
    template <typename T>
    T operator()(T x) const
    {
        return dsp::tanhFast(x);
    }
};

struct HardCurve
{
    template <typename T>
    T operator()(T x) const
    {
        return dsp::clampTo(x, -1.0f, 1.0f);
    }
};

// The offset makes the curve asymmetric (even harmonics); subtracting its value at zero keeps silence silent.
struct TubeCurve
{
    template <typename T>
    T operator()(T x) const
    {
        return dsp::tanhFast(x + 0.3f) - tanh03;
    }
    float tanh03 = dsp::tanhFast(0.3f);
};

struct FuzzCurve
{
    template <typename T>
    T operator()(T x) const
    {
        return 0.7f * dsp::clampTo(2.0f * x, -1.0f, 1.0f) + 0.3f * dsp::tanhFast(4.0f * x);
    }
};

ParamBuilder mixKnob()
{
    return smallKnob("mix", "Mix").init(1.0f).unit(ParamUnit::percent);
}

class Overdrive final : public Module
{
public:
    enum Param { driveParam, typeParam, toneParam, mixParam, levelParam, numParams };
    enum Input { signalIn, driveIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("drive", "Verzerrer", Category::effects, 10, 2);
        s.help("Sättigung bis Fuzz, mit Klangfarbe und Pegel.");
        s.param(driveParam, largeKnob("drive", "Drive").init(0.4f).unit(ParamUnit::percent));
        s.param(typeParam, choiceButton("type", "Art").choices({"Weich", "Hart", "Röhre", "Fuzz"}));
        s.param(
            toneParam,
            smallKnob("tone", "Farbe").range(500.0f, 18000.0f).init(7000.0f).skew(3500.0f).unit(ParamUnit::frequency));
        s.param(mixParam, mixKnob());
        s.param(levelParam, smallKnob("level", "Pegel").range(-24.0f, 6.0f).init(-3.0f).unit(ParamUnit::decibels));
        s.input(signalIn, "in", "Eingang");
        s.input(driveIn, "drive", "Drive", "10 V = voller Drive");
        s.output(signalOut, "out", "Ausgang");
        return s.build<Overdrive>();
    }

    ~Overdrive() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = std::max(dsp::channelsOf(inputs[signalIn]), dsp::channelsOf(inputs[driveIn]));
        outputs[signalOut].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        if (n == 0)
            return;

        switch (dsp::clampToInt(dsp::paramInRange(*this, typeParam), 0, 3))
        {
        case 1:
            render(context, voices, n, HardCurve{});
            break;
        case 2:
            render(context, voices, n, TubeCurve{});
            break;
        case 3:
            render(context, voices, n, FuzzCurve{});
            break;
        default:
            render(context, voices, n, SoftCurve{});
            break;
        }

        // A non-finite input would otherwise stay in the tone filter for good, and silence would decay
        // into denormals.
        for (float& state : toneState)
            dsp::settleState(state);
    }

private:
    template <typename Curve>
    void render(const ProcessContext& context, int voices, int n, Curve curve)
    {
        const float drive = dsp::paramInRange(*this, driveParam);
        const float toneHz = dsp::paramInRange(*this, toneParam);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float levelGain = std::pow(10.0f, dsp::paramInRange(*this, levelParam) * 0.05f);
        const Tone tone{.step = 1.0f - std::exp(-2.0f * pi * toneHz / context.sampleRate),
                        .dryGain = (1.0f - mix) * levelGain,
                        .wetGain = 5.0f * mix * levelGain};
        alignas(16) float shaped[maxVoices][maxChunk];
        shape(curve, drive, voices, n, shaped);
        filterTone(tone, voices, n, shaped);
    }

    struct Tone
    {
        float step;
        float dryGain;
        float wetGain;
    };

    // The curve side by side along the chunk, voice by voice; voices not rendered read silence. The gain
    // curve costs a power per sample, so it is worked out once for each distinct drive signal. Everything
    // runs in whole quads: the rows are maxChunk long, and what lies past the chunk's end is worked out but
    // never stored nor kept.
    template <typename Curve>
    [[gnu::always_inline]] void shape(Curve curve, float drive, int voices, int n,
                                      float (&shaped)[maxVoices][maxChunk]) const
    {
        const int quadSamples = dsp::roundedToQuads(n);
        alignas(16) float gains[maxChunk];
        const float* gainsFor = nullptr;
        for (int v = 0; v < voices; ++v)
        {
            const float* in = dsp::voiceSamples(inputs[signalIn], v);
            const float* driveVolts = dsp::voiceSamples(inputs[driveIn], v);
            if (driveVolts != gainsFor)
            {
                if (driveVolts == dsp::silentChunk)
                    std::fill_n(gains, quadSamples, driveGain(drive));
                else
                    for (int i = 0; i < quadSamples; i += 4)
                        dsp::storeQuad(gains + i, driveGain(drive + dsp::loadQuad(driveVolts + i) * 0.1f));
                gainsFor = driveVolts;
            }
            for (int i = 0; i < quadSamples; i += 4)
                dsp::storeQuad(shaped[v] + i, curve(dsp::loadQuad(gains + i) * (dsp::loadQuad(in + i) * 0.2f)));
        }
        for (int v = voices; v < maxVoices; ++v)
            std::fill_n(shaped[v], quadSamples, 0.0f);
    }

    // Then the tone filters, which run from sample to sample, and the mix with the dry input: four voices
    // step side by side, their blocks of four samples turned sample-major in registers and back. All eight
    // filters run, so the work has a fixed shape; voices not rendered keep their memories. A chunk ending
    // inside a block keeps the memory its last own sample left.
    [[gnu::always_inline]] void filterTone(const Tone& tone, int voices, int n,
                                           const float (&shaped)[maxVoices][maxChunk])
    {
        const float toneStep = tone.step;
        const float dryGain = tone.dryGain;
        const float wetGain = tone.wetGain;
        const float* dry[maxVoices];
        for (int v = 0; v < maxVoices; ++v)
            dry[v] = v < voices ? dsp::voiceSamples(inputs[signalIn], v) : dsp::silentChunk;
        float scratch[maxChunk];
        float* out[maxVoices];
        for (int v = 0; v < maxVoices; ++v)
            out[v] = v < voices ? outputs[signalOut].samples[v] : scratch;
        alignas(16) float state[maxVoices];
        std::copy_n(toneState, maxVoices, state);
        // One block of four samples of four voices from `at`, of which the chunk owns the first `own`.
        const auto filterBlock = [&](int first, dsp::Quad& memory, int at, int own) {
            dsp::Quad s0 = dsp::loadQuad(shaped[first] + at);
            dsp::Quad s1 = dsp::loadQuad(shaped[first + 1] + at);
            dsp::Quad s2 = dsp::loadQuad(shaped[first + 2] + at);
            dsp::Quad s3 = dsp::loadQuad(shaped[first + 3] + at);
            dsp::transpose4(s0, s1, s2, s3);
            s0 = memory + (s0 - memory) * toneStep;
            s1 = s0 + (s1 - s0) * toneStep;
            s2 = s1 + (s2 - s1) * toneStep;
            s3 = s2 + (s3 - s2) * toneStep;
            memory = own == 4 ? s3 : own == 3 ? s2 : own == 2 ? s1 : s0;
            dsp::transpose4(s0, s1, s2, s3);
            const dsp::Quad filtered[4] = {s0, s1, s2, s3};
            for (int q = 0; q < 4; ++q)
                dsp::storeFirst(out[first + q] + at,
                                dsp::loadQuad(dry[first + q] + at) * dryGain + filtered[q] * wetGain, own);
        };
        for (int first = 0; first < maxVoices; first += 4)
        {
            dsp::Quad memory = dsp::loadQuad(state + first);
            dsp::forEachQuad(n, [&](int at, int own) { filterBlock(first, memory, at, own); });
            dsp::storeQuad(state + first, memory);
        }
        std::copy_n(state, voices, toneState);
    }

    alignas(16) float toneState[maxVoices] = {};
};

class Wavefolder final : public Module
{
public:
    enum Param { foldParam, symmetryParam, mixParam, numParams };
    enum Input { signalIn, foldIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("folder", "Falter", Category::effects, 8, 1);
        s.help("Wavefolder: faltet die Welle zurück und erzeugt neue Obertöne, ideal mit Hüllkurve am "
               "Falten-Eingang.");
        s.param(foldParam, smallKnob("fold", "Falten").range(1.0f, 12.0f).init(2.0f));
        s.param(symmetryParam, smallKnob("symmetry", "Symmetrie").range(-1.0f, 1.0f).unit(ParamUnit::percent));
        s.param(mixParam, mixKnob());
        s.input(signalIn, "in", "Eingang");
        s.input(foldIn, "fold", "Falten", "2 V = eine Faltstufe mehr");
        s.output(signalOut, "out", "Ausgang");
        return s.build<Wavefolder>();
    }

    ~Wavefolder() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = std::max(dsp::channelsOf(inputs[signalIn]), dsp::channelsOf(inputs[foldIn]));
        outputs[signalOut].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        const float fold = dsp::paramInRange(*this, foldParam);
        const float symmetry = dsp::paramInRange(*this, symmetryParam);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - mix;
        const float wetGain = 5.0f * mix;
        for (int v = 0; v < voices; ++v)
        {
            const float* in = dsp::voiceSamples(inputs[signalIn], v);
            const float* foldVolts = dsp::voiceSamples(inputs[foldIn], v);
            float* out = outputs[signalOut].samples[v];
            // Four samples at a time, the last quad stored only as far as the chunk goes; NaN passes both
            // bounds. sin(x * pi / 2) is a quarter turn per unit of x.
            const auto folded = [&](int at) {
                const dsp::Quad x = dsp::loadQuad(in + at);
                const dsp::Quad folds = dsp::atLeastKeepingNaN(
                    dsp::atMostKeepingNaN(fold + dsp::loadQuad(foldVolts + at) * 0.5f, 12.0f), 1.0f);
                const dsp::Quad wet = dsp::sinTurns(((x * 0.2f) * folds + symmetry) * 0.25f) * wetGain;
                return x * dryGain + wet;
            };
            dsp::forEachQuad(n, [&](int at, int count) { dsp::storeFirst(out + at, folded(at), count); });
        }
    }
};

class Bitcrusher final : public Module
{
public:
    enum Param { bitsParam, dividerParam, mixParam, numParams };
    enum Input { signalIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("crush", "Bitreduzierer", Category::effects, 8, 1);
        s.help("Weniger Bits und Abtastrate: Lo-Fi und Digitalkrach.");
        s.param(bitsParam, smallKnob("bits", "Bits").range(1.0f, 16.0f).init(8.0f));
        s.param(dividerParam,
                smallKnob("downsample", "Teiler").range(1.0f, 64.0f).init(4.0f).skew(8.0f).unit(ParamUnit::divider));
        s.param(mixParam, mixKnob());
        s.input(signalIn, "in", "Eingang");
        s.output(signalOut, "out", "Ausgang");
        return s.build<Bitcrusher>();
    }

    ~Bitcrusher() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = dsp::channelsOf(inputs[signalIn]);
        outputs[signalOut].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        // Bits are not stepped: fractional depths give fractional level counts.
        const float levels = std::exp2(dsp::paramInRange(*this, bitsParam) - 1.0f);
        // Taken inside its range: a divider that is not a number would let the counter grow without bound.
        const float divider = dsp::paramInRange(*this, dividerParam);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - mix;

        // Counts one voice's hold periods through the chunk: which samples take a new value. The fraction
        // carries over, so a divider of 2.5 holds for 3 and 2 samples in turn.
        // The count runs in a register: through the reference it would wait on its own store every sample.
        const auto countHolds = [&](float& counter, bool (&takes)[maxChunk]) {
            float count = counter;
            for (int i = 0; i < n; ++i)
            {
                count += 1.0f;
                const bool take = count >= divider;
                takes[i] = take;
                if (take)
                    count -= divider;
            }
            counter = count;
        };
        // Voices count their hold periods alike unless the voice count changed while some were silent, so
        // the samples that take a new value are usually found once for all of them.
        bool alike = true;
        for (int v = 1; v < voices; ++v)
            alike = alike && std::bit_cast<uint32_t>(counters[v]) == std::bit_cast<uint32_t>(counters[0]);
        bool takes[maxChunk];
        float sharedCounter = counters[0];
        if (alike)
            countHolds(sharedCounter, takes);

        for (int v = 0; v < voices; ++v)
        {
            if (alike)
                counters[v] = sharedCounter;
            else
                countHolds(counters[v], takes);
            const float* in = dsp::voiceSamples(inputs[signalIn], v);
            float* out = outputs[signalOut].samples[v];
            float held = heldValues[v];
            float heldAt[maxChunk];
            for (int i = 0; i < n; ++i)
            {
                if (takes[i])
                    held = std::round(std::clamp(in[i] * 0.2f, -1.0f, 1.0f) * levels) / levels * 5.0f;
                heldAt[i] = held;
            }
            for (int i = 0; i < n; ++i)
                out[i] = in[i] * dryGain + heldAt[i] * mix;
            heldValues[v] = held;
        }
    }

private:
    float counters[maxVoices] = {};
    float heldValues[maxVoices] = {};
};

class RingModulator final : public Module
{
public:
    enum Param { carrierParam, mixParam, numParams };
    enum Input { signalIn, carrierIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("ring", "Ringmodulator", Category::effects, 8, 1);
        s.help("Multipliziert zwei Signale: Glocken und Metall. Ohne Träger-Kabel mit eingebautem Sinus.");
        s.param(carrierParam,
                largeKnob("freq", "Träger").range(1.0f, 5000.0f).init(220.0f).skew(300.0f).unit(ParamUnit::frequency));
        s.param(mixParam, mixKnob());
        s.input(signalIn, "a", "Eingang");
        s.input(carrierIn, "b", "Träger", "Frei: eingebauter Sinus");
        s.output(signalOut, "out", "Ausgang");
        return s.build<RingModulator>();
    }

    ~RingModulator() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = std::max(dsp::channelsOf(inputs[signalIn]), dsp::channelsOf(inputs[carrierIn]));
        outputs[signalOut].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        // The carrier runs even while "b" is patched, so unplugging it continues the sine without a restart.
        const float phaseStep = dsp::paramInRange(*this, carrierParam) * context.sampleTime;
        float phases[maxChunk];
        if (phaseStep > 0.0f && phaseStep < 1.0f && phase >= 0.0f && phase < 1.0f)
        {
            // Below a whole turn per sample the floor is 0 or 1: a subtraction now and then, which the
            // processor predicts, instead of a rounding on the phase's path from sample to sample.
            for (int i = 0; i < n; ++i)
            {
                phases[i] = phase;
                phase += phaseStep;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
        }
        else
            for (int i = 0; i < n; ++i)
            {
                phases[i] = phase;
                phase += phaseStep;
                phase -= std::floor(phase);
            }
        for (int i = 0; i < n; ++i)
            carrier[i] = dsp::sinTurns(phases[i]) * 5.0f;
        dsp::resetIfNotFinite(phase);

        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - mix;
        const float productGain = 0.2f * mix;
        for (int v = 0; v < voices; ++v)
        {
            const float* a = dsp::voiceSamples(inputs[signalIn], v);
            const float* b = inputs[carrierIn] != nullptr ? dsp::voiceSamples(inputs[carrierIn], v) : carrier;
            float* out = outputs[signalOut].samples[v];
            for (int i = 0; i < n; ++i)
                out[i] = a[i] * dryGain + b[i] * a[i] * productGain;
        }
    }

private:
    float phase = 0.0f;
    float carrier[maxChunk] = {};
};

} // namespace

void addDistortionKinds(std::vector<ModuleSpec>& specs)
{
    for (auto spec : {Overdrive::spec, Wavefolder::spec, Bitcrusher::spec, RingModulator::spec})
        specs.push_back(spec());
}

} // namespace sg
