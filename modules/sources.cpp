// The sound sources: oscillator, noise and plucked string.

#include "dsp/dc_blocker.h"
#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "dsp/poly_blep.h"
#include "dsp/random.h"
#include "engine/registry.h"
#include "engine/spec_builder.h"
#include "modules/display_params.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

namespace sg
{

namespace
{

// ---------------------------------------------------------------------------------------------------------
// Voices side by side

using dsp::Quad;
using dsp::QuadInt;
using dsp::roundedToQuads;
using dsp::storeFirst;
using dsp::transpose4;

// Whether each row keeps its first value through the chunk's n samples, four samples to a compare: as under
// a held note, so that what follows from the rows can be worked out once. A value that is not a number holds
// only through a chunk of one sample.
template <typename... Rows>
inline bool holdsThrough(int n, const Rows*... rows)
{
    int j = 0;
    for (; j + 4 <= n; j += 4)
        if (dsp::anyLane(((dsp::loadQuad(rows + j) != rows[0]) | ...)))
            return false;
    for (j = std::max(j, 1); j < n; ++j)
        if (!((rows[j] == rows[0]) && ...))
            return false;
    return true;
}

// Turns a chunk of four-voice lanes (lanes[j][h] holds sample j of voices 4h..4h+3) into the first `rows`
// of those voices' sample rows: whole rows, so for the module's own working rows only, never its outputs.
inline void transposeToRows(const Quad (&lanes)[maxChunk][2], int h, int rows, float (*out)[maxChunk])
{
    for (int j = 0; j < maxChunk; j += 4)
    {
        Quad voices[4] = {lanes[j][h], lanes[j + 1][h], lanes[j + 2][h], lanes[j + 3][h]};
        transpose4(voices[0], voices[1], voices[2], voices[3]);
        for (int lane = 0; lane < rows; ++lane)
            std::memcpy(&out[lane][j], &voices[lane], sizeof(Quad));
    }
}

// Four samples of four voices, one sample to a quad, into the first `count` samples at j of the first `rows`
// of the voices' rows.
inline void storeRows(Quad (&samples)[4], int rows, int count, float* const (&out)[4], int j)
{
    transpose4(samples[0], samples[1], samples[2], samples[3]);
    for (int lane = 0; lane < rows; ++lane)
        storeFirst(out[lane] + j, samples[lane], count);
}

// The other way: four voices' sample rows into lanes[j][h].
inline void transposeToLanes(const float* const (&rows)[4], int h, Quad (&lanes)[maxChunk][2])
{
    for (int j = 0; j < maxChunk; j += 4)
    {
        Quad samples[4];
        for (int lane = 0; lane < 4; ++lane)
            std::memcpy(&samples[lane], &rows[lane][j], sizeof(Quad));
        transpose4(samples[0], samples[1], samples[2], samples[3]);
        for (int k = 0; k < 4; ++k)
            lanes[j + k][h] = samples[k];
    }
}

// ---------------------------------------------------------------------------------------------------------
// Oscillator

using dsp::polyBlep;

class Vco final : public Module
{
public:
    using enum vco::Param;
    enum Input { voctIn, fmIn, pwmIn, syncIn, numInputs };
    enum Output { sineOut, triangleOut, sawOut, squareOut, morphOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("vco", "Oszillator", Category::soundSources, 15, 3);
        s.help("Sinus, Dreieck, Sägezahn und Rechteck gleichzeitig, dazu ein Ausgang mit stufenloser Form. "
               "Ohne Kabel an V/Okt spielt er die Noten aus der DAW und von der Klaviatur.");
        s.display(DisplayKind::wave, 54);
        s.param(octaveParam, largeKnob("oct", "Oktave")
                                 .range(-3.0f, 3.0f)
                                 .unit(ParamUnit::octaves)
                                 .stepped()
                                 .help("Fußlage in Oktaven"));
        s.param(tuneParam, largeKnob("tune", "Stimmung")
                               .range(-12.0f, 12.0f)
                               .unit(ParamUnit::semitones)
                               .stepped()
                               .help("Grobstimmung in ganzen Halbtönen"));
        s.param(formParam, largeKnob("form", "Form")
                               .range(0.0f, 3.0f)
                               .init(2.0f)
                               .unit(ParamUnit::waveShape)
                               .help("Stufenlos: Sinus – Dreieck – Säge – Rechteck"));
        s.param(pulseWidthParam, largeKnob("pw", "Pulsbreite")
                                     .range(0.05f, 0.95f)
                                     .init(0.5f)
                                     .unit(ParamUnit::percent)
                                     .help("Tastverhältnis des Rechtecks"));
        s.param(fmDepthParam, largeKnob("fm", "FM-Tiefe")
                                  .unit(ParamUnit::percent)
                                  .help("Wie stark der FM-Eingang die Tonhöhe moduliert (exponentiell)"));
        s.param(fineParam, largeKnob("fine", "Fein")
                               .range(-100.0f, 100.0f)
                               .unit(ParamUnit::cents)
                               .help("Feinstimmung in Cent (1/100 Halbton). Zwei Oszillatoren um wenige Cent "
                                     "gegeneinander verstimmt schweben und klingen breiter"));
        s.input(voctIn, "voct", "V/Okt", "Tonhöhe 1 V/Oktave. Frei: Noten aus DAW/Klaviatur");
        s.input(fmIn, "fm", "FM", "Frequenzmodulation");
        s.input(pwmIn, "pwm", "PWM", "Pulsbreitenmodulation");
        s.input(syncIn, "sync", "Sync", "Harte Synchronisation: setzt die Phase bei steigender Flanke zurück");
        s.output(sineOut, "sin", "Sinus");
        s.output(triangleOut, "tri", "Dreieck");
        s.output(sawOut, "saw", "Säge");
        s.output(squareOut, "sqr", "Rechteck");
        s.output(morphOut, "out", "Form", "Stufenlose Wellenform aus dem Form-Regler");
        return s.build<Vco>();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* pitchInput = dsp::withDefault(inputs[voctIn], context.pitch);
        const Signal* fmInput = inputs[fmIn];
        const Signal* pwmInput = inputs[pwmIn];
        const Signal* syncInput = inputs[syncIn];
        const int numVoices = std::max({dsp::channelsOf(pitchInput), dsp::channelsOf(fmInput),
                                        dsp::channelsOf(pwmInput), dsp::channelsOf(syncInput)});
        for (int o = 0; o < numOutputs; ++o)
            outputs[static_cast<size_t>(o)].channels = numVoices;
        const int numSamples = std::min(context.numSamples, maxChunk);
        if (numSamples <= 0)
            return;

