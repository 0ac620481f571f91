#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "dsp/random.h"
#include "engine/registry.h"
#include "engine/spec_builder.h"
#include "modules/display_params.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace sg
{

namespace
{

// Share of the remaining distance a one-pole step covers per sample for a time constant in seconds.
//
// The smoothed states run in double: with a time of seconds at 96 kHz the step per sample is a few
// millionths of the distance, and in single precision it rounds to nothing well before the target, so a
// glide would stop up to 50 mV short (more than half a semitone on a pitch) and a decay above its sustain.
double timeCoefficient(double seconds, double sampleRate)
{
    if (!(seconds > 0.0))
        return 1.0;
    return -std::expm1(-1.0 / (seconds * sampleRate));
}

// A state that went non-finite (an infinite or NaN input) is cleared so the module recovers on the next
// chunk instead of staying broken for good.
void clearIfNotFinite(double& state)
{
    if (!std::isfinite(state))
        state = 0.0;
}

// Below this an envelope on its way down is silence.
constexpr double envelopeFloor = 1e-6;

// Chunks laid out sample by sample, eight voices each, so that work across voices runs in the vector
// registers; the moves in and out go four voices by four samples at a time.
using VoiceRows = float[maxChunk][maxVoices];
using dsp::Quad;

// The first numVoices voices of the rows into an output's channels (the rest of a group of four goes to a
// row nobody reads, so that the moves stay whole groups).
void rowsToVoices(const VoiceRows& rows, int n, Signal& output, int numVoices)
{
    float spare[maxChunk];
    float* voices[maxVoices];
    for (int v = 0; v < maxVoices; ++v)
        voices[v] = v < numVoices ? output.samples[v] : spare;
    dsp::toVoiceMajor(rows, voices, numVoices, n);
}

// Eight one-pole smoothers in double, two voices to an SSE2 register, stepping together. One voice's
// chain waits on its last result every sample; side by side the voices fill each other's waits. Each
// step is the one a voice takes alone, y += (y < target ? up : down) * (target - y), to the bit;
// `levels` gets float(y). The first numVoices voices start from `kept` and leave their levels there, a
// level gone non-finite cleared so that the voice recovers on the next chunk; the others start from zero
// and are not kept.
void smoothSideBySide(double (&kept)[maxVoices], int numVoices, const VoiceRows& targets, VoiceRows& levels, int n,
                      double up, double down)
{
    double state[maxVoices] = {};
    std::copy_n(kept, numVoices, state);
    using Lanes = dsp::DoublePair;
    using LaneMask = dsp::DoubleMask;
    constexpr int groups = maxVoices / 2;
    Lanes y[groups];
    std::memcpy(y, state, sizeof y);
    const Lanes ups = {up, up};
    const Lanes downs = {down, down};
    for (int j = 0; j < n; ++j)
        for (int h = 0; h < groups; h += 2)
        {
            Quad quad;
            std::memcpy(&quad, &targets[j][2 * h], sizeof quad);
            dsp::FloatPair pairs[2] = {__builtin_shufflevector(quad, quad, 0, 1),
                                       __builtin_shufflevector(quad, quad, 2, 3)};
            for (int p = 0; p < 2; ++p)
            {
                const int k = h + p;
                const Lanes target = __builtin_convertvector(pairs[p], Lanes);
                const LaneMask below = y[k] < target;
                // Bitwise, so the choice stays in the vector registers.
                const Lanes coefficient = reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(ups) & below) |
                                                                  (reinterpret_cast<LaneMask>(downs) & ~below));
                y[k] += coefficient * (target - y[k]);
                pairs[p] = __builtin_convertvector(y[k], dsp::FloatPair);
            }
            quad = __builtin_shufflevector(pairs[0], pairs[1], 0, 1, 2, 3);
            std::memcpy(&levels[j][2 * h], &quad, sizeof quad);
        }
    std::memcpy(state, y, sizeof y);
    for (int v = 0; v < numVoices; ++v)
    {
        clearIfNotFinite(state[v]);
        kept[v] = state[v];
    }
}

// ---------------------------------------------------------------------------------------------------------

