/*
 * Four small tool modules live here: a voltage-controlled amplifier, a dual scale-and-offset
 * section, a six-input CV mixer and a crossfader. addUtilityModules lists their specs together
 * with those of Mixer and Scope. Each process call pins the sample count to 0..maxChunk, fetches
 * every input through detachFromOwnOutputs with the module's outputs and a feedbackCopies array
 * holding one Signal per output, reads its knobs through paramInRange, and only then writes the
 * outputs. Output channel counts follow the inputs, and the VCA and the CV mixer also set a light
 * from the chunk's peak.
 */
#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "engine/registry.h"
#include "engine/spec_builder.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/self_feedback.h"
#include "modules/dsp/signal_io.h"
#include "modules/mixer.h"
#include "modules/scope.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

namespace sg
{

namespace
{

// ---------------------------------------------------------------------------------------------------------
// VCA

class Vca final : public Module
{
public:
    enum Param { levelParam, curveParam, numParams };
    enum Input { signalIn, cvIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("vca", "VCA", Category::tools, 7, 1);
        s.help("Spannungsgesteuerter Verstärker: macht aus dem Dauerton eines Oszillators eine Note. Ohne "
               "CV-Kabel öffnet er bei gedrückter Taste (pro Stimme), mit Hüllkurve am CV-Eingang folgt er ihr.");
        s.lights(1);
        s.param(levelParam, largeKnob("level", "Pegel").init(1.0f).unit(ParamUnit::percent));
        s.param(curveParam, choiceButton("curve", "Kennlinie").choices({"Linear", "Expo"}));
        s.input(signalIn, "in", "Eingang");
        s.input(cvIn, "cv", "CV", "0 bis 10 V, z. B. von einer Hüllkurve. Frei: öffnet bei gedrückter Taste", 0);
        s.output(signalOut, "out", "Ausgang");
        return s.build<Vca>();
    }

    ~Vca() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        // Every local buffer below holds maxChunk samples, so a negative or oversized count is
        // pinned into 0..maxChunk before any loop uses it.
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        const Signal* audio = dsp::detachFromOwnOutputs(inputs[signalIn], outputs, feedbackCopies);
        const Signal* cv = dsp::detachFromOwnOutputs(inputs[cvIn], outputs, feedbackCopies);
        const Signal* gateLevel = context.gateLevel;
        // chooseOpening has to run before amplify: in the loudest-gate case it fills gateLevelMax,
        // which amplify then copies for the single output voice.
        const Opening opening = chooseOpening(n, audio, cv, gateLevel);
        const float level = dsp::paramInRange(*this, levelParam);
        const bool expo = dsp::paramInRange(*this, curveParam) > 0.5f;
        outputs[signalOut].channels = opening.voices;
        float gains[maxChunk];
        // rampLevel still reads the last chunk's level from levelGain, which is why levelGain is
        // only overwritten after the ramp and the amplification.
        rampLevel(level, n, gains);
        const float brightest = amplify(opening, expo, n, audio, cv, gateLevel, gains);
        levelGain = level;
        // The count is checked first so setLight(0) is only called when a light exists.
        if (numLights > 0)
            setLight(0, brightest);
    }

private:
    // Without a CV cable the VCA opens with the played notes: per voice when the audio carries voices, else
    // with the loudest voice, so a one-voice drone still sounds while any key is held.
    enum class Control { cvInput, voiceGate, loudestGate };

    // Holds the chosen control source and the number of output voices that amplify loops over.
    struct Opening
    {
        Control control;
        int voices;
    };