        Chunk chunk;
        chunk.offsetOctaves = (dsp::paramInRange(*this, tuneParam) / 12.0f + dsp::paramInRange(*this, octaveParam)) +
                              dsp::paramInRange(*this, fineParam) / 1200.0f;
        chunk.maxHz = 0.45f * context.sampleRate;
        chunk.pulseWidth = dsp::paramInRange(*this, pulseWidthParam);
        chunk.fmDepth = dsp::paramInRange(*this, fmDepthParam);
        const float shape = dsp::paramInRange(*this, formParam);
        chunk.morphIndex = dsp::clampToInt(shape, 0, 2);
        chunk.morphBlend = shape - static_cast<float>(chunk.morphIndex);
        chunk.numSamples = numSamples;
        chunk.sampleTime = 1.0f / sampleRate;

        // Three passes: the phase increments (independent samples, a voice at a time), the phases (the only
        // sample-to-sample dependency, all voices side by side) and the shapes (independent again).
        VoiceInputs in[maxVoices];
        // Rows on whole cache lines, which measured a little faster.
        alignas(64) float dt[maxVoices][maxChunk];
        alignas(64) float inverseDt[maxVoices][maxChunk];
        for (int v = 0; v < numVoices; ++v)
        {
            in[v] = {dsp::voiceSamples(pitchInput, v), dsp::voiceSamples(fmInput, v), dsp::voiceSamples(pwmInput, v),
                     dsp::voiceSamples(syncInput, v)};
            increments(in[v], chunk, dt[v], inverseDt[v]);
        }

        alignas(64) float phases[maxVoices][maxChunk];
        // A step below a whole cycle (always, unless the module was prepared for another rate than the
        // engine plays at) wraps by subtracting one, which the voices can do together.
        if (chunk.maxHz * chunk.sampleTime < 1.0f)
        {
            if (syncInput != nullptr)
                advancePhasesTogether<true>(numVoices, in, dt, chunk, phases);
            else
                advancePhasesTogether<false>(numVoices, in, dt, chunk, phases);
        }
        else
            for (int v = 0; v < numVoices; ++v)
                advancePhase(v, syncInput != nullptr, in[v], dt[v], chunk, phases[v]);

        for (int v = 0; v < numVoices; ++v)
            renderShapes(v, in[v], chunk, dt[v], inverseDt[v], phases[v]);
    }

private:
    struct Chunk
    {
        float offsetOctaves;
        float maxHz;
        float pulseWidth;
        float fmDepth;
        int morphIndex;
        float morphBlend;
        int numSamples;
        float sampleTime;
    };

    struct VoiceInputs
    {
        const float* pitch;
        const float* fm;
        const float* pwm;
        const float* sync;
    };

    template <typename T>
    static T octavesOf(T pitch, T fm, const Chunk& chunk)
    {
        return pitch + chunk.offsetOctaves + fm * chunk.fmDepth;
    }

    // The phase step for 2^octaves times middle C. The clamps are minimum and maximum instructions that
    // also land a pitch that is not a number on the bottom of the range: the phase must stay finite whatever
    // arrives at the pitch inputs.
    template <typename T>
    static T stepOf(T power, const Chunk& chunk)
    {
        return dsp::atMost(dsp::atLeast(dsp::middleCHz * power, 0.05f), chunk.maxHz) * chunk.sampleTime;
    }

    // The phase step and its inverse for every sample of the chunk, and past it to the end of the rows.
    static void increments(const VoiceInputs& in, const Chunk& chunk, float* __restrict dt, float* __restrict inverseDt)
    {
        // A held note without FM keeps its pitch for the whole chunk: one increment serves every sample.
        if (holdsThrough(chunk.numSamples, in.pitch, in.fm))
        {
            const float step = stepOf(dsp::exp2Fast(octavesOf(in.pitch[0], in.fm[0], chunk)), chunk);
            std::fill_n(dt, maxChunk, step);
            std::fill_n(inverseDt, maxChunk, 1.0f / step);
            return;
        }
        // The whole rows four samples to a register, the chunk going through each step of the exponential
        // together, so that the eight long chains overlap.
        static_assert(maxChunk == dsp::blockLength);
        dsp::Block octaves;
        for (int i = 0; i < dsp::blockQuads; ++i)
            octaves[i] = octavesOf(dsp::loadQuad(in.pitch + 4 * i), dsp::loadQuad(in.fm + 4 * i), chunk);
        dsp::exp2Fast(octaves);
        for (int i = 0; i < dsp::blockQuads; ++i)
        {
            const Quad step = stepOf(octaves[i], chunk);
            dsp::storeQuad(dt + 4 * i, step);
            dsp::storeQuad(inverseDt + 4 * i, 1.0f / step);
        }
    }