class Adsr final : public Module
{
public:
    using enum adsr::Param;
    using enum adsr::Light;
    enum Input { gateIn, retrigIn, numInputs };
    enum Output { envelopeOut, invertedOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("adsr", "Hüllkurve", Category::modulation, 12, 4);
        s.help("ADSR-Hüllkurve. Ohne Kabel am Gate startet sie bei jedem Tastenanschlag, pro Stimme.");
        s.display(DisplayKind::envelope, 62).lights(numLights);
        s.param(attackParam,
                smallKnob("a", "Attack").range(0.001f, 10.0f).init(0.01f).skew(0.3f).unit(ParamUnit::time));
        s.param(decayParam, smallKnob("d", "Decay").range(0.001f, 10.0f).init(0.3f).skew(0.4f).unit(ParamUnit::time));
        s.param(sustainParam, smallKnob("s", "Sustain").init(0.6f).unit(ParamUnit::percent));
        s.param(releaseParam,
                smallKnob("r", "Release").range(0.001f, 10.0f).init(0.4f).skew(0.5f).unit(ParamUnit::time));
        s.input(gateIn, "gate", "Gate", "Frei: Tastenanschlag (pro Stimme)", 0);
        s.input(retrigIn, "retrig", "Retrig", "Startet den Attack neu, während das Gate offen ist");
        s.output(envelopeOut, "env", "Hüllkurve", "0 bis 10 V");
        s.output(invertedOut, "inv", "Invers", "0 bis -10 V");
        return s.build<Adsr>();
    }

    ~Adsr() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* gateSource = dsp::withDefault(inputs[gateIn], context.gate);
        const Signal* retrig = inputs[retrigIn];
        const int numVoices = std::max(dsp::channelsOf(gateSource), dsp::channelsOf(retrig));
        outputs[envelopeOut].channels = numVoices;
        outputs[invertedOut].channels = numVoices;

        const Rates rates = readKnobs(context);
        const float* gateIns[maxVoices];
        const float* retrigIns[maxVoices];
        for (int v = 0; v < numVoices; ++v)
        {
            gateIns[v] = dsp::voiceSamples(gateSource, v);
            retrigIns[v] = dsp::voiceSamples(retrig, v);
        }
        int moving[maxVoices];
        const int numMoving = holdStillVoices(numVoices, gateIns, retrigIns, context.numSamples, rates, moving);
        stepMovingVoices(moving, numMoving, gateIns, retrigIns, context.numSamples, rates);
        showLoudest(numVoices);
    }