    // What opens the VCA this chunk, and for how many voices; the loudest voice's gate level is gathered
    // here when that is what opens it.
    [[gnu::always_inline]] Opening chooseOpening(int n, const Signal* audio, const Signal* cv, const Signal* gateLevel)
    {
        if (cv != nullptr)
            return {Control::cvInput, std::max(dsp::channelsOf(cv), dsp::channelsOf(audio))};
        if (audio != nullptr && audio->channels > 1)
            return {Control::voiceGate, dsp::channelsOf(audio)};
        // A missing gate signal gives zero channels, so every gateLevelMax sample becomes 0 and
        // the VCA stays shut.
        const int gateChannels = gateLevel != nullptr ? std::clamp(gateLevel->channels, 0, maxVoices) : 0;
        for (int i = 0; i < n; ++i)
        {
            float loudest = 0.0f;
            for (int c = 0; c < gateChannels; ++c)
                loudest = c == 0 ? gateLevel->samples[c][i] : std::max(loudest, gateLevel->samples[c][i]);
            gateLevelMax[i] = loudest;
        }
        // Only one output voice is produced in this case, even when the gate signal has several
        // channels.
        return {Control::loudestGate, 1};
    }

    // The level ramp is the same for every voice, so its sums are taken once; a held level needs none.
    [[gnu::always_inline]] void rampLevel(float level, int n, float (&gains)[maxChunk]) const
    {
        // The ramp runs from the last chunk's level to the new one in n equal steps, e.g. 1.0 to
        // 0.5 over 64 samples gives a step of about -0.0078; zero samples give no step.
        const float step = n > 0 ? (level - levelGain) / static_cast<float>(n) : 0.0f;
        if (step == 0.0f)
            std::fill_n(gains, n, levelGain + step);
        else
        {
            float gain = levelGain;
            for (int i = 0; i < n; ++i)
            {
                // The step is added before storing, so the first sample already moves off the old
                // level and the last one lands on the new level.
                gain += step;
                gains[i] = gain;
            }
        }
    }

    // Voice by voice, each step over the whole chunk so that it vectorises. Gives the widest opening of the
    // chunk, for the light.
    [[gnu::always_inline]] float amplify(Opening opening, bool expo, int n, const Signal* audio, const Signal* cv,
                                         const Signal* gateLevel, const float (&gains)[maxChunk])
    {
        Signal& out = outputs[signalOut];
        // Starts at zero and, per sample, keeps the widest opening across all voices.
        float brightestAt[maxChunk] = {};
        for (int v = 0; v < opening.voices; ++v)
        {
            const float* in = dsp::voiceSamples(audio, v);
            float g[maxChunk];
            switch (opening.control)
            {
            case Control::cvInput:
            {
                const float* voiceCv = dsp::voiceSamples(cv, v);
                for (int i = 0; i < n; ++i)
                    g[i] = std::clamp(voiceCv[i] * 0.1f, 0.0f, 1.0f);
                break;
            }
            case Control::voiceGate:
                std::copy_n(dsp::voiceSamples(gateLevel, v), n, g);
                break;
            case Control::loudestGate:
                std::copy_n(gateLevelMax, n, g);
                break;
            }
            if (expo)
                for (int i = 0; i < n; ++i)
                    g[i] = g[i] * g[i] * g[i];
            for (int i = 0; i < n; ++i)
            {
                out.samples[v][i] = in[i] * g[i] * gains[i];
                // The light follows the opening before the level knob is applied, so turning the
                // level down does not dim it.
                brightestAt[i] = std::max(brightestAt[i], g[i]);
            }
        }
        float brightest = 0.0f;
        for (int i = 0; i < n; ++i)
            brightest = std::max(brightest, brightestAt[i]);
        return brightest;
    }