    // The phase t of each voice in the lanes of two vectors. With t in [0, 1) and a step below one, a sum
    // at or above one is below two, so taking one away is exactly taking away its floor.
    template <bool synced>
    void advancePhasesTogether(int numVoices, const VoiceInputs (&in)[maxVoices],
                               const float (&dt)[maxVoices][maxChunk], const Chunk& chunk,
                               float (&phases)[maxVoices][maxChunk])
    {
        constexpr int half = maxVoices / 2;
        const int n = chunk.numSamples;
        for (int h = 0; h * half < numVoices; ++h)
        {
            const int rows = std::min(numVoices - h * half, half);
            Quad dtLanes[maxChunk][2];
            Quad syncLanes[maxChunk][2];
            const float* dtRows[4];
            const float* syncRows[4];
            Quad t;
            QuadInt high;
            for (int lane = 0; lane < half; ++lane)
            {
                const int v = h * half + lane;
                const bool active = lane < rows;
                dtRows[lane] = active ? dt[v] : dsp::silentChunk;
                syncRows[lane] = active ? in[v].sync : dsp::silentChunk;
                t[lane] = active ? phase[v] : 0.0f;
                high[lane] = active && sync[v].high ? -1 : 0;
            }
            transposeToLanes(dtRows, h, dtLanes);
            if constexpr (synced)
                transposeToLanes(syncRows, h, syncLanes);

            Quad phaseLanes[maxChunk][2];
            for (int j = 0; j < n; ++j)
            {
                if constexpr (synced)
                {
                    const QuadInt rises = dsp::SchmittTrigger::risesOnLanes(high, syncLanes[j][h]);
                    t = rises ? 0.0f : t;
                }
                phaseLanes[j][h] = t;
                t += dtLanes[j][h];
                t = t >= 1.0f ? t - 1.0f : t;
            }
            // The shapes run in whole quads.
            for (int j = n; j < roundedToQuads(n); ++j)
                phaseLanes[j][h] = Quad{};
            transposeToRows(phaseLanes, h, rows, phases + h * half);
            for (int lane = 0; lane < rows; ++lane)
            {
                const int v = h * half + lane;
                phase[v] = t[lane];
                dsp::resetIfNotFinite(phase[v]);
                if constexpr (synced)
                    sync[v].high = high[lane] != 0;
            }
        }
    }

    void advancePhase(int v, bool synced, const VoiceInputs& in, const float* dt, const Chunk& chunk, float* phases)
    {
        float t = phase[v];
        for (int j = 0; j < chunk.numSamples; ++j)
        {
            if (synced && sync[v].rises(in.sync[j]))
                t = 0.0f;
            phases[j] = t;
            t += dt[j];
            if (t >= 1.0f)
                t -= std::floor(t);
        }
        for (int j = chunk.numSamples; j < roundedToQuads(chunk.numSamples); ++j)
            phases[j] = 0.0f;
        phase[v] = t;
        dsp::resetIfNotFinite(phase[v]);
    }

    // Four samples to a register, so that phase, step and shapes stay in registers from the first shape to
    // the morph. Only the shapes some cable hears (or the morph blends) are computed, and only the chunk's
    // own samples are stored, in volts; the morph blends the unscaled shapes.
    void renderShapes(int v, const VoiceInputs& in, const Chunk& chunk, const float* dt, const float* inverseDt,
                      const float* phases)
    {
        const bool morphUsed = outputUsed(morphOut);
        bool needed[4];
        bool heard[4];
        float* out[4];
        for (int shape = 0; shape < 4; ++shape)
        {
            heard[shape] = outputUsed(sineOut + shape);
            needed[shape] = heard[shape] || (morphUsed && (shape == chunk.morphIndex || shape == chunk.morphIndex + 1));
            out[shape] = outputs[static_cast<size_t>(sineOut + shape)].samples[v];
        }
        float* morph = outputs[morphOut].samples[v];
        const bool edgesNeeded = needed[2] || needed[3];
        // Samples j to j + count - 1.
        const auto renderQuad = [&](int j, int count) __attribute__((always_inline)) {
            const Quad p = dsp::loadQuad(phases + j);
            const Quad step = dsp::loadQuad(dt + j);
            const Quad inverseStep = dsp::loadQuad(inverseDt + j);
            Quad shapes[4] = {};
            if (needed[0])
                shapes[0] = dsp::sinOfPhase(p);
            if (needed[1])
            {
                const Quad centred = p - 0.5f;
                shapes[1] = 1.0f - 4.0f * dsp::magnitude(centred);
            }
            if (edgesNeeded)
            {
                // Most quads have no sample within a step of an edge, and there the correction is zero.
                const Quad edge =
                    dsp::anyLane((p < step) | (p > 1.0f - step)) ? polyBlep(p, step, inverseStep) : Quad{};
                if (needed[2])
                    shapes[2] = 2.0f * p - 1.0f - edge;
                if (needed[3])
                {
                    // std::clamp's order of tests, so that a width that is not a number stays one.
                    const Quad width = dsp::clampTo(chunk.pulseWidth + dsp::loadQuad(in.pwm + j) * 0.1f, 0.02f, 0.98f);
                    const Quad offset = p - width;
                    const Quad u = dsp::select(offset < 0.0f, p - width + 1.0f, offset);
                    const Quad widthEdge =
                        dsp::anyLane((u < step) | (u > 1.0f - step)) ? polyBlep(u, step, inverseStep) : Quad{};
                    shapes[3] = dsp::select(p < width, Quad{} + 1.0f, Quad{} - 1.0f) + edge - widthEdge;
                }
            }
            for (int shape = 0; shape < 4; ++shape)
                if (heard[shape])
                    storeFirst(out[shape] + j, shapes[shape] * 5.0f, count);
            if (morphUsed)
            {
                const Quad from = shapes[chunk.morphIndex];
                const Quad to = shapes[chunk.morphIndex + 1];
                storeFirst(morph + j, (from + (to - from) * chunk.morphBlend) * 5.0f, count);
            }
        };
        dsp::forEachQuad(chunk.numSamples, renderQuad);
    }

