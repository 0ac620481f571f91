#include "modules/dsp/fast_math.h"
#include "modules/dsp/fast_math4.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/effects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace sg
{

namespace
{

constexpr float pi = std::numbers::pi_v<float>;

// Drive 0..1 spans a gain of 1 to 60; pulling the drive below zero through the input never attenuates.
// Written as a power of two without branches, so a chunk of drive values is worked out side by side. These
// are the steps of dsp::exp2Fast, less those an exponent held in [0, log2 60] cannot need (its clamps and
// the correction of truncation for negative values); at zero the series gives exactly 1.
float driveGain(float amount)
{
    constexpr float log2Of60 = 5.9068906f;
    float clipped = amount < 1.0f ? amount : 1.0f;
    clipped = clipped > 0.0f ? clipped : 0.0f;
    const float x = clipped * log2Of60;
    const int32_t whole = static_cast<int32_t>(x + 0.5f);
    const float f = (x - static_cast<float>(whole)) * 0.693147180559945309f;
    float p = 1.0f / 5040.0f;
    p = p * f + 1.0f / 720.0f;
    p = p * f + 1.0f / 120.0f;
    p = p * f + 1.0f / 24.0f;
    p = p * f + 1.0f / 6.0f;
    p = p * f + 0.5f;
    p = p * f + 1.0f;
    p = p * f + 1.0f;
    return p * std::bit_cast<float>((whole + 127) << 23);
}

// Eight rows of a chunk, one per voice, turned sample-major (a row of eight voices per sample) and back, so
// that a recurrence can step all voices in one vector. Four by four in registers where SSE is there.
void toSampleMajor(const float (*voiceRows)[maxChunk], int n, float (*sampleRows)[maxVoices])
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        for (int v = 0; v < maxVoices; v += 4)
        {
            __m128 r0 = _mm_loadu_ps(voiceRows[v] + i);
            __m128 r1 = _mm_loadu_ps(voiceRows[v + 1] + i);
            __m128 r2 = _mm_loadu_ps(voiceRows[v + 2] + i);
            __m128 r3 = _mm_loadu_ps(voiceRows[v + 3] + i);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(sampleRows[i] + v, r0);
            _mm_storeu_ps(sampleRows[i + 1] + v, r1);
            _mm_storeu_ps(sampleRows[i + 2] + v, r2);
            _mm_storeu_ps(sampleRows[i + 3] + v, r3);
        }
#endif
    for (; i < n; ++i)
        for (int v = 0; v < maxVoices; ++v)
            sampleRows[i][v] = voiceRows[v][i];
}

void toVoiceMajor(const float (*sampleRows)[maxVoices], int n, float (*voiceRows)[maxChunk])
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        for (int v = 0; v < maxVoices; v += 4)
        {
            __m128 r0 = _mm_loadu_ps(sampleRows[i] + v);
            __m128 r1 = _mm_loadu_ps(sampleRows[i + 1] + v);
            __m128 r2 = _mm_loadu_ps(sampleRows[i + 2] + v);
            __m128 r3 = _mm_loadu_ps(sampleRows[i + 3] + v);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(voiceRows[v] + i, r0);
            _mm_storeu_ps(voiceRows[v + 1] + i, r1);
            _mm_storeu_ps(voiceRows[v + 2] + i, r2);
            _mm_storeu_ps(voiceRows[v + 3] + i, r3);
        }
#endif
    for (; i < n; ++i)
        for (int v = 0; v < maxVoices; ++v)
            voiceRows[v][i] = sampleRows[i][v];
}

struct SoftCurve
{
    float operator()(float x) const { return dsp::tanhFast(x); }
};

struct HardCurve
{
    float operator()(float x) const { return std::clamp(x, -1.0f, 1.0f); }
};

// The offset makes the curve asymmetric (even harmonics); subtracting its value at zero keeps silence silent.
struct TubeCurve
{
    float operator()(float x) const { return dsp::tanhFast(x + 0.3f) - tanh03; }
    float tanh03 = dsp::tanhFast(0.3f);
};

struct FuzzCurve
{
    float operator()(float x) const
    {
        return 0.7f * std::clamp(2.0f * x, -1.0f, 1.0f) + 0.3f * dsp::tanhFast(4.0f * x);
    }
};

