#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "engine/registry.h"
#include "engine/spec_builder.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <vector>

namespace sg
{

namespace
{

using dsp::channelsOf;
using dsp::voiceSamples;
using dsp::withDefault;

// The cutoff knob of both voltage-controlled filters; they share it so that patches and the panel treat
// them alike.
ParamBuilder cutoffKnob()
{
    return largeKnob("cutoff", "Cutoff")
        .range(20.0f, 20000.0f)
        .init(1200.0f)
        .skew(1000.0f)
        .unit(ParamUnit::frequency)
        .help("Grenzfrequenz");
}

using dsp::atLeast;
using dsp::atLeastKeepingNaN;
using dsp::atMost;
using dsp::atMostKeepingNaN;
using dsp::Block;
using dsp::blockLength;
using dsp::blockQuads;
using dsp::loadBlock;
using dsp::loadQuad;
using dsp::Quad;
using dsp::QuadInt;
using dsp::roundedToQuads;
using dsp::storeQuad;

// Voices side by side, four to a register: the recurrences below step one sample of every voice at once,
// since the voices are independent chains.
constexpr int voiceQuads = maxVoices / 4;
static_assert(maxVoices % 4 == 0 && maxChunk % blockLength == 0);

// The rows of the first `voices` voices turned into one quad per sample and group of four voices. The voices
// beyond run on silence (and so keep their filters' memories).
void toSampleMajor(const float (&rows)[maxVoices][maxChunk], int voices, Quad (&lanes)[maxChunk][voiceQuads],
                   int numSamples)
{
    dsp::voicesToSampleMajor(voices, lanes, numSamples, [&rows](int v) { return rows[v]; });
}

// And back into the rows of the first `voices` voices (whole groups of four: the rows beyond a signal's
// channel count are never read).
void toVoiceMajor(const Quad (&lanes)[maxChunk][voiceQuads], float (&rows)[maxVoices][maxChunk], int voices,
                  int numSamples)
{
    float* voiceRows[maxVoices];
    for (int v = 0; v < maxVoices; ++v)
        voiceRows[v] = rows[v];
    dsp::toVoiceMajor(lanes, voiceRows, voices, numSamples);
}

// A memory gone non-finite clears its whole filter; one decayed far below hearing becomes exact zero, so
// a silent filter does not crawl through subnormal numbers.
template <size_t N>
void settleMemories(float (&memories)[N])
{
    for (float m : memories)
        if (!std::isfinite(m))
        {
            std::fill(std::begin(memories), std::end(memories), 0.0f);
            return;
        }
    for (float& m : memories)
        dsp::settleState(m);
}

// A filter's memories of every voice, one row per memory, as quads for the chunk.
template <size_t N>
void loadMemories(const float (&from)[N][maxVoices], Quad (&to)[N][voiceQuads])
{
    for (size_t i = 0; i < N; ++i)
        for (int q = 0; q < voiceQuads; ++q)
            to[i][q] = loadQuad(&from[i][4 * q]);
}

// And each playing voice's memories as the chunk left them, settled and kept; voices not playing keep theirs.
template <size_t N>
void keepMemories(const Quad (&from)[N][voiceQuads], float (&to)[N][maxVoices], int voices)
{
    for (int v = 0; v < voices; ++v)
    {
        float memories[N];
        for (size_t i = 0; i < N; ++i)
            memories[i] = from[i][v / 4][v % 4];
        settleMemories(memories);
        for (size_t i = 0; i < N; ++i)
            to[i][v] = memories[i];
    }
}

// What vcf and ladder share: their knobs and inputs, so that patches and the panel treat them alike, and for
// each chunk reading them, counting voices and turning knob plus modulation into the prewarped integrator
// gain.
class CutoffFilter : public Module
{
public:
    enum Param { cutoffParam, resoParam, driveParam, cvDepthParam, keytrackParam, numParams };
    enum Input { audioIn, cutoffIn, resoIn, voctIn, numInputs };

protected:
    struct Control;

    // The chunk's controls, with every output set to their voice count.
    Control controlFor(const ProcessContext& context);
};

struct CutoffFilter::Control
{
    const Signal* audio = nullptr;
    const Signal* cutoffCv = nullptr;
    const Signal* resoCv = nullptr;
    const Signal* voct = nullptr; // null while key tracking is off: the played notes then have no say
    float cutoffHz = 0.0f;
    float reso = 0.0f;
    float drive = 0.0f;
    float cvDepth = 0.0f;
    float keytrack = 0.0f;
    float maxHz = 0.0f;
    float radiansPerHz = 0.0f;
    int voices = 1;
    int numSamples = 0;

    Control(const Module& module, const ProcessContext& context)
        : audio(module.inputs[audioIn]), cutoffCv(module.inputs[cutoffIn]), resoCv(module.inputs[resoIn]),
          cutoffHz(dsp::paramInRange(module, cutoffParam)), reso(dsp::paramInRange(module, resoParam)),
          drive(dsp::paramInRange(module, driveParam)), cvDepth(dsp::paramInRange(module, cvDepthParam)),
          keytrack(dsp::paramInRange(module, keytrackParam)), maxHz(0.48f * context.sampleRate),
          radiansPerHz(std::numbers::pi_v<float> / context.sampleRate)
    {
        voices = std::max({channelsOf(audio), channelsOf(cutoffCv), channelsOf(resoCv)});
        numSamples = std::clamp(context.numSamples, 0, maxChunk);
        if (keytrack > 0.0f)
        {
            voct = withDefault(module.inputs[voctIn], context.pitch);
            voices = std::max(voices, channelsOf(voct));
        }
    }