private:
    struct Rates
    {
        double attackIncrement;
        double decayCoefficient;
        double releaseCoefficient;
        double sustainLevel;
    };

    [[gnu::always_inline]] Rates readKnobs(const ProcessContext& context) const
    {
        const float attackSeconds = dsp::paramInRange(*this, attackParam);
        const float decaySeconds = dsp::paramInRange(*this, decayParam);
        const float sustain = dsp::paramInRange(*this, sustainParam);
        const float releaseSeconds = dsp::paramInRange(*this, releaseParam);
        return {
            .attackIncrement =
                static_cast<double>(context.sampleTime) / std::max(static_cast<double>(attackSeconds), 0.0005),
            // Decay and release get within 1 % of their target after the set time.
            .decayCoefficient = timeCoefficient(decaySeconds / 4.6, context.sampleRate),
            .releaseCoefficient = timeCoefficient(releaseSeconds / 4.6, context.sampleRate),
            .sustainLevel = sustain,
        };
    }

    // A voice held at its sustain level, or silent after its release, with no edge coming in this chunk,
    // keeps its level to the last bit: its outputs are filled without stepping it. Gives the number of the
    // others, listed in `moving`.
    [[gnu::always_inline]] int holdStillVoices(int numVoices, const float* const (&gateIns)[maxVoices],
                                               const float* const (&retrigIns)[maxVoices], int numSamples,
                                               const Rates& rates, int (&moving)[maxVoices])
    {
        int numMoving = 0;
        for (int v = 0; v < numVoices; ++v)
        {
            if (!holdsStill(v, gateIns[v], retrigIns[v], numSamples, rates))
            {
                moving[numMoving++] = v;
                continue;
            }
            const float out = static_cast<float>(level[v]);
            for (int j = 0; j < numSamples; ++j)
            {
                outputs[envelopeOut].samples[v][j] = out * 10.0f;
                outputs[invertedOut].samples[v][j] = out * -10.0f;
            }
        }
        return numMoving;
    }

    // The voices are independent chains: taking them all within each sample lets one voice's work fill the
    // time another waits on its last result.
    [[gnu::always_inline]] void stepMovingVoices(const int (&moving)[maxVoices], int numMoving,
                                                 const float* const (&gateIns)[maxVoices],
                                                 const float* const (&retrigIns)[maxVoices], int numSamples,
                                                 const Rates& rates)
    {
        for (int j = 0; j < numSamples; ++j)
            for (int m = 0; m < numMoving; ++m)
            {
                const int v = moving[m];
                const bool attackStep = followGate(v, j, gateIns, retrigIns);
                const float out = static_cast<float>(stepLevel(v, attackStep, rates));
                outputs[envelopeOut].samples[v][j] = out * 10.0f;
                outputs[invertedOut].samples[v][j] = out * -10.0f;
            }
    }

    // The gate's and the retrigger's edges at sample j: whether the voice climbs its attack there.
    [[gnu::always_inline]] bool followGate(int v, int j, const float* const (&gateIns)[maxVoices],
                                           const float* const (&retrigIns)[maxVoices])
    {
        const float gateVolts = gateIns[v][j];
        bool attackStep = false;
        if (gateHigh[v])
        {
            if (gateVolts <= dsp::SchmittTrigger::fallVolts)
            {
                gateHigh[v] = false;
                attacking[v] = false;
            }
            else
            {
                // Watched only while the gate is open: an edge during release is not remembered.
                const float rt = retrigIns[v][j];
                if (retrigHigh[v])
                {
                    if (rt <= dsp::SchmittTrigger::fallVolts)
                        retrigHigh[v] = false;
                }
                else if (rt >= dsp::SchmittTrigger::riseVolts)
                {
                    retrigHigh[v] = true;
                    attacking[v] = true;
                }
                attackStep = attacking[v];
            }
        }
        else if (gateVolts >= dsp::SchmittTrigger::riseVolts)
        {
            gateHigh[v] = true;
            attacking[v] = true;
            attackStep = true;
        }
        return attackStep;
    }

    // One sample of a voice's level: up the attack's straight line, or a step towards the sustain level
    // while the gate is open and towards silence after it closed. Gives the new level.
    [[gnu::always_inline]] double stepLevel(int v, bool attackStep, const Rates& rates)
    {
        double y = level[v];
        if (attackStep)
        {
            // Starts from the current level, so a retrigger never clicks down to zero. No flush here: a
            // long attack at a high rate climbs by less than the floor per sample.
            y += rates.attackIncrement;
            if (y >= 1.0)
            {
                y = 1.0;
                attacking[v] = false;
            }
        }
        else
        {
            const double target = gateHigh[v] ? rates.sustainLevel : 0.0;
            y += (gateHigh[v] ? rates.decayCoefficient : rates.releaseCoefficient) * (target - y);
            if (y < envelopeFloor)
                y = 0.0;
        }
        level[v] = y;
        return y;
    }

    // The panel's envelope display draws its level line from the light.
    void showLoudest(int numVoices)
    {
        float loudest = 0.0f;
        for (int v = 0; v < numVoices; ++v)
        {
            clearIfNotFinite(level[v]);
            loudest = std::max(loudest, static_cast<float>(level[v]));
        }
        setLight(levelLight, loudest);
    }

    // Whether a chunk would leave the voice's state and level exactly as they are: no gate or retrigger
    // edge, not attacking, and one decay or release step that does not move the level.
    bool holdsStill(int v, const float* gateIn, const float* retrigIn, int numSamples, const Rates& rates) const
    {
        // The level first: a moving envelope is turned away without looking at its inputs.
        const double y = level[v];
        const bool open = gateHigh[v];
        double next =
            y + (open ? rates.decayCoefficient : rates.releaseCoefficient) * ((open ? rates.sustainLevel : 0.0) - y);
        if (next < envelopeFloor)
            next = 0.0;
        if (next != y || (open && attacking[v]))
            return false;
        if (!open)
        {
            for (int j = 0; j < numSamples; ++j)
                if (dsp::SchmittTrigger::changes(false, gateIn[j]))
                    return false;
            return true;
        }
        for (int j = 0; j < numSamples; ++j)
            if (dsp::SchmittTrigger::changes(true, gateIn[j]) ||
                dsp::SchmittTrigger::changes(retrigHigh[v], retrigIn[j]))
                return false;
        return true;
    }

    double level[maxVoices] = {};
    bool attacking[maxVoices] = {};
    bool gateHigh[maxVoices] = {};
    bool retrigHigh[maxVoices] = {};
};