class Overdrive final : public Module
{
    enum Param
    {
        driveParam,
        typeParam,
        toneParam,
        mixParam,
        levelParam,
    };

public:
    ~Overdrive() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = std::max(dsp::channelsOf(inputs[0]), dsp::channelsOf(inputs[1]));
        outputs[0].channels = voices;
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
        const float toneStep = 1.0f - std::exp(-2.0f * pi * toneHz / context.sampleRate);
        const float dryGain = (1.0f - mix) * levelGain;
        const float wetGain = 5.0f * mix * levelGain;

        // The gain curve costs a power per sample, so it is worked out once for each distinct drive signal.
        float gains[maxChunk];
        const float* gainsFor = nullptr;
        // The curve side by side along the chunk, voice by voice; voices not rendered read silence.
        alignas(16) float shaped[maxVoices][maxChunk];
        for (int v = 0; v < voices; ++v)
        {
            const float* in = dsp::voiceSamples(inputs[0], v);
            const float* driveIn = dsp::voiceSamples(inputs[1], v);
            if (driveIn != gainsFor)
            {
                if (driveIn == dsp::silentChunk)
                    std::fill_n(gains, n, driveGain(drive));
                else
                    for (int i = 0; i < n; ++i)
                        gains[i] = driveGain(drive + driveIn[i] * 0.1f);
                gainsFor = driveIn;
            }
            for (int i = 0; i < n; ++i)
                shaped[v][i] = curve(gains[i] * (in[i] * 0.2f));
        }
        for (int v = voices; v < maxVoices; ++v)
            std::fill_n(shaped[v], n, 0.0f);

        // Then the tone filters sample by sample, all eight in one vector (a fixed width the compiler can
        // vectorise); voices not rendered keep their memories.
        alignas(16) float bySample[maxChunk][maxVoices];
        toSampleMajor(shaped, n, bySample);
        alignas(16) float state[maxVoices];
        std::copy_n(toneState, maxVoices, state);
        for (int i = 0; i < n; ++i)
            for (int v = 0; v < maxVoices; ++v)
            {
                state[v] += (bySample[i][v] - state[v]) * toneStep;
                bySample[i][v] = state[v];
            }
        std::copy_n(state, voices, toneState);
        alignas(16) float filtered[maxVoices][maxChunk];
        toVoiceMajor(bySample, n, filtered);

        for (int v = 0; v < voices; ++v)
        {
            const float* in = dsp::voiceSamples(inputs[0], v);
            float* out = outputs[0].samples[v];
            for (int i = 0; i < n; ++i)
                out[i] = in[i] * dryGain + filtered[v][i] * wetGain;
        }
    }

    alignas(16) float toneState[maxVoices] = {};
};

class Wavefolder final : public Module
{
    enum Param
    {
        foldParam,
        symmetryParam,
        mixParam,
    };

public:
    ~Wavefolder() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = std::max(dsp::channelsOf(inputs[0]), dsp::channelsOf(inputs[1]));
        outputs[0].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        const float fold = dsp::paramInRange(*this, foldParam);
        const float symmetry = dsp::paramInRange(*this, symmetryParam);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - mix;
        const float wetGain = 5.0f * mix;
        for (int v = 0; v < voices; ++v)
        {
            const float* in = dsp::voiceSamples(inputs[0], v);
            const float* foldIn = dsp::voiceSamples(inputs[1], v);
            float* out = outputs[0].samples[v];
            int i = 0;
#if defined(__SSE2__)
            // The same steps four samples at a time, with SSE's min and max for the selects.
            for (; i + 4 <= n; i += 4)
            {
                const __m128 x = _mm_loadu_ps(in + i);
                __m128 folds = _mm_add_ps(_mm_set1_ps(fold), _mm_mul_ps(_mm_loadu_ps(foldIn + i), _mm_set1_ps(0.5f)));
                // std::min(f, 12) is 12 < f ? 12 : f, and f < 1 ? 1 : f is 1 > f ? 1 : f: NaN passes both.
                folds = _mm_min_ps(_mm_set1_ps(12.0f), folds);
                folds = _mm_max_ps(_mm_set1_ps(1.0f), folds);
                const __m128 turns = _mm_mul_ps(
                    _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, _mm_set1_ps(0.2f)), folds), _mm_set1_ps(symmetry)),
                    _mm_set1_ps(0.25f));
                const __m128 wet = _mm_mul_ps(dsp::sinTurns4(turns), _mm_set1_ps(wetGain));
                _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(dryGain)), wet));
            }