    float phase[maxVoices] = {};
    dsp::SchmittTrigger sync[maxVoices];
};

// ---------------------------------------------------------------------------------------------------------
// Noise

using dsp::xorshiftStep;

// The generator is linear over the bits of its state, so the state a whole chunk of draws later is a fixed
// linear map of the state now. Four tables, one per byte of the state, apply that map in four look-ups:
// every voice can then start on its own chunk of draws at once instead of waiting for the voice before.
struct ChunkJump
{
    uint32_t byByte[4][256];

    constexpr ChunkJump() : byByte{}
    {
        uint32_t column[32] = {};
        for (int bit = 0; bit < 32; ++bit)
        {
            uint32_t s = 1u << bit;
            for (int step = 0; step < maxChunk; ++step)
                s = xorshiftStep(s);
            column[bit] = s;
        }
        for (int byte = 0; byte < 4; ++byte)
            for (uint32_t value = 0; value < 256; ++value)
            {
                uint32_t image = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (((value >> bit) & 1u) != 0)
                        image ^= column[byte * 8 + bit];
                byByte[byte][value] = image;
            }
    }

    uint32_t operator()(uint32_t s) const
    {
        return byByte[0][s & 255u] ^ byByte[1][(s >> 8) & 255u] ^ byByte[2][(s >> 16) & 255u] ^ byByte[3][s >> 24];
    }
};

constexpr ChunkJump chunkJump;

// The generator's state `count` draws on, a whole chunk of draws in one jump.
inline uint32_t skipDraws(uint32_t state, int count)
{
    if (count == maxChunk)
        return chunkJump(state);
    for (int k = 0; k < count; ++k)
        state = xorshiftStep(state);
    return state;
}

class Noise final : public Module
{
public:
    enum Param { levelParam, polyParam, numParams };
    enum Output { whiteOut, pinkOut, brownOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("noise", "Rauschen", Category::soundSources, 7, 1);
        s.help("Weißes, rosa und braunes Rauschen.");
        s.param(levelParam, largeKnob("level", "Pegel").init(1.0f).unit(ParamUnit::percent));
        s.param(polyParam, choiceButton("poly", "Kanäle")
                               .choices({"Mono", "Je Stimme"})
                               .help("Je Stimme: eigenes Rauschen für jede gespielte Note"));
        s.output(whiteOut, "white", "Weiß");
        s.output(pinkOut, "pink", "Rosa");
        s.output(brownOut, "brown", "Braun");
        return s.build<Noise>();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const bool perVoice = dsp::paramInRange(*this, polyParam) > 0.5f;
        const int numVoices = perVoice ? std::clamp(context.numVoices, 1, maxVoices) : 1;
        for (int o = 0; o < numOutputs; ++o)
            outputs[static_cast<size_t>(o)].channels = numVoices;
        const int numSamples = std::min(context.numSamples, maxChunk);
        if (numSamples <= 0)
            return;
        const float gain = 5.0f * dsp::paramInRange(*this, levelParam);

        // Voices draw one after the other from the module's single generator, so a new module always
        // produces the same noise in every channel.
        if (numVoices == 1)
        {
            renderOneVoice(numSamples, gain);
            return;
        }
        // Knowing that each voice takes a chunk of draws, voice v starts v chunks of draws on, and the lanes
        // of two vectors carry the voices through the same generator and filter steps side by side.
        uint32_t starts[maxVoices] = {rngState};
        for (int v = 1; v < numVoices; ++v)
            starts[v] = skipDraws(starts[v - 1], numSamples);
        constexpr int half = maxVoices / 2;
        for (int h = 0; h * half < numVoices; ++h)
            renderFourVoices(h, std::min(numVoices - h * half, half), numSamples, starts, gain);
        rngState = skipDraws(starts[numVoices - 1], numSamples);
    }

private:
    // Memories of one voice's colours (float) or four side by side (Quad).
    template <typename T>
    struct Colours
    {
        T pink[7];
        T brown;
    };

    // Draws the next sample and steps the colours, for one voice (uint32_t, float) or four side by side
    // (QuadBits, Quad).
    template <typename Bits, typename T>
    static void draw(Bits& s, Colours<T>& c, float gain, T& white, T& pink, T& brown)
    {
        s = xorshiftStep(s);
        const T e = dsp::randomBipolar(s);
        white = e * gain;
        // A bank of leaky integrators whose sum falls by about 3 dB per octave across the audio band.
        T(&p)[7] = c.pink;
        p[0] = 0.99886f * p[0] + 0.0555179f * e;
        p[1] = 0.99332f * p[1] + 0.0750759f * e;
        p[2] = 0.969f * p[2] + 0.153852f * e;
        p[3] = 0.8665f * p[3] + 0.3104856f * e;
        p[4] = 0.55f * p[4] + 0.5329522f * e;
        p[5] = -0.7616f * p[5] - 0.016898f * e;
        pink = (0.5362f * e + (p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6])) * 0.11f * gain;
        p[6] = 0.115926f * e;
        // The leak keeps the integrator from wandering off to a DC offset.
        c.brown = (c.brown + 0.02f * e) * 0.998f;
        brown = dsp::atMostKeepingNaN(dsp::atLeastKeepingNaN(3.5f * c.brown, -1.0f), 1.0f) * gain;
    }