    // Octaves of modulation for one voice and sample; each cutoff volt is one octave at full depth.
    float octaves(const float* cv, const float* pitch, int sample) const
    {
        return cv[sample] * cvDepth + pitch[sample] * keytrack;
    }

    // Held above 8 Hz and below Nyquist, where the tangent would run away.
    float prewarpedGain(float modulationOctaves) const
    {
        float hz = cutoffHz * dsp::exp2Fast(modulationOctaves);
        hz = hz >= 8.0f ? hz : 8.0f; // NaN too
        hz = hz <= maxHz ? hz : maxHz;
        return dsp::tanBelowQuarterTurn(radiansPerHz * hz);
    }

    float resonance(const float* resoVolts, int sample) const { return reso + resoVolts[sample] * 0.1f; }

    // Whether a voice's cutoff, pitch and resonance inputs hold one value through the chunk, as they do
    // under a sustained envelope or a held note; its coefficients are then worked out once. Compared bit
    // for bit, so that the shortcut gives exactly what the full path would.
    bool steady(const float* cv, const float* pitch, const float* resoVolts) const
    {
        using dsp::QuadBits;
        const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
        const auto quadBits = [](const float* from) {
            QuadBits q;
            std::memcpy(&q, from, sizeof q);
            return q;
        };
        uint32_t differs = 0;
        int j = 1;
        for (; j < numSamples && j % 4 != 0; ++j)
            differs |= (bits(cv[j]) ^ bits(cv[0])) | (bits(pitch[j]) ^ bits(pitch[0])) |
                       (bits(resoVolts[j]) ^ bits(resoVolts[0]));
        if (differs != 0)
            return false; // an input moving under modulation usually shows in the first samples
        QuadBits quadDiffers{};
        for (; j + 4 <= numSamples; j += 4)
            quadDiffers |= (quadBits(cv + j) ^ bits(cv[0])) | (quadBits(pitch + j) ^ bits(pitch[0])) |
                           (quadBits(resoVolts + j) ^ bits(resoVolts[0]));
        for (; j < numSamples; ++j)
            differs |= (bits(cv[j]) ^ bits(cv[0])) | (bits(pitch[j]) ^ bits(pitch[0])) |
                       (bits(resoVolts[j]) ^ bits(resoVolts[0]));
        differs |= quadDiffers[0] | quadDiffers[1] | quadDiffers[2] | quadDiffers[3];
        return differs == 0;
    }

    // One voice's prewarped gain for every sample of the chunk (in whole quads), worked out once and
    // repeated while its inputs hold.
    void prewarpedGains(int voice, float (&gains)[maxChunk]) const
    {
        const float* cv = voiceSamples(cutoffCv, voice);
        const float* pitch = voiceSamples(voct, voice);
        if (steady(cv, pitch, voiceSamples(resoCv, voice)))
        {
            const float gain = prewarpedGain(octaves(cv, pitch, 0));
            for (int j = 0; j < roundedToQuads(numSamples); ++j)
                gains[j] = gain;
            return;
        }
        // prewarpedGain for a block of samples at a time (the rows are maxChunk long, a whole number of
        // blocks, so no block reads past them).
        for (int j = 0; j < numSamples; j += blockLength)
        {
            Block cvVolts;
            Block pitchVolts;
            loadBlock(cvVolts, cv + j);
            loadBlock(pitchVolts, pitch + j);
            Block gain;
            for (int i = 0; i < blockQuads; ++i)
                gain[i] = cvVolts[i] * cvDepth + pitchVolts[i] * keytrack;
            dsp::exp2Fast(gain);
            for (int i = 0; i < blockQuads; ++i)
                gain[i] = radiansPerHz * atMost(atLeast(cutoffHz * gain[i], 8.0f), maxHz);
            dsp::tanBelowQuarterTurn(gain);
            std::memcpy(gains + j, &gain, sizeof gain);
        }
    }