#endif
            for (; i < n; ++i)
            {
                float folds = std::min(fold + foldIn[i] * 0.5f, 12.0f);
                if (folds < 1.0f)
                    folds = 1.0f;
                // sin(x * pi / 2) is a quarter turn per unit of x.
                const float wet = dsp::sinTurns(((in[i] * 0.2f) * folds + symmetry) * 0.25f) * wetGain;
                out[i] = in[i] * dryGain + wet;
            }
        }
    }
};

class Bitcrusher final : public Module
{
    enum Param
    {
        bitsParam,
        dividerParam,
        mixParam,
    };

public:
    ~Bitcrusher() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = dsp::channelsOf(inputs[0]);
        outputs[0].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        // Bits are not stepped: fractional depths give fractional level counts.
        const float levels = std::exp2(dsp::paramInRange(*this, bitsParam) - 1.0f);
        // Taken inside its range: a divider that is not a number would let the counter grow without bound.
        const float divider = dsp::paramInRange(*this, dividerParam);
        const float mix = dsp::paramInRange(*this, mixParam);
        const float dryGain = 1.0f - mix;

        for (int v = 0; v < voices; ++v)
        {
            const float* in = dsp::voiceSamples(inputs[0], v);
            float* out = outputs[0].samples[v];
            float counter = counters[v];
            float held = heldValues[v];
            for (int i = 0; i < n; ++i)
            {
                counter += 1.0f;
                if (counter >= divider)
                {
                    // The fraction carries over, so a divider of 2.5 holds for 3 and 2 samples in turn.
                    counter -= divider;
                    held = std::round(std::clamp(in[i] * 0.2f, -1.0f, 1.0f) * levels) / levels * 5.0f;
                }
                out[i] = in[i] * dryGain + held * mix;
            }
            counters[v] = counter;
            heldValues[v] = held;
        }
    }

private:
    float counters[maxVoices] = {};
    float heldValues[maxVoices] = {};
};

class RingModulator final : public Module
{
    enum Param
    {
        carrierParam,
        mixParam,
    };

public:
    ~RingModulator() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = std::max(dsp::channelsOf(inputs[0]), dsp::channelsOf(inputs[1]));
        outputs[0].channels = voices;
        const int n = std::clamp(context.numSamples, 0, maxChunk);

        // The carrier runs even while "b" is patched, so unplugging it continues the sine without a restart.
        const float phaseStep = dsp::paramInRange(*this, carrierParam) * context.sampleTime;
        float phases[maxChunk];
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
            const float* a = dsp::voiceSamples(inputs[0], v);
            const float* b = inputs[1] != nullptr ? dsp::voiceSamples(inputs[1], v) : carrier;
            float* out = outputs[0].samples[v];
            for (int i = 0; i < n; ++i)
                out[i] = a[i] * dryGain + b[i] * a[i] * productGain;
        }
    }

private:
    float phase = 0.0f;
    float carrier[maxChunk] = {};
};

ParamSpec mixKnob()
{
    return {.id = "mix", .name = "Mix", .min = 0.0f, .max = 1.0f, .defaultValue = 1.0f, .skewCentre = 0.0f,
            .unit = ParamUnit::percent, .style = ControlStyle::smallKnob,
            .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""};
}

PortSpec port(const char* id, const char* name, const char* help = "")
{
    return {.id = id, .name = name, .help = help, .light = -1};
}

} // namespace