// ---------------------------------------------------------------------------------------------------------

class Lfo final : public Module
{
public:
    enum Param { rateParam, syncParam, polarityParam, pulseWidthParam, numParams };
    enum Input { rateIn, resetIn, numInputs };
    enum Output { sineOut, triangleOut, sawOut, squareOut, randomOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("lfo", "LFO", Category::modulation, 10, 2);
        s.help("Langsamer Oszillator für Modulation, frei oder im Takt der DAW.").lights(1);
        s.param(
            rateParam,
            largeKnob("rate", "Tempo").range(0.01f, 40.0f).init(1.0f).skew(1.5f).unit(ParamUnit::frequency).light(0));
        s.param(syncParam,
                choiceButton("sync", "Takt").choices(lfoDivisions()).help("Frei oder als Notenwert im DAW-Tempo"));
        s.param(polarityParam,
                choiceButton("polarity", "Polarität").choices({"Bipolar", "Unipolar"}).help("-5..+5 V oder 0..10 V"));
        s.param(pulseWidthParam, smallKnob("pw", "Pulsbreite").range(0.05f, 0.95f).init(0.5f).unit(ParamUnit::percent));
        s.input(rateIn, "rate", "Tempo", "Tempo-Modulation, 1 V = doppelt so schnell");
        s.input(resetIn, "reset", "Reset", "Setzt die Phase zurück");
        s.output(sineOut, "sin", "Sinus");
        s.output(triangleOut, "tri", "Dreieck");
        s.output(sawOut, "saw", "Säge");
        s.output(squareOut, "sqr", "Rechteck");
        s.output(randomOut, "rnd", "Zufall", "Neuer Zufallswert pro Durchlauf");
        return s.build<Lfo>();
    }

    ~Lfo() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (Signal& out : outputs)
            out.channels = 1;

        const Knobs knobs = readKnobs(context);
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        float phases[maxChunk];
        float randoms[maxChunk];
        walkPhase(context, knobs, n, phases, randoms);
        drawShapes(knobs, n, phases, randoms);
        const float lastSine = n > 0 ? dsp::sinTurns(phases[n - 1]) : 0.0f;
        setLight(0, context.numSamples > 0 ? (lastSine + 1.0f) * 0.5f : 0.5f);
    }