    Quad resonances(const float* resoVolts, int sample) const { return reso + loadQuad(resoVolts + sample) * 0.1f; }
};

CutoffFilter::Control CutoffFilter::controlFor(const ProcessContext& context)
{
    Control control(*this, context);
    for (Signal& output : outputs)
        output.channels = control.voices;
    return control;
}

class StateVariableFilter final : public CutoffFilter
{
public:
    enum Output { lowpassOut, bandpassOut, highpassOut, notchOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("vcf", "Filter", Category::filters, 12, 3);
        s.help("Multimode-Filter (12 dB) mit Tiefpass, Bandpass, Hochpass und Kerbfilter gleichzeitig.");
        s.param(cutoffParam, cutoffKnob());
        s.param(resoParam, largeKnob("reso", "Resonanz")
                               .init(0.3f)
                               .unit(ParamUnit::percent)
                               .help("Betonung um die Grenzfrequenz, oben bis zur Selbstoszillation"));
        s.param(driveParam, largeKnob("drive", "Drive").unit(ParamUnit::percent).help("Sättigung vor dem Filter"));
        s.param(cvDepthParam, smallKnob("cvdepth", "CV-Tiefe")
                                  .range(-1.0f, 1.0f)
                                  .init(0.5f)
                                  .unit(ParamUnit::percent)
                                  .help("Wie stark der Cutoff-Eingang wirkt (1 V/Okt bei 100 %)"));
        s.param(keytrackParam,
                smallKnob("keytrack", "Tastatur").unit(ParamUnit::percent).help("Cutoff folgt der gespielten Note"));
        s.input(audioIn, "in", "Eingang");
        s.input(cutoffIn, "cutoff", "Cutoff", "Cutoff-Modulation, z. B. von Hüllkurve oder LFO");
        s.input(resoIn, "reso", "Reso", "Resonanz-Modulation (10 V = 100 %)");
        s.input(voctIn, "voct", "V/Okt", "Für die Tastaturverfolgung. Frei: Klaviatur");
        s.output(lowpassOut, "lp", "Tiefpass");
        s.output(bandpassOut, "bp", "Bandpass");
        s.output(highpassOut, "hp", "Hochpass");
        s.output(notchOut, "notch", "Kerbe");
        return s.build<StateVariableFilter>();
    }

    ~StateVariableFilter() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Control control = controlFor(context);
        Rows rows;
        tuneAndDrive(control, rows);
        runFilters(control.voices, control.numSamples, rows);
        writeOutputs(control.voices, control.numSamples, rows);
    }

private:
    // The chunk voice by voice: each sample's integrator gain, normalising coefficient, damping and driven
    // input, and then the filters' low- and band-pass.
    struct Rows
    {
        alignas(16) float gains[maxVoices][maxChunk];
        alignas(16) float a1[maxVoices][maxChunk];
        alignas(16) float k[maxVoices][maxChunk];
        alignas(16) float x[maxVoices][maxChunk];
        alignas(16) float lows[maxVoices][maxChunk];
        alignas(16) float bands[maxVoices][maxChunk];
    };

    // Coefficients and the driven input for the whole chunk first, voice by voice.
    [[gnu::always_inline]] static void tuneAndDrive(const Control& control, Rows& rows)
    {
        const float driveGain = 9.0f * control.drive + 1.0f;
        const float driveNormaliser = dsp::tanhFast(driveGain);
        const bool saturates = driveGain > 1.01f;
        const int quadSamples = roundedToQuads(control.numSamples);
        for (int v = 0; v < control.voices; ++v)
        {
            control.prewarpedGains(v, rows.gains[v]);
            const float* resoVolts = voiceSamples(control.resoCv, v);
            const float* in = voiceSamples(control.audio, v);
            for (int j = 0; j < quadSamples; j += 4)
            {
                const Quad g = loadQuad(rows.gains[v] + j);
                const Quad resonance = control.resonances(resoVolts, j);
                // Below zero the clamp gives exactly 2; at the top 2 - 1.97 is not quite 0.03 in float.
                const Quad damping =
                    resonance >= 1.0f ? Quad{} + 0.03f : 2.0f - 1.97f * atLeastKeepingNaN(resonance, 0.0f);
                storeQuad(rows.k[v] + j, damping);
                storeQuad(rows.a1[v] + j, 1.0f / (1.0f + g * (g + damping)));
                storeQuad(rows.x[v] + j, loadQuad(in + j) * 0.2f);
            }
            if (saturates)
                for (int j = 0; j < quadSamples; ++j)
                    rows.x[v][j] = dsp::tanhFast(rows.x[v][j] * driveGain) / driveNormaliser;
        }
    }

    // Then the filters, whose integrators carry from sample to sample, one sample of every voice at once.
    // Voices not playing run on silence with zero gains, and keep their memories.
    [[gnu::always_inline]] void runFilters(int voices, int numSamples, Rows& rows)
    {
        alignas(16) Quad gs[maxChunk][voiceQuads];
        alignas(16) Quad a1s[maxChunk][voiceQuads];
        alignas(16) Quad xs[maxChunk][voiceQuads];
        toSampleMajor(rows.gains, voices, gs, numSamples);
        toSampleMajor(rows.a1, voices, a1s, numSamples);
        toSampleMajor(rows.x, voices, xs, numSamples);
        Quad ic[2][voiceQuads];
        loadMemories(integrators, ic);
        Quad(&ic1)[voiceQuads] = ic[0];
        Quad(&ic2)[voiceQuads] = ic[1];
        alignas(16) Quad lowLanes[maxChunk][voiceQuads];
        alignas(16) Quad bandLanes[maxChunk][voiceQuads];
        for (int j = 0; j < numSamples; ++j)
            for (int q = 0; q < voiceQuads; ++q)
            {
                const Quad a2 = gs[j][q] * a1s[j][q];
                const Quad a3 = gs[j][q] * a2;
                const Quad d = xs[j][q] - ic2[q];
                const Quad band = a1s[j][q] * ic1[q] + a2 * d;
                const Quad low = ic2[q] + a2 * ic1[q] + a3 * d;
                ic1[q] = 2.0f * band - ic1[q];
                ic2[q] = 2.0f * low - ic2[q];
                lowLanes[j][q] = low;
                bandLanes[j][q] = band;
            }
        toVoiceMajor(lowLanes, rows.lows, voices, numSamples);
        toVoiceMajor(bandLanes, rows.bands, voices, numSamples);
        keepMemories(ic, integrators, voices);
    }