void addDistortionKinds(std::vector<ModuleSpec>& specs)
{
    specs.push_back({
        .id = "drive", .name = "Verzerrer", .help = "Sättigung bis Fuzz, mit Klangfarbe und Pegel.",
        .category = Category::effects, .widthHp = 10, .columns = 2, .display = DisplayKind::none,
        .displayHeight = 0, .lightCount = 0,
        .paramSpecs = {
            {.id = "drive", .name = "Drive", .min = 0.0f, .max = 1.0f, .defaultValue = 0.4f, .skewCentre = 0.0f,
             .unit = ParamUnit::percent, .style = ControlStyle::largeKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            {.id = "type", .name = "Art", .min = 0.0f, .max = 3.0f, .defaultValue = 0.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::choice, .style = ControlStyle::choiceButton,
             .choices = {"Weich", "Hart", "Röhre", "Fuzz"}, .light = -1, .macro = -1, .stepped = true, .help = ""},
            {.id = "tone", .name = "Farbe", .min = 500.0f, .max = 18000.0f, .defaultValue = 7000.0f,
             .skewCentre = 3500.0f, .unit = ParamUnit::frequency, .style = ControlStyle::smallKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            mixKnob(),
            {.id = "level", .name = "Pegel", .min = -24.0f, .max = 6.0f, .defaultValue = -3.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::decibels, .style = ControlStyle::smallKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
        },
        .inputs = {port("in", "Eingang"), port("drive", "Drive", "10 V = voller Drive")},
        .outputs = {port("out", "Ausgang")},
        .factory = [] { return std::make_unique<Overdrive>(); },
    });

    specs.push_back({
        .id = "folder", .name = "Falter",
        .help = "Wavefolder: faltet die Welle zurück und erzeugt neue Obertöne, ideal mit Hüllkurve am "
                "Falten-Eingang.",
        .category = Category::effects, .widthHp = 8, .columns = 1, .display = DisplayKind::none,
        .displayHeight = 0, .lightCount = 0,
        .paramSpecs = {
            {.id = "fold", .name = "Falten", .min = 1.0f, .max = 12.0f, .defaultValue = 2.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::plain, .style = ControlStyle::smallKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            {.id = "symmetry", .name = "Symmetrie", .min = -1.0f, .max = 1.0f, .defaultValue = 0.0f,
             .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::smallKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            mixKnob(),
        },
        .inputs = {port("in", "Eingang"), port("fold", "Falten", "2 V = eine Faltstufe mehr")},
        .outputs = {port("out", "Ausgang")},
        .factory = [] { return std::make_unique<Wavefolder>(); },
    });

    specs.push_back({
        .id = "crush", .name = "Bitreduzierer", .help = "Weniger Bits und Abtastrate: Lo-Fi und Digitalkrach.",
        .category = Category::effects, .widthHp = 8, .columns = 1, .display = DisplayKind::none,
        .displayHeight = 0, .lightCount = 0,
        .paramSpecs = {
            {.id = "bits", .name = "Bits", .min = 1.0f, .max = 16.0f, .defaultValue = 8.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::plain, .style = ControlStyle::smallKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            {.id = "downsample", .name = "Teiler", .min = 1.0f, .max = 64.0f, .defaultValue = 4.0f,
             .skewCentre = 8.0f, .unit = ParamUnit::divider, .style = ControlStyle::smallKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            mixKnob(),
        },
        .inputs = {port("in", "Eingang")},
        .outputs = {port("out", "Ausgang")},
        .factory = [] { return std::make_unique<Bitcrusher>(); },
    });

    specs.push_back({
        .id = "ring", .name = "Ringmodulator",
        .help = "Multipliziert zwei Signale: Glocken und Metall. Ohne Träger-Kabel mit eingebautem Sinus.",
        .category = Category::effects, .widthHp = 8, .columns = 1, .display = DisplayKind::none,
        .displayHeight = 0, .lightCount = 0,
        .paramSpecs = {
            {.id = "freq", .name = "Träger", .min = 1.0f, .max = 5000.0f, .defaultValue = 220.0f,
             .skewCentre = 300.0f, .unit = ParamUnit::frequency, .style = ControlStyle::largeKnob,
             .choices = {}, .light = -1, .macro = -1, .stepped = false, .help = ""},
            mixKnob(),
        },
        .inputs = {port("a", "Eingang"), port("b", "Träger", "Frei: eingebauter Sinus")},
        .outputs = {port("out", "Ausgang")},
        .factory = [] { return std::make_unique<RingModulator>(); },
    });
}

} // namespace sg