    // Starts at 1.0, the level knob's initial value, so a fresh module at its default setting does
    // not ramp in its first chunk.
    float levelGain = 1.0f;
    // Written by chooseOpening and read by amplify within the same chunk; it carries nothing
    // across chunks.
    float gateLevelMax[maxChunk] = {};
    // One slot for the single output, passed to detachFromOwnOutputs for both inputs.
    Signal feedbackCopies[1];
};

// ---------------------------------------------------------------------------------------------------------
// Attenuverter

class Attenuverter final : public Module
{
public:
    enum Param { scaleAParam, offsetAParam, scaleBParam, offsetBParam, numParams };
    enum Input { aIn, bIn, numInputs };
    enum Output { aOut, bOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("atten", "Abschwächer", Category::tools, 8, 2);
        s.help("Zweifach Abschwächen, Umkehren und Verschieben. Ohne Eingang eine feste Spannung.");
        s.param(scaleAParam, smallKnob("scale1", "Stärke A").range(-1.0f, 1.0f).init(1.0f).unit(ParamUnit::percent));
        s.param(offsetAParam, smallKnob("offset1", "Versatz A").range(-10.0f, 10.0f).unit(ParamUnit::volts));
        s.param(scaleBParam, smallKnob("scale2", "Stärke B").range(-1.0f, 1.0f).init(1.0f).unit(ParamUnit::percent));
        s.param(offsetBParam, smallKnob("offset2", "Versatz B").range(-10.0f, 10.0f).unit(ParamUnit::volts));
        s.input(aIn, "a", "Ein A");
        s.input(bIn, "b", "Ein B");
        s.output(aOut, "a", "Aus A");
        s.output(bOut, "b", "Aus B");
        return s.build<Attenuverter>();
    }

    ~Attenuverter() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        const Signal* a = dsp::detachFromOwnOutputs(inputs[aIn], outputs, feedbackCopies);
        const Signal* b = dsp::detachFromOwnOutputs(inputs[bIn], outputs, feedbackCopies);
        // The two sections share no state; each reads only its own input and its own pair of knobs
        // and writes only its own output.
        renderSection(a, dsp::paramInRange(*this, scaleAParam), dsp::paramInRange(*this, offsetAParam), outputs[aOut],
                      n);
        renderSection(b, dsp::paramInRange(*this, scaleBParam), dsp::paramInRange(*this, offsetBParam), outputs[bOut],
                      n);
    }

private:
    // A free input leaves the offset alone: a fixed voltage on one channel.
    static void renderSection(const Signal* input, float scale, float offset, Signal& out, int n)
    {
        if (input == nullptr)
        {
            // An unpatched input gives a single channel holding the offset, clamped to ±12 V like
            // the patched path.
            out.channels = 1;
            const float fixed = std::clamp(offset, -12.0f, 12.0f);
            for (int i = 0; i < n; ++i)
                out.samples[0][i] = fixed;
            return;
        }
        // The output takes the input's channel count, and each sample is scaled, shifted and
        // clamped, e.g. 5 V with scale -0.5 and offset 2 V gives -0.5 V.
        const int channels = dsp::channelsOf(input);
        out.channels = channels;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                out.samples[c][i] = std::clamp(input->samples[c][i] * scale + offset, -12.0f, 12.0f);
    }

    // One slot per output, shared by both inputs in detachFromOwnOutputs.
    Signal feedbackCopies[2];
};

// ---------------------------------------------------------------------------------------------------------
// CV mixer

class CvMixer final : public Module
{
public:
    static constexpr int numChannels = 6;
    // One level per input, in input order, then the offset.
    enum Param { levelParam, offsetParam = levelParam + numChannels, numParams };
    // Inputs 0 to 5 line up with the level knobs of the same index.
    enum Input { channelIn, numInputs = channelIn + numChannels };
    enum Output { sumOut, invertedOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("cvmix", "CV-Mischer", Category::tools, 12, 4);
        s.help("Addiert Steuerspannungen und Gleichspannung (DC-gekoppelt). Jeder Eingang hat einen "
               "Abschwächer von -100 % (umgepolt) bis +100 %, dazu ein Versatz. Einkanalige Signale wirken "
               "auf alle Stimmen, z. B. ein LFO als Vibrato zur polyphonen Tonhöhe.");
        s.lights(1);
        for (int k = 0; k < numChannels; ++k)
        {
            const std::string number = std::to_string(k + 1);
            s.param(levelParam + k, smallKnob("level" + number, "Ein " + number)
                                        .range(-1.0f, 1.0f)
                                        .init(1.0f)
                                        .unit(ParamUnit::percent)
                                        .help("Anteil von Eingang " + number + ", negativ = umgepolt"));
            s.input(channelIn + k, "in" + number, number);
        }
        s.param(offsetParam, smallKnob("offset", "Versatz")
                                 .range(-10.0f, 10.0f)
                                 .unit(ParamUnit::volts)
                                 .help("Feste Spannung, die zur Summe kommt")
                                 .light(0));
        s.output(sumOut, "sum", "Summe", "Summe aller Eingänge plus Versatz, begrenzt auf ±12 V");
        s.output(invertedOut, "inv", "Invers", "Die Summe umgepolt");
        return s.build<CvMixer>();
    }