    // The outputs some cable hears, voice by voice.
    [[gnu::always_inline]] void writeOutputs(int voices, int numSamples, const Rows& rows)
    {
        const bool highUsed = outputUsed(highpassOut) || outputUsed(notchOut);
        for (int v = 0; v < voices; ++v)
        {
            const float* lows = rows.lows[v];
            const float* bands = rows.bands[v];
            float highs[maxChunk];
            if (highUsed)
                for (int j = 0; j < numSamples; ++j)
                    highs[j] = rows.x[v][j] - rows.k[v][j] * bands[j] - lows[j];
            if (outputUsed(lowpassOut))
                for (int j = 0; j < numSamples; ++j)
                    outputs[lowpassOut].samples[v][j] = lows[j] * 5.0f;
            if (outputUsed(bandpassOut))
                for (int j = 0; j < numSamples; ++j)
                    outputs[bandpassOut].samples[v][j] = bands[j] * 5.0f;
            if (outputUsed(highpassOut))
                for (int j = 0; j < numSamples; ++j)
                    outputs[highpassOut].samples[v][j] = highs[j] * 5.0f;
            if (outputUsed(notchOut))
                for (int j = 0; j < numSamples; ++j)
                    outputs[notchOut].samples[v][j] = (lows[j] + highs[j]) * 5.0f;
        }
    }

    float integrators[2][maxVoices] = {}; // ic1eq, ic2eq of the trapezoidal integrators, for every voice
};

class LadderFilter final : public CutoffFilter
{
public:
    enum Output { lowpass24Out, lowpass12Out, bandpassOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("ladder", "Leiterfilter", Category::filters, 12, 3);
        s.help("Klassisches 24-dB-Leiterfilter mit warmer Sättigung.");
        s.param(cutoffParam, cutoffKnob());
        s.param(resoParam, largeKnob("reso", "Resonanz").init(0.35f).unit(ParamUnit::percent));
        s.param(driveParam, largeKnob("drive", "Drive").init(0.2f).unit(ParamUnit::percent));
        s.param(cvDepthParam, smallKnob("cvdepth", "CV-Tiefe").range(-1.0f, 1.0f).init(0.5f).unit(ParamUnit::percent));
        s.param(keytrackParam, smallKnob("keytrack", "Tastatur").unit(ParamUnit::percent));
        s.input(audioIn, "in", "Eingang");
        s.input(cutoffIn, "cutoff", "Cutoff");
        s.input(resoIn, "reso", "Reso");
        s.input(voctIn, "voct", "V/Okt", "Frei: Klaviatur");
        s.output(lowpass24Out, "lp24", "TP 24");
        s.output(lowpass12Out, "lp12", "TP 12");
        s.output(bandpassOut, "bp", "Bandpass");
        return s.build<LadderFilter>();
    }

    ~LadderFilter() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Control control = controlFor(context);
        Lanes lanes;
        gatherLanes(control, lanes);
        Taps taps;
        runLadders(control, lanes, taps);
        // Only the outputs some cable hears are turned back to voice-major.
        const Quad(*const tapOf[numOutputs])[maxChunk][voiceQuads] = {&taps.lowpass24, &taps.lowpass12, &taps.bandpass};
        for (int o = 0; o < numOutputs; ++o)
            if (outputUsed(o))
                toVoiceMajor(*tapOf[o], outputs[o].samples, control.voices, control.numSamples);
    }

private:
    // One sample of every voice to a quad: the integrator gains, the resonance volts and the input.
    struct Lanes
    {
        alignas(16) Quad gains[maxChunk][voiceQuads];
        alignas(16) Quad resoVolts[maxChunk][voiceQuads];
        alignas(16) Quad ins[maxChunk][voiceQuads];
    };

    // And what the ladders give, the same way.
    struct Taps
    {
        alignas(16) Quad lowpass24[maxChunk][voiceQuads];
        alignas(16) Quad lowpass12[maxChunk][voiceQuads];
        alignas(16) Quad bandpass[maxChunk][voiceQuads];
    };

    // The gains for the whole chunk first, voice by voice; then gains, resonance and input turned
    // sample-major, so that the ladders find one sample of every voice side by side. Voices not playing run
    // on silence and keep their memories.
    [[gnu::always_inline]] static void gatherLanes(const Control& control, Lanes& lanes)
    {
        const int voices = control.voices;
        const int numSamples = control.numSamples;
        alignas(16) float gains[maxVoices][maxChunk];
        for (int v = 0; v < voices; ++v)
            control.prewarpedGains(v, gains[v]);
        toSampleMajor(gains, voices, lanes.gains, numSamples);
        dsp::voicesToSampleMajor(voices, lanes.resoVolts, numSamples,
                                 [&](int v) { return voiceSamples(control.resoCv, v); });
        dsp::voicesToSampleMajor(voices, lanes.ins, numSamples, [&](int v) { return voiceSamples(control.audio, v); });
    }