private:
    struct Knobs
    {
        double beats; // the "sync" choice's note value, 0 when free running
        bool locked;  // to the host's position
        double syncedStep;
        double freeStep;
        float offset;
        float pulseWidth;
    };

    [[gnu::always_inline]] Knobs readKnobs(const ProcessContext& context) const
    {
        const int syncIndex =
            dsp::clampToInt(dsp::paramInRange(*this, syncParam), 0, static_cast<int>(divisionBeats.size()) - 1);
        const double beats = divisionBeats[static_cast<size_t>(syncIndex)];
        const float rateHz = dsp::paramInRange(*this, rateParam);
        return {
            .beats = beats,
            .locked = beats > 0.0 && context.playing && context.ppqValid,
            .syncedStep =
                beats > 0.0 ? static_cast<double>(context.sampleTime) * context.beatsPerMinute / 60.0 / beats : 0.0,
            .freeStep = static_cast<double>(context.sampleTime) * rateHz,
            .offset = dsp::paramInRange(*this, polarityParam) > 0.5f ? 1.0f : 0.0f,
            .pulseWidth = dsp::paramInRange(*this, pulseWidthParam),
        };
    }

    // The phase walks sample by sample (in double, with its wraps and resets), drawing a new random value at
    // every wrap. Only channel 0 of either input counts: the LFO is one oscillator for every voice.
    [[gnu::always_inline]] void walkPhase(const ProcessContext& context, const Knobs& knobs, int n,
                                          float (&phases)[maxChunk], float (&randoms)[maxChunk])
    {
        const float* rateCv = inputs[rateIn] != nullptr ? inputs[rateIn]->samples[0] : nullptr;
        const float* resetVolts = inputs[resetIn] != nullptr ? inputs[resetIn]->samples[0] : dsp::silentChunk;
        for (int i = 0; i < n; ++i)
        {
            if (resetTrigger.rises(resetVolts[i]))
                phase = 0.0;

            const double previous = phase;
            double x;
            if (knobs.locked)
                x = (context.ppqPosition + i * context.ppqPerSample) / knobs.beats;
            else if (knobs.beats > 0.0)
                x = previous + knobs.syncedStep;
            else if (rateCv != nullptr)
                x = previous + knobs.freeStep * static_cast<double>(std::exp2(rateCv[i]));
            else
                x = previous + knobs.freeStep;

            // Inside the first turn x - floor(x) is x itself; only a wrap pays for the floor, which keeps
            // the floor off the chain from one sample's phase to the next.
            double wrapped = x;
            if (!(x > 0.0 && x < 1.0))
            {
                wrapped = x - std::floor(x);
                // A non-finite rate or position would leave the phase broken for good; a tiny negative
                // position (host pre-roll) can round up to exactly 1.
                if (!(wrapped >= 0.0 && wrapped < 1.0))
                    wrapped = 0.0;
            }
            phase = wrapped;
            if (previous > phase)
                randomValue = dsp::nextRandomFloat(rngState);
            phases[i] = static_cast<float>(phase);
            randoms[i] = randomValue;
        }
    }

    // The five shapes drawn from the phases side by side.
    [[gnu::always_inline]] void drawShapes(const Knobs& knobs, int n, const float (&phases)[maxChunk],
                                           const float (&randoms)[maxChunk])
    {
        const float offset = knobs.offset;
        const float pulseWidth = knobs.pulseWidth;
        float* sine = outputs[sineOut].samples[0];
        float* triangle = outputs[triangleOut].samples[0];
        float* saw = outputs[sawOut].samples[0];
        float* square = outputs[squareOut].samples[0];
        float* random = outputs[randomOut].samples[0];
        for (int i = 0; i < n; ++i)
        {
            const float p = phases[i];
            sine[i] = (dsp::sinTurns(p) + offset) * 5.0f;
            triangle[i] = (1.0f - 4.0f * std::abs(p - 0.5f) + offset) * 5.0f;
            saw[i] = (2.0f * p - 1.0f + offset) * 5.0f;
            square[i] = ((p < pulseWidth ? 1.0f : -1.0f) + offset) * 5.0f;
            random[i] = (randoms[i] + offset) * 5.0f;
        }
    }

    double phase = 0.0;
    float randomValue = 0.0f;
    dsp::SchmittTrigger resetTrigger;
    uint32_t rngState = 0x12345678u;
    // Beat length of each "sync" choice; index 0 (free running) is 0.
    std::array<double, 10> divisionBeats = syncChoiceBeats<10>(lfoDivisions());
};

// ---------------------------------------------------------------------------------------------------------

class SampleHold final : public Module
{
public:
    enum Param { slewParam, scaleParam, numParams };
    enum Input { signalIn, triggerIn, numInputs };
    enum Output { heldOut, noiseOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("sh", "Abtaster", Category::modulation, 8, 1);
        s.help("Sample & Hold: hält bei jedem Trigger den Eingang fest. Ohne Kabel: Zufall bei jedem "
               "Tastenanschlag.");
        s.lights(1);
        s.param(slewParam, smallKnob("slew", "Glätten").unit(ParamUnit::percent));
        s.param(scaleParam, smallKnob("scale", "Stärke").range(-1.0f, 1.0f).init(1.0f).unit(ParamUnit::percent));
        s.input(signalIn, "in", "Eingang", "Frei: internes Rauschen");
        s.input(triggerIn, "trig", "Trigger", "Frei: Tastenanschlag", 0);
        s.output(heldOut, "out", "Ausgang");
        s.output(noiseOut, "noise", "Rauschen");
        return s.build<SampleHold>();
    }

    ~SampleHold() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* in = inputs[signalIn];
        const Signal* trigger = dsp::withDefault(inputs[triggerIn], context.gate);
        const int numVoices = std::max(dsp::channelsOf(in), dsp::channelsOf(trigger));
        outputs[heldOut].channels = numVoices;
        outputs[noiseOut].channels = 1;

        const double coefficient = timeCoefficient(0.3 * dsp::paramInRange(*this, slewParam), context.sampleRate);
        const float scale = dsp::paramInRange(*this, scaleParam);

        // The noise draws come first so that a voice's random value follows the chunk's noise in the
        // one sequence of this module.
        float* noise = outputs[noiseOut].samples[0];
        for (int j = 0; j < context.numSamples; ++j)
            noise[j] = dsp::nextRandomFloat(rngState) * 5.0f;