    ~CvMixer() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        const Signal* in[numChannels] = {};
        float levels[numChannels] = {};
        // Starting at one voice means that with nothing patched both outputs still carry the
        // offset on one channel.
        int voices = 1;
        for (int k = 0; k < numChannels; ++k)
        {
            in[k] = dsp::detachFromOwnOutputs(inputs[static_cast<size_t>(channelIn + k)], outputs, feedbackCopies);
            levels[k] = dsp::paramInRange(*this, levelParam + k);
            voices = std::max(voices, dsp::channelsOf(in[k]));
        }
        const float offset = dsp::paramInRange(*this, offsetParam);
        outputs[sumOut].channels = voices;
        outputs[invertedOut].channels = voices;
        // Across all voices, the largest magnitude each sample reached; mixVoice raises it voice
        // by voice.
        float loudest[maxChunk] = {};
        for (int v = 0; v < voices; ++v)
            mixVoice(v, n, in, levels, offset, loudest);
        float largest = 0.0f;
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, loudest[i]);
        if (numLights > 0)
            setLight(0, n > 0 ? std::min(largest / 10.0f, 1.0f) : 0.0f);
    }

private:
    // One voice's sum: the patched inputs are added in order, eight samples at a time with their totals held
    // in registers; the last eight of a short chunk store only the chunk's own samples. Raises each sample of
    // `loudest` to the sum's size there.
    [[gnu::always_inline]] void mixVoice(int v, int n, const Signal* const (&in)[numChannels],
                                         const float (&levels)[numChannels], float offset, float (&loudest)[maxChunk])
    {
        // Blocks start at multiples of eight, so with maxChunk a multiple of eight the last
        // block's full eight-lane stores into loudest never pass its end.
        static_assert(maxChunk % 8 == 0);
        const float* x[numChannels];
        float weights[numChannels];
        int count = 0;
        // Unpatched inputs are dropped here, so the inner sum only walks the count patched ones,
        // still in input order.
        for (int k = 0; k < numChannels; ++k)
            if (in[k] != nullptr)
            {
                x[count] = dsp::voiceSamples(in[k], v);
                weights[count] = levels[k];
                ++count;
            }
        float* sums = outputs[sumOut].samples[v];
        float* inverted = outputs[invertedOut].samples[v];
        // Eight samples from i on; where the chunk ends among them, only its own are stored.
        const auto addEight = [&](int i, auto ending) {
            // Both four-lane halves start from the offset, so the offset is added once per sample
            // whatever the number of inputs.
            dsp::Quad low = dsp::splat(offset);
            dsp::Quad high = low;
            for (int k = 0; k < count; ++k)
            {
                low = low + dsp::loadQuad(x[k] + i) * weights[k];
                high = high + dsp::loadQuad(x[k] + i + 4) * weights[k];
            }
            for (const int at : {i, i + 4})
            {
                // Each half is clamped to ±12 V before storing, and the inverted output is the
                // negation of the clamped sum, so it also stays within ±12 V.
                const dsp::Quad sum = dsp::clampTo(at == i ? low : high, -12.0f, 12.0f);
                if constexpr (decltype(ending)::value)
                {
                    // For the upper half n - at may be zero or less, e.g. n = 20 ends with a block
                    // at 16 whose halves pass counts 4 and 0.
                    dsp::storeFirst(sums + at, sum, n - at);
                    dsp::storeFirst(inverted + at, -sum, n - at);
                }
                else
                {
                    dsp::storeQuad(sums + at, sum);
                    dsp::storeQuad(inverted + at, -sum);
                }
                // std::max(loudest, |sum|) is |sum| > loudest ? |sum| : loudest; lanes past the chunk are
                // never read.
                dsp::storeQuad(loudest + at, dsp::greater(dsp::magnitude(sum), dsp::loadQuad(loudest + at)));
            }
        };
        int i = 0;
        // Full blocks take the plain stores; only a leftover of one to seven samples takes the
        // guarded path, e.g. n = 20 runs blocks at 0 and 8 here and the block at 16 below.
        for (; i + 8 <= n; i += 8)
            addEight(i, std::false_type{});
        if (i < n)
            addEight(i, std::true_type{});
    }

    // One slot per output for detachFromOwnOutputs, shared by all six inputs.
    Signal feedbackCopies[2];
};