    // The ladders, sample by sample. Each sample waits on the last through the saturating feedback, so the
    // coefficient work done alongside comes almost free.
    [[gnu::always_inline]] void runLadders(const Control& control, const Lanes& lanes, Taps& taps)
    {
        const float inputGain = 0.2f * (6.0f * control.drive + 1.0f);
        const float outputGain = 5.0f / (6.0f * control.drive + 1.0f);
        Quad s[4][voiceQuads];
        loadMemories(stages, s);
        Quad(&s0)[voiceQuads] = s[0];
        Quad(&s1)[voiceQuads] = s[1];
        Quad(&s2)[voiceQuads] = s[2];
        Quad(&s3)[voiceQuads] = s[3];
        for (int j = 0; j < control.numSamples; ++j)
            for (int q = 0; q < voiceQuads; ++q)
            {
                const Quad g = lanes.gains[j][q];
                const Quad G = g / (1.0f + g);
                const Quad resonance = control.reso + lanes.resoVolts[j][q] * 0.1f;
                const Quad k = 4.08f * atMostKeepingNaN(atLeastKeepingNaN(resonance, 0.0f), 1.0f);
                const Quad G4 = G * G * G * G;
                const Quad scale = 1.0f / (1.0f + k * G4);
                // The input is lifted with the feedback so that resonance does not thin out the bass as much.
                const Quad X = (1.0f + 0.5f * k) * (lanes.ins[j][q] * inputGain);
                // The weights of the four memories in the last stage's output.
                const Quad w4 = 1.0f - G;
                const Quad w3 = G * w4;
                const Quad w2 = G * w3;
                const Quad w1 = G * w2;
                const Quad S = w1 * s0[q] + w2 * s1[q] + w3 * s2[q] + w4 * s3[q];
                const Quad y = (G4 * X + S) * scale;
                const Quad in0 = dsp::tanhFast(X - k * y);
                const Quad e0 = (in0 - s0[q]) * G;
                const Quad out0 = s0[q] + e0;
                s0[q] = out0 + e0;
                const Quad e1 = (out0 - s1[q]) * G;
                const Quad out1 = s1[q] + e1;
                s1[q] = out1 + e1;
                const Quad e2 = (out1 - s2[q]) * G;
                const Quad out2 = s2[q] + e2;
                s2[q] = out2 + e2;
                const Quad e3 = (out2 - s3[q]) * G;
                const Quad out3 = s3[q] + e3;
                s3[q] = out3 + e3;
                taps.lowpass24[j][q] = out3 * outputGain;
                taps.lowpass12[j][q] = out1 * outputGain;
                taps.bandpass[j][q] = 2.0f * (out0 - out1) * outputGain;
            }
        keepMemories(s, stages, control.voices);
    }

    alignas(16) float stages[4][maxVoices] = {}; // the four one-pole memories of every voice
};

class CombFilter final : public Module
{
public:
    enum Param { tuneParam, feedbackParam, dampParam, mixParam, fineParam, numParams };
    enum Input { audioIn, voctIn, numInputs };
    enum Output { audioOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("comb", "Kammfilter", Category::filters, 9, 2);
        s.help("Gestimmte Rückkopplung: metallische Resonanzen, die der gespielten Note folgen.");
        s.param(tuneParam, largeKnob("tune", "Stimmung").range(-24.0f, 24.0f).unit(ParamUnit::semitones).stepped());
        s.param(feedbackParam,
                largeKnob("feedback", "Rückkopplung").range(-0.98f, 0.98f).init(0.85f).unit(ParamUnit::percent));
        s.param(dampParam, largeKnob("damp", "Dämpfung").init(0.3f).unit(ParamUnit::percent));
        s.param(mixParam, largeKnob("mix", "Mix").init(0.6f).unit(ParamUnit::percent));
        s.param(fineParam,
                smallKnob("fine", "Fein").range(-100.0f, 100.0f).unit(ParamUnit::cents).help("Feinstimmung in Cent"));
        s.input(audioIn, "in", "Eingang");
        s.input(voctIn, "voct", "V/Okt", "Frei: Klaviatur");
        s.output(audioOut, "out", "Ausgang");
        return s.build<CombFilter>();
    }

    ~CombFilter() override = default;