    // A voice alone, as in mono, on floats: in a quad's lanes it would run no faster and leave three idle.
    void renderOneVoice(int numSamples, float gain)
    {
        float* white = outputs[whiteOut].samples[0];
        float* pink = outputs[pinkOut].samples[0];
        float* brown = outputs[brownOut].samples[0];
        // Local copies: the outputs could alias the members as far as the compiler knows.
        Colours<float> c;
        std::copy_n(pinkState[0], 7, c.pink);
        c.brown = brownState[0];
        uint32_t s = rngState;
        for (int j = 0; j < numSamples; ++j)
            draw(s, c, gain, white[j], pink[j], brown[j]);
        rngState = s;
        std::copy_n(c.pink, 7, pinkState[0]);
        brownState[0] = c.brown;
    }

    // Voices 4h to 4h + rows - 1 in the lanes of one vector, whose generator and filter memories then stay
    // in registers for the whole chunk.
    void renderFourVoices(int h, int rows, int numSamples, const uint32_t (&starts)[maxVoices], float gain)
    {
        constexpr int half = maxVoices / 2;
        dsp::QuadBits s{};
        Colours<Quad> c{};
        for (int lane = 0; lane < rows; ++lane)
        {
            const int v = h * half + lane;
            s[lane] = starts[v];
            for (int k = 0; k < 7; ++k)
                c.pink[k][lane] = pinkState[v][k];
            c.brown[lane] = brownState[v];
        }
        float* rowsOut[numOutputs][half];
        for (int o = 0; o < numOutputs; ++o)
            for (int lane = 0; lane < half; ++lane)
                rowsOut[o][lane] = outputs[static_cast<size_t>(o)].samples[h * half + lane];
        // Samples j to j + count - 1, one sample of every voice to a quad, turned in registers into a quad
        // of samples for each voice's row.
        const auto renderQuad = [&](int j, int count) __attribute__((always_inline)) {
            Quad colours[numOutputs][4] = {};
            for (int k = 0; k < count; ++k)
                draw(s, c, gain, colours[whiteOut][k], colours[pinkOut][k], colours[brownOut][k]);
            for (int o = 0; o < numOutputs; ++o)
                storeRows(colours[o], rows, count, rowsOut[o], j);
        };
        dsp::forEachQuad(numSamples, renderQuad);
        for (int lane = 0; lane < rows; ++lane)
        {
            const int v = h * half + lane;
            for (int k = 0; k < 7; ++k)
                pinkState[v][k] = c.pink[k][lane];
            brownState[v] = c.brown[lane];
        }
    }

    uint32_t rngState = 0x12345678u;
    float pinkState[maxVoices][7] = {};
    float brownState[maxVoices] = {};
};

// ---------------------------------------------------------------------------------------------------------
// Plucked string (Karplus-Strong)

class PluckedString final : public Module
{
public:
    enum Param { decayParam, brightnessParam, pluckParam, tuneParam, fineParam, numParams };
    enum Input { voctIn, gateIn, numInputs };
    enum Output { audioOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("string", "Saite", Category::soundSources, 9, 2);
        s.help("Gezupfte Saite (Karplus-Strong). Spielt ohne Kabel die Noten der Klaviatur und klingt von selbst "
               "aus.");
        s.param(decayParam,
                largeKnob("decay", "Ausklang").range(0.1f, 15.0f).init(2.5f).skew(2.0f).unit(ParamUnit::time));
        s.param(brightnessParam, largeKnob("bright", "Helligkeit").init(0.6f).unit(ParamUnit::percent));
        s.param(pluckParam,
                largeKnob("pluck", "Anschlag").init(0.7f).unit(ParamUnit::percent).help("Weich bis hart gezupft"));
        s.param(tuneParam, largeKnob("tune", "Stimmung")
                               .range(-12.0f, 12.0f)
                               .unit(ParamUnit::semitones)
                               .stepped()
                               .help("Grobstimmung in ganzen Halbtönen"));
        s.param(fineParam,
                smallKnob("fine", "Fein").range(-100.0f, 100.0f).unit(ParamUnit::cents).help("Feinstimmung in Cent"));
        s.input(voctIn, "voct", "V/Okt", "Frei: Noten aus DAW/Klaviatur");
        s.input(gateIn, "gate", "Zupfen", "Steigende Flanke zupft. Frei: Tastenanschlag");
        s.output(audioOut, "out", "Ausgang");
        return s.build<PluckedString>();
    }