// ---------------------------------------------------------------------------------------------------------
// Crossfader

class Crossfader final : public Module
{
public:
    enum Param { fadeParam, depthParam, numParams };
    enum Input { aIn, bIn, cvIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("xfade", "Überblender", Category::tools, 8, 1);
        s.help("Blendet zwischen zwei Signalen über, von Hand oder per Steuerspannung.");
        s.param(fadeParam, largeKnob("fade", "Blende").init(0.5f).unit(ParamUnit::percent));
        s.param(depthParam, smallKnob("depth", "CV-Tiefe").range(-1.0f, 1.0f).init(1.0f).unit(ParamUnit::percent));
        s.input(aIn, "a", "A");
        s.input(bIn, "b", "B");
        s.input(cvIn, "cv", "Blende", "10 V = ganz B");
        s.output(signalOut, "out", "Ausgang");
        return s.build<Crossfader>();
    }

    ~Crossfader() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        const Signal* a = dsp::detachFromOwnOutputs(inputs[aIn], outputs, feedbackCopies);
        const Signal* b = dsp::detachFromOwnOutputs(inputs[bIn], outputs, feedbackCopies);
        const Signal* cv = dsp::detachFromOwnOutputs(inputs[cvIn], outputs, feedbackCopies);
        // The output has as many voices as the widest of A, B and the CV.
        const int voices = std::max({dsp::channelsOf(a), dsp::channelsOf(b), dsp::channelsOf(cv)});
        const float fade = dsp::paramInRange(*this, fadeParam);
        const float depth = dsp::paramInRange(*this, depthParam);

        Signal& out = outputs[signalOut];
        out.channels = voices;
        for (int v = 0; v < voices; ++v)
        {
            const float* voiceA = dsp::voiceSamples(a, v);
            const float* voiceB = dsp::voiceSamples(b, v);
            const float* voiceCv = dsp::voiceSamples(cv, v);
            for (int i = 0; i < n; ++i)
            {
                // 10 V at full depth sweeps the whole way from A to B.
                const float towardsB = std::clamp(voiceCv[i] * 0.1f * depth + fade, 0.0f, 1.0f);
                // A linear mix whose weights sum to 1, e.g. fade 0.25 with 5 V of CV at depth 1
                // gives towardsB 0.75; at depth -1 it gives -0.25, clamped to 0, so all A.
                out.samples[v][i] = voiceB[i] * towardsB + voiceA[i] * (1.0f - towardsB);
            }
        }
    }

private:
    // One slot for the single output, shared by the three inputs.
    Signal feedbackCopies[1];
};

} // namespace

// Appends the six tool specs in this fixed order; Mixer and Scope supply theirs from their own
// classes.
void addUtilityModules(std::vector<ModuleSpec>& specs)
{
    specs.push_back(Mixer::spec());
    specs.push_back(Vca::spec());
    specs.push_back(Attenuverter::spec());
    specs.push_back(CvMixer::spec());
    specs.push_back(Crossfader::spec());
    specs.push_back(Scope::spec());
}

} // namespace sg