    void prepare(float newSampleRate) override
    {
        Module::prepare(newSampleRate);
        // Long enough for the lowest tuning, 20 Hz, and a power of two, so that positions wrap with a mask.
        const int minLength = dsp::clampToInt(newSampleRate / 15.0f, 0, 1 << 24) + 4;
        int32_t length = 1;
        while (length < minLength)
            length *= 2;
        mask = length - 1;
        // One row per sample holding every voice, and one more where voices not playing write.
        history.assign(static_cast<size_t>(length + 1) * maxVoices, 0.0f);
        std::fill(std::begin(writeAt), std::end(writeAt), 0);
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* audio = inputs[audioIn];
        const Signal* voct = withDefault(inputs[voctIn], context.pitch);
        const int voices = std::max(channelsOf(audio), channelsOf(voct));
        outputs[audioOut].channels = voices;
        const int numSamples = std::min(context.numSamples, maxChunk);
        if (numSamples <= 0 || history.empty())
            return;

        const Knobs knobs = readKnobs(context);
        alignas(16) float delays[maxVoices][maxChunk];
        followPitch(voct, voices, numSamples, knobs, delays);
        Reads reads;
        planReads(delays, audio, voices, numSamples, knobs, reads);
        Loops loops = gatherLoops(voices);
        alignas(16) Quad outLanes[maxChunk][voiceQuads];
        ringLoops(reads, knobs, numSamples, loops, outLanes);
        toVoiceMajor(outLanes, outputs[audioOut].samples, voices, numSamples);
        keepLoops(loops, voices);
    }

private:
    struct Knobs
    {
        float tuneOctaves;
        float feedback;
        float dampCoefficient;
        float dry;
        float wet;
        float sampleRate;
        float maxHz;
    };

    // One sample of every voice to a quad, ahead of the loops: DelayLine::read for delays already within
    // the line, lane by lane (how far back each read starts and how far it goes towards the next newer
    // sample), and the input's share at the output and into the loop.
    struct Reads
    {
        alignas(16) QuadInt backs[maxChunk][voiceQuads];
        alignas(16) Quad towards[maxChunk][voiceQuads];
        alignas(16) Quad dry[maxChunk][voiceQuads];
        alignas(16) Quad fed[maxChunk][voiceQuads];
    };

    // The voices' places in their lines and their damping memories, four voices to a register.
    struct Loops
    {
        QuadInt lane[voiceQuads];
        QuadInt playing[voiceQuads];
        QuadInt position[voiceQuads];
        Quad damped[voiceQuads];
    };

    [[gnu::always_inline]] Knobs readKnobs(const ProcessContext& context) const
    {
        const float mix = dsp::paramInRange(*this, mixParam);
        return {
            .tuneOctaves = dsp::paramInRange(*this, fineParam) / 1200.0f + dsp::paramInRange(*this, tuneParam) / 12.0f,
            .feedback = dsp::paramInRange(*this, feedbackParam),
            .dampCoefficient = 1.0f - 0.95f * dsp::paramInRange(*this, dampParam),
            .dry = 1.0f - mix,
            .wet = 5.0f * mix,
            .sampleRate = context.sampleRate,
            .maxHz = 0.3f * context.sampleRate,
        };
    }

    // The delay each of a block of pitches asks for, in place.
    [[gnu::always_inline]] static void delaysOfPitches(Block& pitchVolts, const Knobs& knobs, float longest)
    {
        for (Quad& octaves : pitchVolts)
            octaves = knobs.tuneOctaves + octaves;
        for (Quad& volts : pitchVolts)
            volts = dsp::exp2Close(volts);
        for (Quad& delay : pitchVolts)
        {
            Quad hz = dsp::middleCHz * delay;
            hz = atMostKeepingNaN(atLeastKeepingNaN(hz, 20.0f), knobs.maxHz);
            // Also catches a pitch that is not a number: the delay is then one sample.
            delay = atLeast(atMostKeepingNaN(knobs.sampleRate / hz, longest), 1.0f);
        }
    }

    // The delay each sample asks for, voice by voice, a block of samples at a time; worked out once while
    // the pitch holds.
    [[gnu::always_inline]] void followPitch(const Signal* voct, int voices, int numSamples, const Knobs& knobs,
                                            float (&delays)[maxVoices][maxChunk]) const
    {
        const int quadSamples = roundedToQuads(numSamples);
        for (int v = 0; v < voices; ++v)
        {
            const float longest = static_cast<float>(mask - 1);
            const float* pitch = voiceSamples(voct, v);
            if (std::all_of(pitch + 1, pitch + numSamples, [&](float p) { return p == pitch[0]; }))
            {
                Block held = {Quad{} + pitch[0]};
                delaysOfPitches(held, knobs, longest);
                std::fill(delays[v], delays[v] + quadSamples, held[0][0]);
            }
            else
                for (int j = 0; j < numSamples; j += blockLength)
                {
                    Block block;
                    loadBlock(block, pitch + j);
                    delaysOfPitches(block, knobs, longest);
                    std::memcpy(delays[v] + j, &block, sizeof block);
                }
        }
    }

    [[gnu::always_inline]] static void planReads(const float (&delays)[maxVoices][maxChunk], const Signal* audio,
                                                 int voices, int numSamples, const Knobs& knobs, Reads& reads)
    {
        alignas(16) Quad delayLanes[maxChunk][voiceQuads];
        toSampleMajor(delays, voices, delayLanes, numSamples);
        dsp::voicesToSampleMajor(voices, reads.fed, numSamples, [audio](int v) { return voiceSamples(audio, v); });
        for (int j = 0; j < numSamples; ++j)
            for (int q = 0; q < voiceQuads; ++q)
            {
                reads.backs[j][q] = dsp::splitDelay(delayLanes[j][q], reads.towards[j][q]);
                reads.dry[j][q] = reads.fed[j][q] * knobs.dry;
                reads.fed[j][q] *= 0.2f;
            }
    }