    void prepare(float newSampleRate) override
    {
        sampleRate = newSampleRate;
        // One period of the lowest note (20 Hz) plus room for the interpolated read.
        const int length = dsp::clampToInt(newSampleRate / 15.0f, 0, 1 << 22) + 4;
        for (auto& line : lines)
            line.resize(length);
        // The damping filter's memory would otherwise start a faint new note in the cleared lines.
        std::fill(std::begin(loopFilter), std::end(loopFilter), 0.0f);
        dcPole = dsp::dcBlockerPole(newSampleRate);
        for (auto& blocker : dcBlockers)
            blocker.clear();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* pitchInput = dsp::withDefault(inputs[voctIn], context.pitch);
        const Signal* gateInput = dsp::withDefault(inputs[gateIn], context.gate);
        const int numVoices = std::max(dsp::channelsOf(pitchInput), dsp::channelsOf(gateInput));
        outputs[audioOut].channels = numVoices;
        const int numSamples = std::min(context.numSamples, maxChunk);
        if (numSamples <= 0)
            return;

        const Chunk chunk = readKnobs(context, numSamples);
        Plan plan;
        planVoices(pitchInput, gateInput, numVoices, chunk, plan);
        startDraws(numVoices, plan);
        constexpr int half = maxVoices / 2;
        for (int h = 0; h * half < numVoices; ++h)
            ringFourStrings(h, numVoices, chunk, plan);
        settleLoops(numVoices);
    }

private:
    struct Chunk
    {
        int numSamples;
        float offsetOctaves;
        float maxHz;
        float decaySeconds;
        float burstCoefficient;
        float dampingCoefficient;
        float dcBlockerPole;
    };

    // Where each sample reads its line: `back` whole samples behind the write position (a whole number,
    // kept as a float for the transposes), blended towards the sample after by `weight`.
    struct Taps
    {
        float back[maxChunk];
        float weight[maxChunk];
    };

    // Per sample and lane, all bits set where a voice's gate rises (its burst filter restarts) and where
    // it draws a burst sample.
    struct Bursts
    {
        QuadInt restart[maxChunk][2];
        QuadInt drawing[maxChunk][2];
    };

    // What the loops need to know of each voice before they run.
    struct Plan
    {
        Taps taps[maxVoices];
        float loopGains[maxVoices][maxChunk];
        Bursts bursts{};
        bool ringing[maxVoices] = {};
        int draws[maxVoices] = {};
        uint32_t starts[maxVoices] = {};
    };

    // Four voices' loops side by side: a lane without a ringing voice runs on a scratch line and is not kept.
    struct FourStrings
    {
        float* buffers[4];
        QuadInt masks;
        QuadInt write;
        dsp::QuadBits generator;
        Quad damped;
        Quad burst;
        dsp::DcBlocker<Quad> dc;
        // The read positions and loop gains, one sample of the four voices to a quad.
        Quad back[maxChunk][2];
        Quad weight[maxChunk][2];
        Quad gain[maxChunk][2];
    };

    Chunk readKnobs(const ProcessContext& context, int numSamples) const
    {
        Chunk chunk;
        chunk.numSamples = numSamples;
        chunk.offsetOctaves =
            dsp::paramInRange(*this, fineParam) / 1200.0f + dsp::paramInRange(*this, tuneParam) / 12.0f;
        chunk.maxHz = 0.25f * context.sampleRate;
        chunk.decaySeconds = dsp::paramInRange(*this, decayParam);
        chunk.burstCoefficient = 0.92f * dsp::paramInRange(*this, pluckParam) + 0.08f;
        chunk.dampingCoefficient = 0.85f * dsp::paramInRange(*this, brightnessParam) + 0.15f;
        chunk.dcBlockerPole = dcPole;
        return chunk;
    }

    // Voice by voice: where each sample reads the line, the loop gain, and which samples draw a burst of
    // noise (bursts[j] holds sample j of every voice, the layout the loops read).
    [[gnu::always_inline]] void planVoices(const Signal* pitchInput, const Signal* gateInput, int numVoices,
                                           const Chunk& chunk, Plan& plan)
    {
        const int numSamples = chunk.numSamples;
        for (int v = 0; v < numVoices; ++v)
        {
            if (lines[v].buffer.empty())
            {
                std::fill(outputs[audioOut].samples[v], outputs[audioOut].samples[v] + numSamples, 0.0f);
                continue; // never prepared: nothing to ring
            }
            plan.ringing[v] = true;
            Taps& taps = plan.taps[v];
            float periods[maxChunk];
            followPitch(dsp::voiceSamples(pitchInput, v), chunk, lines[v].mask, periods, taps, plan.loopGains[v]);
            std::fill(taps.back + numSamples, taps.back + maxChunk, 1.0f);
            std::fill(taps.weight + numSamples, taps.weight + maxChunk, 0.0f);
            std::fill(plan.loopGains[v] + numSamples, plan.loopGains[v] + maxChunk, 0.0f);
            plan.draws[v] = planBurst(v, dsp::voiceSamples(gateInput, v), chunk, periods, plan.bursts);
        }
    }