        // The held values sample by sample, voice after voice (the order of the random draws), then the
        // glides of all voices side by side.
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        bool sampled = false;
        float heldSamples[maxVoices][maxChunk];
        for (int v = 0; v < numVoices; ++v)
        {
            const float* trig = dsp::voiceSamples(trigger, v);
            const float* value = dsp::voiceSamples(in, v);
            float current = held[v];
            // A trigger that stays on its side of the thresholds all chunk holds the value throughout.
            if (trigHigh[v].staysPut(trig, n))
            {
                std::fill_n(heldSamples[v], n, current);
                continue;
            }
            for (int j = 0; j < n; ++j)
            {
                if (trigHigh[v].rises(trig[j]))
                {
                    current = in != nullptr ? value[j] : dsp::nextRandomFloat(rngState) * 5.0f;
                    sampled = true;
                }
                heldSamples[v][j] = current;
            }
            held[v] = current;
        }

        alignas(16) VoiceRows targets;
        alignas(16) VoiceRows levels;
        dsp::voicesToSampleMajor(numVoices, targets, n, [&heldSamples](int v) { return heldSamples[v]; });
        smoothSideBySide(smoothed, numVoices, targets, levels, n, coefficient, coefficient);
        for (int j = 0; j < n; ++j)
            for (float& level : levels[j])
                level *= scale;
        rowsToVoices(levels, n, outputs[heldOut], numVoices);
        // A non-finite sample would otherwise keep the glide broken after the next good trigger.
        for (int v = 0; v < numVoices; ++v)
            dsp::resetIfNotFinite(held[v]);

        setLight(0, sampled ? 1.0f : light(0) * 0.85f);
    }

private:
    float held[maxVoices] = {};
    double smoothed[maxVoices] = {};
    dsp::SchmittTrigger trigHigh[maxVoices];
    uint32_t rngState = 0x9E3779B9u;
};

// ---------------------------------------------------------------------------------------------------------

class Slew final : public Module
{
public:
    enum Param { riseParam, fallParam, numParams };
    enum Input { signalIn, numInputs };
    enum Output { signalOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("slew", "Gleiter", Category::modulation, 7, 1);
        s.help("Portamento und Glättung: Sprünge werden zu Gleitbewegungen. Zwischen Klaviatur-V/Okt und "
               "Oszillator ergibt das Glide.");
        s.param(riseParam, smallKnob("rise", "Anstieg").range(0.0f, 5.0f).init(0.1f).skew(0.3f).unit(ParamUnit::time));
        s.param(fallParam, smallKnob("fall", "Abfall").range(0.0f, 5.0f).init(0.1f).skew(0.3f).unit(ParamUnit::time));
        s.input(signalIn, "in", "Eingang");
        s.output(signalOut, "out", "Ausgang");
        return s.build<Slew>();
    }

    ~Slew() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* in = inputs[signalIn];
        const int numVoices = dsp::channelsOf(in);
        outputs[signalOut].channels = numVoices;

        // The knob times reach within 1 % of a jump.
        const double riseCoefficient = timeCoefficient(dsp::paramInRange(*this, riseParam) / 4.6, context.sampleRate);
        const double fallCoefficient = timeCoefficient(dsp::paramInRange(*this, fallParam) / 4.6, context.sampleRate);

        const int n = std::clamp(context.numSamples, 0, maxChunk);
        alignas(16) VoiceRows targets;
        alignas(16) VoiceRows levels;
        dsp::voicesToSampleMajor(numVoices, targets, n, [in](int v) { return dsp::voiceSamples(in, v); });
        smoothSideBySide(current, numVoices, targets, levels, n, riseCoefficient, fallCoefficient);
        rowsToVoices(levels, n, outputs[signalOut], numVoices);
    }

private:
    double current[maxVoices] = {};
};

// ---------------------------------------------------------------------------------------------------------

class EnvelopeFollower final : public Module
{
public:
    enum Param { gainParam, thresholdParam, attackParam, releaseParam, numParams };
    enum Input { signalIn, numInputs };
    enum Output { envelopeOut, gateOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("follower", "Hüllkurvenfolger", Category::modulation, 9, 2);
        s.help("Macht aus der Lautstärke eines Signals eine Steuerspannung und ein Gate.").lights(1);
        s.param(gainParam, smallKnob("gain", "Verstärkung").range(-12.0f, 24.0f).unit(ParamUnit::decibels));
        s.param(thresholdParam,
                smallKnob("threshold", "Schwelle").range(0.1f, 9.0f).init(2.0f).unit(ParamUnit::volts).light(0));
        s.param(attackParam,
                smallKnob("attack", "Attack").range(0.0005f, 0.2f).init(0.005f).skew(0.02f).unit(ParamUnit::time));
        s.param(releaseParam,
                smallKnob("release", "Release").range(0.01f, 2.0f).init(0.15f).skew(0.2f).unit(ParamUnit::time));
        s.input(signalIn, "in", "Eingang");
        s.output(envelopeOut, "env", "Hüllkurve");
        s.output(gateOut, "gate", "Gate");
        return s.build<EnvelopeFollower>();
    }