    // The voices not playing neither move nor overwrite their lines, which keep their contents and place for
    // when they come back.
    [[gnu::always_inline]] Loops gatherLoops(int voices) const
    {
        Loops loops;
        for (int q = 0; q < voiceQuads; ++q)
        {
            loops.lane[q] = QuadInt{0, 1, 2, 3} + 4 * q;
            loops.playing[q] = loops.lane[q] < voices; // true is -1
            std::memcpy(&loops.position[q], &writeAt[4 * q], sizeof loops.position[q]);
            loops.damped[q] = loadQuad(&dampState[4 * q]);
        }
        return loops;
    }

    // The loops, one sample of every voice at once: read, damp, saturate and write back.
    [[gnu::always_inline]] void ringLoops(const Reads& reads, const Knobs& knobs, int numSamples, Loops& loops,
                                          Quad (&outLanes)[maxChunk][voiceQuads])
    {
        float* const rows = history.data();
        const QuadInt scratchRow = QuadInt{} + (mask + 1) * maxVoices;
        for (int j = 0; j < numSamples; ++j)
            for (int q = 0; q < voiceQuads; ++q)
            {
                const Quad t = reads.towards[j][q];
                const QuadInt index = (loops.position[q] - reads.backs[j][q]) & mask;
                const QuadInt beforeAt = index * maxVoices + loops.lane[q];
                const QuadInt afterAt = ((index + 1) & mask) * maxVoices + loops.lane[q];
                const Quad before = {rows[beforeAt[0]], rows[beforeAt[1]], rows[beforeAt[2]], rows[beforeAt[3]]};
                const Quad after = {rows[afterAt[0]], rows[afterAt[1]], rows[afterAt[2]], rows[afterAt[3]]};
                const Quad delayed = dsp::interpolateTowards(before, after, t);

                loops.damped[q] += (delayed - loops.damped[q]) * knobs.dampCoefficient;
                const Quad fed = dsp::tanhShort((reads.fed[j][q] + loops.damped[q] * knobs.feedback) * 0.8f) * 1.25f;
                // A NaN at the input must not circulate in the loop forever; what decays below 1e-15
                // (dsp::flushTiny) is stored as zero.
                const Quad size = reinterpret_cast<Quad>(reinterpret_cast<QuadInt>(fed) & 0x7fffffff);
                const Quad stored = size >= 1e-15f && size <= std::numeric_limits<float>::max() ? fed : Quad{};
                const QuadInt storeAt = (loops.playing[q] ? loops.position[q] * maxVoices : scratchRow) + loops.lane[q];
                for (int i = 0; i < 4; ++i)
                    rows[storeAt[i]] = stored[i];
                loops.position[q] = (loops.position[q] - loops.playing[q]) & mask;
                outLanes[j][q] = reads.dry[j][q] + delayed * knobs.wet;
            }
    }

    [[gnu::always_inline]] void keepLoops(const Loops& loops, int voices)
    {
        for (int v = 0; v < voices; ++v)
        {
            writeAt[v] = loops.position[v / 4][v % 4];
            dampState[v] = loops.damped[v / 4][v % 4];
            dsp::settleState(dampState[v]);
        }
    }

    std::vector<float> history; // the voices' delay lines side by side: sample-major rows of maxVoices
    int32_t mask = 0;
    alignas(16) int32_t writeAt[maxVoices] = {};
    alignas(16) float dampState[maxVoices] = {};
};

class Equalizer final : public Module
{
public:
    enum Param { lowParam, highParam, midParam, midFrequencyParam, numParams };
    enum Input { audioIn, numInputs };
    enum Output { audioOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("eq", "Equalizer", Category::filters, 9, 2);
        s.help("Dreiband-Klangregelung mit verschiebbaren Mitten.");
        s.param(lowParam, largeKnob("low", "Tiefen").range(-15.0f, 15.0f).unit(ParamUnit::decibels));
        s.param(highParam, largeKnob("high", "Höhen").range(-15.0f, 15.0f).unit(ParamUnit::decibels));
        s.param(midParam, largeKnob("mid", "Mitten").range(-15.0f, 15.0f).unit(ParamUnit::decibels));
        s.param(midFrequencyParam, largeKnob("midfreq", "Frequenz")
                                       .range(150.0f, 8000.0f)
                                       .init(1000.0f)
                                       .skew(1000.0f)
                                       .unit(ParamUnit::frequency));
        s.input(audioIn, "in", "Eingang");
        s.output(audioOut, "out", "Ausgang");
        return s.build<Equalizer>();
    }

    ~Equalizer() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* audio = inputs[audioIn];
        const int voices = channelsOf(audio);
        outputs[audioOut].channels = voices;