    // The bursts draw from one generator, voice after voice. Knowing how many draws each voice takes, every
    // voice can start at its own place in the sequence; a whole chunk of draws is one jump.
    void startDraws(int numVoices, Plan& plan)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            if (!plan.ringing[v])
                continue;
            plan.starts[v] = rngState;
            rngState = skipDraws(rngState, plan.draws[v]);
        }
    }

    // Voices 4h to 4h + 3, four to a register: the bursts' noise and filter, the line read, the damping, the
    // write, and the output.
    [[gnu::always_inline]] void ringFourStrings(int h, int numVoices, const Chunk& chunk, const Plan& plan)
    {
        FourStrings strings;
        gatherStrings(h, numVoices, plan, strings);
        Quad outLanes[maxChunk][2];
        ring(h, chunk, plan.bursts, strings, outLanes);
        keepStrings(h, numVoices, plan, strings);
        writeOutput(h, numVoices, chunk.numSamples, plan, outLanes);
    }

    [[gnu::always_inline]] void gatherStrings(int h, int numVoices, const Plan& plan, FourStrings& s)
    {
        constexpr int half = maxVoices / 2;
        const float* backRows[half];
        const float* weightRows[half];
        const float* gainRows[half];
        for (int lane = 0; lane < half; ++lane)
        {
            const int v = h * half + lane;
            const bool active = v < numVoices && plan.ringing[v];
            backRows[lane] = active ? plan.taps[v].back : idleTaps.back;
            weightRows[lane] = active ? plan.taps[v].weight : idleTaps.weight;
            gainRows[lane] = active ? plan.loopGains[v] : dsp::silentChunk;
            s.buffers[lane] = active ? lines[v].buffer.data() : idleLine;
            s.masks[lane] = active ? lines[v].mask : idleMask;
            s.write[lane] = active ? lines[v].writeIndex : 0;
            s.generator[lane] = active ? plan.starts[v] : 0u;
            s.damped[lane] = active ? loopFilter[v] : 0.0f;
            s.burst[lane] = active ? burstFilter[v] : 0.0f;
            s.dc.lastIn[lane] = active ? dcBlockers[v].lastIn : 0.0f;
            s.dc.lastOut[lane] = active ? dcBlockers[v].lastOut : 0.0f;
        }
        transposeToLanes(backRows, h, s.back);
        transposeToLanes(weightRows, h, s.weight);
        transposeToLanes(gainRows, h, s.gain);
    }

    // The loops sample by sample; the memories are copied in and out so that they stay in registers.
    [[gnu::always_inline]] static void ring(int h, const Chunk& chunk, const Bursts& bursts, FourStrings& s,
                                            Quad (&outLanes)[maxChunk][2])
    {
        constexpr int half = maxVoices / 2;
        // Locals: the loop's stores into the lines could otherwise be taken to change them.
        const float burstCoefficient = chunk.burstCoefficient;
        const float dampingCoefficient = chunk.dampingCoefficient;
        const float dcBlockerPole = chunk.dcBlockerPole;
        float* buffers[half];
        std::copy_n(s.buffers, half, buffers);
        const QuadInt masks = s.masks;
        QuadInt write = s.write;
        dsp::QuadBits generator = s.generator;
        Quad damped = s.damped;
        Quad burst = s.burst;
        dsp::DcBlocker<Quad> dc = s.dc;
        for (int j = 0; j < chunk.numSamples; ++j)
        {
            // The burst: a draw and a low-pass step on the lanes that draw this sample.
            const QuadInt drawing = bursts.drawing[j][h];
            const dsp::QuadBits next = xorshiftStep(generator);
            generator = drawing ? next : generator;
            const Quad e = dsp::randomBipolar(generator);
            burst = bursts.restart[j][h] ? 0.0f : burst;
            burst = drawing ? burst + (e - burst) * burstCoefficient : burst;
            const Quad excitation = drawing ? 0.9f * burst : 0.0f;

            // The delay line's read, split beforehand (splitDelay), from each lane's own ring.
            const QuadInt index = write - dsp::truncateToInt(s.back[j][h]);
            const QuadInt first = index & masks;
            const QuadInt second = (index + 1) & masks;
            Quad a;
            Quad b;
            for (int lane = 0; lane < half; ++lane)
            {
                a[lane] = buffers[lane][first[lane]];
                b[lane] = buffers[lane][second[lane]];
            }
            const Quad delayed = dsp::interpolateTowards(a, b, s.weight[j][h]);
            damped += (delayed - damped) * dampingCoefficient;
            Quad value = damped * s.gain[j][h] + excitation;
            value = dsp::flushTiny(value);
            for (int lane = 0; lane < half; ++lane)
                buffers[lane][write[lane]] = value[lane];
            write = (write + 1) & masks;
            // Each burst is one period of noise whose mean the loop keeps as an offset, dying only with the
            // string; the output lets it go within a few tens of milliseconds.
            outLanes[j][h] = dc.process(value, dcBlockerPole);
        }
        dc.settle();
        s.write = write;
        s.generator = generator;
        s.damped = damped;
        s.burst = burst;
        s.dc = dc;
    }

    [[gnu::always_inline]] void keepStrings(int h, int numVoices, const Plan& plan, const FourStrings& s)
    {
        constexpr int half = maxVoices / 2;
        for (int lane = 0; lane < half; ++lane)
        {
            const int v = h * half + lane;
            if (v >= numVoices || !plan.ringing[v])
                continue;
            lines[v].writeIndex = s.write[lane];
            loopFilter[v] = s.damped[lane];
            burstFilter[v] = s.burst[lane];
            dcBlockers[v].lastIn = s.dc.lastIn[lane];
            dcBlockers[v].lastOut = s.dc.lastOut[lane];
        }
    }

    // In volts, held within ±6 V.
    [[gnu::always_inline]] void writeOutput(int h, int numVoices, int numSamples, const Plan& plan,
                                            const Quad (&outLanes)[maxChunk][2])
    {
        constexpr int half = maxVoices / 2;
        float rows[half][maxChunk];
        transposeToRows(outLanes, h, half, rows);
        for (int lane = 0; lane < half; ++lane)
        {
            const int v = h * half + lane;
            if (v >= numVoices || !plan.ringing[v])
                continue;
            float* row = outputs[audioOut].samples[v];
            for (int j = 0; j < numSamples; ++j)
                row[j] = std::clamp(rows[lane][j], -1.5f, 1.5f) * 4.0f;
        }
    }

    void settleLoops(int numVoices)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            DelayLine& line = lines[v];
            // Only a bad knob value can get here; a loop once poisoned would never sound again.
            if (!std::isfinite(loopFilter[v]) || !std::isfinite(burstFilter[v]))
            {
                loopFilter[v] = 0.0f;
                burstFilter[v] = 0.0f;
                line.clear();
            }
            dsp::settleState(loopFilter[v]);
            dsp::settleState(burstFilter[v]);
        }
    }

    // The read position for a delay already held inside the line, as DelayLine::read splits it.
    static void tap(float delay, float& back, float& weight)
    {
        back = static_cast<float>(dsp::splitDelay(delay, weight));
    }

    // Period, read position and loop gain per sample. A pitch that holds for the chunk, the usual case, is
    // worked out once; a moving one sample by sample in loops that vectorise, with exponentials that give
    // the library's values (a frequency one unit in the last place apart, held over many samples, slowly
    // shifts the phase of a long-ringing string: far below hearing, but plain in a comparison of renders).
    void followPitch(const float* pitch, const Chunk& chunk, int32_t mask, float* periods, Taps& taps,
                     float* loopGains) const
    {
        const int n = chunk.numSamples;
        const float maxDelay = static_cast<float>(mask - 1);
        if (holdsThrough(n, pitch))
        {
            float hz = dsp::pitchToHz(chunk.offsetOctaves + pitch[0]);
            // A pitch that is not a number lands on the lowest note instead of poisoning the loop.
            if (!(hz >= 20.0f))
                hz = 20.0f;
            else if (hz > chunk.maxHz)
                hz = chunk.maxHz;
            const float period = sampleRate / hz;
            float back = 0.0f;
            float weight = 0.0f;
            tap(std::clamp(period - 0.5f, 1.0f, maxDelay), back, weight);
            // Loop gain per period so that the string has fallen by 60 dB after the decay time.
            const float loopGain = std::exp(-6.9f / (hz * chunk.decaySeconds));
            std::fill_n(periods, n, period);
            std::fill_n(taps.back, n, back);
            std::fill_n(taps.weight, n, weight);
            std::fill_n(loopGains, n, loopGain);
            return;
        }
        float hz[maxChunk];
        for (int j = 0; j < maxChunk; ++j)
            hz[j] = chunk.offsetOctaves + pitch[j];
        dsp::exp2ExactRow(hz, hz, maxChunk);
        // The loop gain 2^(-6.9 log2(e) / (hz decay)) with 1 / hz as period / sampleRate: one division the
        // fewer per sample, for a gain a rounding apart.
        const float octavesPerSample = -6.9f * 1.44269504088896341f / (sampleRate * chunk.decaySeconds);
        // The whole chunk (the rows have room for it) four samples to a register. The clamps are minimum and
        // maximum instructions that keep the scalar tests' answers, NaN landing on the lowest note included.
        dsp::Block octaves;
        for (int i = 0; i < dsp::blockQuads; ++i)
        {
            const Quad wanted = dsp::loadQuad(hz + 4 * i) * dsp::middleCHz;
            const Quad clamped = dsp::atMost(dsp::atLeast(wanted, 20.0f), chunk.maxHz);
            const Quad period = sampleRate / clamped;
            const Quad delay = dsp::atMostKeepingNaN(dsp::atLeastKeepingNaN(period - 0.5f, 1.0f), maxDelay);
            Quad weight;
            dsp::storeQuad(taps.back + 4 * i, dsp::toFloat(dsp::splitDelay(delay, weight)));
            dsp::storeQuad(taps.weight + 4 * i, weight);
            octaves[i] = period * octavesPerSample;
            dsp::storeQuad(periods + 4 * i, period);
        }
        // Apart, so that the exponential's eight chains overlap.
        for (int i = 0; i < dsp::blockQuads; ++i)
            dsp::storeQuad(loopGains + 4 * i, dsp::exp2NonPositive(octaves[i]));
    }

    // A rising gate starts a burst of one period of low-passed noise. Marks the samples where the voice
    // restarts and draws its burst; returns how many it draws.
    int planBurst(int v, const float* gate, const Chunk& chunk, const float* periods, Bursts& bursts)
    {
        const int h = v / 4;
        const int lane = v % 4;
        int32_t left = burstLeft[v];
        int count = 0;
        for (int j = 0; j < chunk.numSamples; ++j)
        {
            const bool rises = gateTrigger[v].rises(gate[j]);
            if (rises)
                left = dsp::clampToInt(periods[j], 0, lines[v].mask);
            const bool drawing = left > 0;
            left -= drawing ? 1 : 0;
            count += drawing ? 1 : 0;
            bursts.restart[j][h][lane] = rises ? -1 : 0;
            bursts.drawing[j][h][lane] = drawing ? -1 : 0;
        }
        burstLeft[v] = left;
        return count;
    }

private:
    DelayLine lines[maxVoices];
    // What lanes without a ringing voice read and write.
    static constexpr int32_t idleMask = 3;
    float idleLine[idleMask + 1] = {};
    static constexpr Taps idleTaps = [] {
        Taps taps{};
        for (float& back : taps.back)
            back = 1.0f;
        return taps;
    }();
    int32_t burstLeft[maxVoices] = {};
    float burstFilter[maxVoices] = {};
    float loopFilter[maxVoices] = {};
    dsp::DcBlocker<float> dcBlockers[maxVoices];
    float dcPole = dsp::dcBlockerPole(48000.0f);
    dsp::SchmittTrigger gateTrigger[maxVoices];
    uint32_t rngState = 0x12345678u;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Declarations

void addSourceModules(std::vector<ModuleSpec>& specs)
{
    for (auto spec : {Vco::spec, Noise::spec, PluckedString::spec})
        specs.push_back(spec());
}

} // namespace sg