    ~EnvelopeFollower() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* in = inputs[signalIn];
        const int numVoices = dsp::channelsOf(in);
        outputs[envelopeOut].channels = numVoices;
        outputs[gateOut].channels = numVoices;

        const float gain = std::pow(10.0f, 0.05f * dsp::paramInRange(*this, gainParam));
        const float threshold = dsp::paramInRange(*this, thresholdParam);
        const double attackCoefficient = timeCoefficient(dsp::paramInRange(*this, attackParam), context.sampleRate);
        const double releaseCoefficient = timeCoefficient(dsp::paramInRange(*this, releaseParam), context.sampleRate);

        const int n = std::clamp(context.numSamples, 0, maxChunk);
        alignas(16) VoiceRows targets;
        alignas(16) VoiceRows levels;
        dsp::voicesToSampleMajor(numVoices, targets, n, [in](int v) { return dsp::voiceSamples(in, v); });
        // Twice the rectified level: a full ±5 V signal reads as 10 V.
        for (int j = 0; j < n; ++j)
            for (float& x : targets[j])
                x = 2.0f * std::abs(x) * gain;
        smoothSideBySide(envelope, numVoices, targets, levels, n, attackCoefficient, releaseCoefficient);
        alignas(16) VoiceRows gates;
        for (int j = 0; j < n; ++j)
            for (int v = 0; v < maxVoices; ++v)
            {
                levels[j][v] = std::min(levels[j][v], 10.0f);
                gates[j][v] = levels[j][v] > threshold ? 10.0f : 0.0f;
            }
        rowsToVoices(levels, n, outputs[envelopeOut], numVoices);
        rowsToVoices(gates, n, outputs[gateOut], numVoices);
        float loudest = 0.0f;
        for (int v = 0; v < numVoices; ++v)
            loudest = std::max(loudest, static_cast<float>(envelope[v]));
        setLight(0, std::min(1.0f, loudest / 10.0f));
    }

private:
    double envelope[maxVoices] = {};
};

// ---------------------------------------------------------------------------------------------------------

// The knobs are bound to the host's macro parameters; the outputs follow the host values, so automation
// and the panel always agree.
class Macros final : public Module
{
public:
    // Knob and output k belong to host macro k + 1.
    enum Param { firstMacroParam, numParams = firstMacroParam + numMacros };
    enum Output { firstMacroOut, numOutputs = firstMacroOut + numMacros };

    static ModuleSpec spec()
    {
        SpecBuilder s("macro", "Makro", Category::modulation, 14, 4);
        s.help("Acht Regler, die die DAW automatisieren kann (Parameter Makro 1–8). Ausgänge 0 bis 10 V.");
        for (int k = 0; k < numMacros; ++k)
        {
            const std::string number = std::to_string(k + 1);
            s.param(firstMacroParam + k,
                    smallKnob("m" + number, "Makro " + number).init(0.5f).unit(ParamUnit::percent).macro(k));
            s.output(firstMacroOut + k, "m" + number, "M" + number);
        }
        return s.build<Macros>();
    }

    ~Macros() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (int k = 0; k < numMacros; ++k)
        {
            Signal& out = outputs[firstMacroOut + k];
            out.channels = 1;
            const float volts = context.macros != nullptr ? context.macros[k] * 10.0f : 0.0f;
            for (int j = 0; j < context.numSamples; ++j)
                out.samples[0][j] = volts;
        }
    }
};

// ---------------------------------------------------------------------------------------------------------

} // namespace

void addModulationModules(std::vector<ModuleSpec>& specs)
{
    for (auto spec : {Adsr::spec, Lfo::spec, SampleHold::spec, Slew::spec, EnvelopeFollower::spec, Macros::spec})
        specs.push_back(spec());
}

} // namespace sg