        const float low = dsp::paramInRange(*this, lowParam);
        const float high = dsp::paramInRange(*this, highParam);
        const float mid = dsp::paramInRange(*this, midParam);
        const float midHz = dsp::paramInRange(*this, midFrequencyParam);
        const float values[4] = {low, mid, midHz, high};
        bool moved = context.sampleRate != cachedRate;
        for (int i = 0; i < 4; ++i)
            moved = moved || std::abs(values[i] - cachedValues[i]) > 1e-6f;
        if (moved)
        {
            std::copy(std::begin(values), std::end(values), std::begin(cachedValues));
            cachedRate = context.sampleRate;
            computeCoefficients(low, mid, midHz, high, context.sampleRate);
        }

        const int numSamples = std::clamp(context.numSamples, 0, maxChunk);
        alignas(16) Quad lanes[maxChunk][voiceQuads];
        dsp::voicesToSampleMajor(voices, lanes, numSamples, [audio](int v) { return voiceSamples(audio, v); });

        Quad z[3][2][voiceQuads];
        for (int b = 0; b < 3; ++b)
            loadMemories(memories[b], z[b]);
        for (int j = 0; j < numSamples; ++j)
            for (int q = 0; q < voiceQuads; ++q)
            {
                Quad x = lanes[j][q];
                for (int b = 0; b < 3; ++b)
                {
                    const Biquad& c = sections[b];
                    const Quad y = c.b0 * x + z[b][0][q];
                    // Separate products keep the compiler from fusing them, which would leave a rounding
                    // residue in the memories and spoil the exact pass-through at 0 dB.
                    const Quad forward1 = c.b1 * x;
                    const Quad back1 = c.a1 * y;
                    z[b][0][q] = forward1 - back1 + z[b][1][q];
                    const Quad forward2 = c.b2 * x;
                    const Quad back2 = c.a2 * y;
                    z[b][1][q] = forward2 - back2;
                    x = y;
                }
                lanes[j][q] = x;
            }
        toVoiceMajor(lanes, outputs[audioOut].samples, voices, numSamples);

        // Voices not playing keep their memories for when they come back.
        for (int v = 0; v < voices; ++v)
            for (int b = 0; b < 3; ++b)
            {
                float pair[2] = {z[b][0][v / 4][v % 4], z[b][1][v / 4][v % 4]};
                settleMemories(pair);
                memories[b][0][v] = pair[0];
                memories[b][1][v] = pair[1];
            }
    }

private:
    struct Biquad
    {
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
    };

    static Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
                static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
    }

    void computeCoefficients(float lowDb, float midDb, float midHz, float highDb, float rate)
    {
        // Corner frequencies stay below Nyquist: beyond it a cut could drive a0 through zero.
        const double nyquistGuard = 0.45 * rate;
        const auto radians = [&](double hz) { return 2.0 * std::numbers::pi * std::min(hz, nyquistGuard) / rate; };

        {
            const double A = std::pow(10.0, lowDb / 40.0);
            const double w0 = radians(150.0);
            const double cosW = std::cos(w0);
            const double twoSqrtAAlpha = 2.0 * std::sqrt(A) * std::sin(w0) / 2.0 * std::numbers::sqrt2;
            sections[0] = normalised(
                A * ((A + 1.0) - (A - 1.0) * cosW + twoSqrtAAlpha), 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW),
                A * ((A + 1.0) - (A - 1.0) * cosW - twoSqrtAAlpha), (A + 1.0) + (A - 1.0) * cosW + twoSqrtAAlpha,
                -2.0 * ((A - 1.0) + (A + 1.0) * cosW), (A + 1.0) + (A - 1.0) * cosW - twoSqrtAAlpha);
        }
        {
            const double A = std::pow(10.0, midDb / 40.0);
            const double w0 = radians(midHz);
            const double cosW = std::cos(w0);
            const double alpha = std::sin(w0) / 1.8;
            sections[1] = normalised(1.0 + alpha * A, -2.0 * cosW, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW,
                                     1.0 - alpha / A);
        }
        {
            const double A = std::pow(10.0, highDb / 40.0);
            const double w0 = radians(5000.0);
            const double cosW = std::cos(w0);
            const double twoSqrtAAlpha = 2.0 * std::sqrt(A) * std::sin(w0) / 2.0 * std::numbers::sqrt2;
            sections[2] = normalised(
                A * ((A + 1.0) + (A - 1.0) * cosW + twoSqrtAAlpha), -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW),
                A * ((A + 1.0) + (A - 1.0) * cosW - twoSqrtAAlpha), (A + 1.0) - (A - 1.0) * cosW + twoSqrtAAlpha,
                2.0 * ((A - 1.0) - (A + 1.0) * cosW), (A + 1.0) - (A - 1.0) * cosW - twoSqrtAAlpha);
        }
    }

    Biquad sections[3];                   // low shelf, peak, high shelf; every voice runs the same curve
    float memories[3][2][maxVoices] = {}; // per section, its two memories of every voice
    float cachedValues[4] = {1e9f, 0.0f, 0.0f, 0.0f};
    float cachedRate = 0.0f;
};

} // namespace

void addFilterModules(std::vector<ModuleSpec>& specs)
{
    for (auto spec : {StateVariableFilter::spec, LadderFilter::spec, CombFilter::spec, Equalizer::spec})
        specs.push_back(spec());
}

} // namespace sg
