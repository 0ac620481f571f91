#include "engine/registry.h"
#include "modules/dsp/fast_math.h"
#include "modules/dsp/lanes.h"
#include "modules/dsp/random.h"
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
using dsp::transpose4;

// Voice v's samples from voices[v]; n is a multiple of four or the tail is moved one by one.
void voicesToRows(const float* const (&voices)[maxVoices], int n, VoiceRows& rows)
{
    const int whole = n & ~3;
    for (int j = 0; j < whole; j += 4)
        for (int g = 0; g < maxVoices; g += 4)
        {
            Quad q[4];
            for (int r = 0; r < 4; ++r)
                std::memcpy(&q[r], voices[g + r] + j, sizeof q[r]);
            transpose4(q[0], q[1], q[2], q[3]);
            for (int r = 0; r < 4; ++r)
                std::memcpy(&rows[j + r][g], &q[r], sizeof q[r]);
        }
    for (int j = whole; j < n; ++j)
        for (int v = 0; v < maxVoices; ++v)
            rows[j][v] = voices[v][j];
}

void rowsToVoices(const VoiceRows& rows, int n, float* const (&voices)[maxVoices])
{
    const int whole = n & ~3;
    for (int j = 0; j < whole; j += 4)
        for (int g = 0; g < maxVoices; g += 4)
        {
            Quad q[4];
            for (int r = 0; r < 4; ++r)
                std::memcpy(&q[r], &rows[j + r][g], sizeof q[r]);
            transpose4(q[0], q[1], q[2], q[3]);
            for (int r = 0; r < 4; ++r)
                std::memcpy(voices[g + r] + j, &q[r], sizeof q[r]);
        }
    for (int j = whole; j < n; ++j)
        for (int v = 0; v < maxVoices; ++v)
            voices[v][j] = rows[j][v];
}

// Eight one-pole smoothers in double, two voices to an SSE2 register, stepping together. One voice's
// chain waits on its last result every sample; side by side the voices fill each other's waits. Each
// step is the one a voice takes alone, y += (y < target ? up : down) * (target - y), to the bit;
// `levels` gets float(y).
void smoothSideBySide(double (&state)[maxVoices], const VoiceRows& targets, VoiceRows& levels, int n, double up,
                      double down)
{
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
            dsp::FloatPair pairs[2] = {__builtin_shufflevector(quad, quad, 0, 1), __builtin_shufflevector(quad, quad, 2, 3)};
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
}

// ---------------------------------------------------------------------------------------------------------

class Adsr final : public Module
{
public:
    ~Adsr() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* gateSource = dsp::withDefault(inputs[0], context.gate);
        const Signal* retrig = inputs[1];
        const int numVoices = std::max(dsp::channelsOf(gateSource), dsp::channelsOf(retrig));
        outputs[0].channels = numVoices;
        outputs[1].channels = numVoices;

        const float attackSeconds = param(0);
        const float decaySeconds = param(1);
        const float sustain = param(2);
        const float releaseSeconds = param(3);
        // Decay and release get within 1 % of their target after the set time.
        const double decayCoefficient = timeCoefficient(decaySeconds / 4.6, context.sampleRate);
        const double releaseCoefficient = timeCoefficient(releaseSeconds / 4.6, context.sampleRate);
        const double attackIncrement =
            static_cast<double>(context.sampleTime) / std::max(static_cast<double>(attackSeconds), 0.0005);

        // The voices are independent chains: taking them all within each sample lets one voice's work
        // fill the time another waits on its last result.
        const float* gateIns[maxVoices];
        const float* retrigIns[maxVoices];
        for (int v = 0; v < numVoices; ++v)
        {
            gateIns[v] = dsp::voiceSamples(gateSource, v);
            retrigIns[v] = dsp::voiceSamples(retrig, v);
        }
        const double sustainLevel = sustain;

        // A voice held at its sustain level, or silent after its release, with no edge coming in this
        // chunk, keeps its level to the last bit: its outputs are filled without stepping it.
        int moving[maxVoices];
        int numMoving = 0;
        for (int v = 0; v < numVoices; ++v)
        {
            if (!holdsStill(v, gateIns[v], retrigIns[v], context.numSamples, decayCoefficient, releaseCoefficient,
                            sustainLevel))
            {
                moving[numMoving++] = v;
                continue;
            }
            const float out = static_cast<float>(level[v]);
            for (int j = 0; j < context.numSamples; ++j)
            {
                outputs[0].samples[v][j] = out * 10.0f;
                outputs[1].samples[v][j] = out * -10.0f;
            }
        }

        for (int j = 0; j < context.numSamples; ++j)
            for (int m = 0; m < numMoving; ++m)
            {
                const int v = moving[m];
                double y = level[v];
                const float g = gateIns[v][j];
                bool attackStep = false;
                if (gateHigh[v])
                {
                    if (g <= dsp::SchmittTrigger::fallVolts)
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
                else if (g >= dsp::SchmittTrigger::riseVolts)
                {
                    gateHigh[v] = true;
                    attacking[v] = true;
                    attackStep = true;
                }

                if (attackStep)
                {
                    // Starts from the current level, so a retrigger never clicks down to zero. No
                    // flush here: a long attack at a high rate climbs by less than the floor per sample.
                    y += attackIncrement;
                    if (y >= 1.0)
                    {
                        y = 1.0;
                        attacking[v] = false;
                    }
                }
                else
                {
                    const double target = gateHigh[v] ? sustainLevel : 0.0;
                    y += (gateHigh[v] ? decayCoefficient : releaseCoefficient) * (target - y);
                    if (y < envelopeFloor)
                        y = 0.0;
                }
                level[v] = y;
                const float out = static_cast<float>(y);
                outputs[0].samples[v][j] = out * 10.0f;
                outputs[1].samples[v][j] = out * -10.0f;
            }

        float loudest = 0.0f;
        for (int v = 0; v < numVoices; ++v)
        {
            clearIfNotFinite(level[v]);
            loudest = std::max(loudest, static_cast<float>(level[v]));
        }
        // The panel's envelope display draws its level line from this light.
        setLight(0, loudest);
    }

private:
    // Whether a chunk would leave the voice's state and level exactly as they are: no gate or retrigger
    // edge, not attacking, and one decay or release step that does not move the level.
    bool holdsStill(int v, const float* gateIn, const float* retrigIn, int numSamples, double decayCoefficient,
                    double releaseCoefficient, double sustainLevel) const
    {
        // The level first: a moving envelope is turned away without looking at its inputs.
        const double y = level[v];
        const bool open = gateHigh[v];
        double next = y + (open ? decayCoefficient : releaseCoefficient) * ((open ? sustainLevel : 0.0) - y);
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
            if (dsp::SchmittTrigger::changes(true, gateIn[j]) || dsp::SchmittTrigger::changes(retrigHigh[v], retrigIn[j]))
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
    Lfo()
    {
        // Resolved here, on the message thread: building the list or parsing its texts has no place in
        // a chunk.
        const auto& texts = divisions();
        for (size_t k = 1; k < divisionBeats.size() && k < texts.size(); ++k)
            divisionBeats[k] = divisionToBeats(texts[k]);
    }
    ~Lfo() override = default;

    static const std::vector<std::string>& divisions() { return lfoDivisions(); }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (Signal& out : outputs)
            out.channels = 1;

        const int syncIndex = dsp::clampToInt(param(1), 0, static_cast<int>(divisionBeats.size()) - 1);
        const double beats = divisionBeats[static_cast<size_t>(syncIndex)];
        const float rateHz = param(0);
        const float offset = param(2) > 0.5f ? 1.0f : 0.0f;
        const float pulseWidth = param(3);

        // Only channel 0 of either input counts: the LFO is one oscillator for every voice.
        const float* rateCv = inputs[0] != nullptr ? inputs[0]->samples[0] : nullptr;
        const float* resetIn = inputs[1] != nullptr ? inputs[1]->samples[0] : dsp::silentChunk;

        const bool locked = beats > 0.0 && context.playing && context.ppqValid;
        const double syncedStep =
            beats > 0.0 ? static_cast<double>(context.sampleTime) * context.beatsPerMinute / 60.0 / beats : 0.0;
        const double freeStep = static_cast<double>(context.sampleTime) * rateHz;

        // The phase walks sample by sample (in double, with its wraps and resets); the five shapes are
        // then drawn from it side by side.
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        float phases[maxChunk];
        float randoms[maxChunk];
        for (int i = 0; i < n; ++i)
        {
            if (resetTrigger.rises(resetIn[i]))
                phase = 0.0;

            const double previous = phase;
            double x;
            if (locked)
                x = (context.ppqPosition + i * context.ppqPerSample) / beats;
            else if (beats > 0.0)
                x = previous + syncedStep;
            else if (rateCv != nullptr)
                x = previous + freeStep * static_cast<double>(std::exp2(rateCv[i]));
            else
                x = previous + freeStep;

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

        float* sine = outputs[0].samples[0];
        float* triangle = outputs[1].samples[0];
        float* saw = outputs[2].samples[0];
        float* square = outputs[3].samples[0];
        float* random = outputs[4].samples[0];
        for (int i = 0; i < n; ++i)
        {
            const float p = phases[i];
            sine[i] = (dsp::sinTurns(p) + offset) * 5.0f;
            triangle[i] = (1.0f - 4.0f * std::abs(p - 0.5f) + offset) * 5.0f;
            saw[i] = (2.0f * p - 1.0f + offset) * 5.0f;
            square[i] = ((p < pulseWidth ? 1.0f : -1.0f) + offset) * 5.0f;
            random[i] = (randoms[i] + offset) * 5.0f;
        }
        const float lastSine = n > 0 ? dsp::sinTurns(phases[n - 1]) : 0.0f;

        setLight(0, context.numSamples > 0 ? (lastSine + 1.0f) * 0.5f : 0.5f);
    }

private:
    double phase = 0.0;
    float randomValue = 0.0f;
    dsp::SchmittTrigger resetTrigger;
    uint32_t rngState = 0x12345678u;
    // Beat length of each "sync" choice; index 0 (free running) stays 0.
    std::array<double, 10> divisionBeats{};
};

// ---------------------------------------------------------------------------------------------------------

class SampleHold final : public Module
{
public:
    ~SampleHold() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* in = inputs[0];
        const Signal* trigger = dsp::withDefault(inputs[1], context.gate);
        const int numVoices = std::max(dsp::channelsOf(in), dsp::channelsOf(trigger));
        outputs[0].channels = numVoices;
        outputs[1].channels = 1;

        const double coefficient = timeCoefficient(0.3 * param(0), context.sampleRate);
        const float scale = param(1);

        // The noise draws come first so that a voice's random value follows the chunk's noise in the
        // one sequence of this module.
        float* noise = outputs[1].samples[0];
        for (int j = 0; j < context.numSamples; ++j)
            noise[j] = dsp::nextRandomFloat(rngState) * 5.0f;

        // The held values sample by sample, voice after voice (the order of the random draws), then the
        // glides of all voices side by side.
        const int n = std::clamp(context.numSamples, 0, maxChunk);
        bool sampled = false;
        float heldSamples[maxVoices][maxChunk];
        const float* sources[maxVoices];
        float* sinks[maxVoices];
        float spare[maxChunk];
        for (int v = 0; v < maxVoices; ++v)
        {
            sources[v] = v < numVoices ? heldSamples[v] : dsp::silentChunk;
            sinks[v] = v < numVoices ? outputs[0].samples[v] : spare;
        }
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
        voicesToRows(sources, n, targets);
        double state[maxVoices] = {};
        std::copy_n(smoothed, numVoices, state);
        smoothSideBySide(state, targets, levels, n, coefficient, coefficient);
        for (int j = 0; j < n; ++j)
            for (float& level : levels[j])
                level *= scale;
        rowsToVoices(levels, n, sinks);
        for (int v = 0; v < numVoices; ++v)
        {
            // A non-finite sample would otherwise keep the glide broken after the next good trigger.
            dsp::resetIfNotFinite(held[v]);
            clearIfNotFinite(state[v]);
            smoothed[v] = state[v];
        }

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
    ~Slew() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* in = inputs[0];
        const int numVoices = dsp::channelsOf(in);
        outputs[0].channels = numVoices;

        // The knob times reach within 1 % of a jump.
        const double riseCoefficient = timeCoefficient(param(0) / 4.6, context.sampleRate);
        const double fallCoefficient = timeCoefficient(param(1) / 4.6, context.sampleRate);

        const int n = std::clamp(context.numSamples, 0, maxChunk);
        const float* sources[maxVoices];
        float* sinks[maxVoices];
        float spare[maxChunk];
        for (int v = 0; v < maxVoices; ++v)
        {
            sources[v] = v < numVoices ? dsp::voiceSamples(in, v) : dsp::silentChunk;
            sinks[v] = v < numVoices ? outputs[0].samples[v] : spare;
        }
        alignas(16) VoiceRows targets;
        alignas(16) VoiceRows levels;
        voicesToRows(sources, n, targets);
        double state[maxVoices] = {};
        std::copy_n(current, numVoices, state);
        smoothSideBySide(state, targets, levels, n, riseCoefficient, fallCoefficient);
        rowsToVoices(levels, n, sinks);
        for (int v = 0; v < numVoices; ++v)
        {
            clearIfNotFinite(state[v]);
            current[v] = state[v];
        }
    }

private:
    double current[maxVoices] = {};
};

// ---------------------------------------------------------------------------------------------------------

class EnvelopeFollower final : public Module
{
public:
    ~EnvelopeFollower() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const Signal* in = inputs[0];
        const int numVoices = dsp::channelsOf(in);
        outputs[0].channels = numVoices;
        outputs[1].channels = numVoices;

        const float gain = std::pow(10.0f, 0.05f * param(0));
        const float threshold = param(1);
        const double attackCoefficient = timeCoefficient(param(2), context.sampleRate);
        const double releaseCoefficient = timeCoefficient(param(3), context.sampleRate);

        const int n = std::clamp(context.numSamples, 0, maxChunk);
        const float* sources[maxVoices];
        float* levelSinks[maxVoices];
        float* gateSinks[maxVoices];
        float spare[maxChunk];
        for (int v = 0; v < maxVoices; ++v)
        {
            sources[v] = v < numVoices ? dsp::voiceSamples(in, v) : dsp::silentChunk;
            levelSinks[v] = v < numVoices ? outputs[0].samples[v] : spare;
            gateSinks[v] = v < numVoices ? outputs[1].samples[v] : spare;
        }
        alignas(16) VoiceRows targets;
        alignas(16) VoiceRows levels;
        voicesToRows(sources, n, targets);
        // Twice the rectified level: a full ±5 V signal reads as 10 V.
        for (int j = 0; j < n; ++j)
            for (float& x : targets[j])
                x = 2.0f * std::abs(x) * gain;
        double state[maxVoices] = {};
        std::copy_n(envelope, numVoices, state);
        smoothSideBySide(state, targets, levels, n, attackCoefficient, releaseCoefficient);
        std::copy_n(state, numVoices, envelope);
        alignas(16) VoiceRows gates;
        for (int j = 0; j < n; ++j)
            for (int v = 0; v < maxVoices; ++v)
            {
                levels[j][v] = std::min(levels[j][v], 10.0f);
                gates[j][v] = levels[j][v] > threshold ? 10.0f : 0.0f;
            }
        rowsToVoices(levels, n, levelSinks);
        rowsToVoices(gates, n, gateSinks);
        float loudest = 0.0f;
        for (int v = 0; v < numVoices; ++v)
        {
            clearIfNotFinite(envelope[v]);
            loudest = std::max(loudest, static_cast<float>(envelope[v]));
        }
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
    ~Macros() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (size_t k = 0; k < outputs.size(); ++k)
        {
            Signal& out = outputs[k];
            out.channels = 1;
            const float volts = context.macros != nullptr && k < 8 ? context.macros[k] * 10.0f : 0.0f;
            for (int j = 0; j < context.numSamples; ++j)
                out.samples[0][j] = volts;
        }
    }
};

// ---------------------------------------------------------------------------------------------------------

ParamSpec macroKnob(int k)
{
    const std::string number = std::to_string(k);
    return {.id = "m" + number, .name = "Makro " + number, .min = 0.0f, .max = 1.0f, .defaultValue = 0.5f,
            .skewCentre = 0.0f, .unit = ParamUnit::percent, .style = ControlStyle::smallKnob, .choices = {},
            .light = -1, .macro = k - 1, .stepped = false, .help = ""};
}

PortSpec macroOutput(int k)
{
    const std::string number = std::to_string(k);
    return {.id = "m" + number, .name = "M" + number, .help = "", .light = -1};
}

} // namespace

void addModulationModules(std::vector<ModuleSpec>& specs)
{
    specs.push_back({
        .id = "adsr",
        .name = "Hüllkurve",
        .help = "ADSR-Hüllkurve. Ohne Kabel am Gate startet sie bei jedem Tastenanschlag, pro Stimme.",
        .category = Category::modulation,
        .widthHp = 12,
        .columns = 4,
        .display = DisplayKind::envelope,
        .displayHeight = 62,
        .lightCount = 1,
        // The panel's envelope display reads these four by position.
        .paramSpecs = {
            {.id = "a", .name = "Attack", .min = 0.001f, .max = 10.0f, .defaultValue = 0.01f, .skewCentre = 0.3f,
             .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
            {.id = "d", .name = "Decay", .min = 0.001f, .max = 10.0f, .defaultValue = 0.3f, .skewCentre = 0.4f,
             .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
            {.id = "s", .name = "Sustain", .min = 0.0f, .max = 1.0f, .defaultValue = 0.6f, .skewCentre = 0.0f,
             .unit = ParamUnit::percent, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
            {.id = "r", .name = "Release", .min = 0.001f, .max = 10.0f, .defaultValue = 0.4f, .skewCentre = 0.5f,
             .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
        },
        .inputs = {
            {.id = "gate", .name = "Gate", .help = "Frei: Tastenanschlag (pro Stimme)", .light = 0},
            {.id = "retrig", .name = "Retrig", .help = "Startet den Attack neu, während das Gate offen ist",
             .light = -1},
        },
        .outputs = {
            {.id = "env", .name = "Hüllkurve", .help = "0 bis 10 V", .light = -1},
            {.id = "inv", .name = "Invers", .help = "0 bis -10 V", .light = -1},
        },
        .factory = [] { return std::make_unique<Adsr>(); },
    });

    specs.push_back({
        .id = "lfo",
        .name = "LFO",
        .help = "Langsamer Oszillator für Modulation, frei oder im Takt der DAW.",
        .category = Category::modulation,
        .widthHp = 10,
        .columns = 2,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 1,
        .paramSpecs = {
            {.id = "rate", .name = "Tempo", .min = 0.01f, .max = 40.0f, .defaultValue = 1.0f, .skewCentre = 1.5f,
             .unit = ParamUnit::frequency, .style = ControlStyle::largeKnob, .choices = {}, .light = 0, .macro = -1,
             .stepped = false, .help = ""},
            {.id = "sync", .name = "Takt", .min = 0.0f, .max = 9.0f, .defaultValue = 0.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::choice, .style = ControlStyle::choiceButton, .choices = lfoDivisions(), .light = -1,
             .macro = -1, .stepped = true, .help = "Frei oder als Notenwert im DAW-Tempo"},
            {.id = "polarity", .name = "Polarität", .min = 0.0f, .max = 1.0f, .defaultValue = 0.0f,
             .skewCentre = 0.0f, .unit = ParamUnit::choice, .style = ControlStyle::choiceButton,
             .choices = {"Bipolar", "Unipolar"}, .light = -1, .macro = -1, .stepped = true,
             .help = "-5..+5 V oder 0..10 V"},
            {.id = "pw", .name = "Pulsbreite", .min = 0.05f, .max = 0.95f, .defaultValue = 0.5f, .skewCentre = 0.0f,
             .unit = ParamUnit::percent, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
        },
        .inputs = {
            {.id = "rate", .name = "Tempo", .help = "Tempo-Modulation, 1 V = doppelt so schnell", .light = -1},
            {.id = "reset", .name = "Reset", .help = "Setzt die Phase zurück", .light = -1},
        },
        .outputs = {
            {.id = "sin", .name = "Sinus", .help = "", .light = -1},
            {.id = "tri", .name = "Dreieck", .help = "", .light = -1},
            {.id = "saw", .name = "Säge", .help = "", .light = -1},
            {.id = "sqr", .name = "Rechteck", .help = "", .light = -1},
            {.id = "rnd", .name = "Zufall", .help = "Neuer Zufallswert pro Durchlauf", .light = -1},
        },
        .factory = [] { return std::make_unique<Lfo>(); },
    });

    specs.push_back({
        .id = "sh",
        .name = "Abtaster",
        .help = "Sample & Hold: hält bei jedem Trigger den Eingang fest. Ohne Kabel: Zufall bei jedem "
                "Tastenanschlag.",
        .category = Category::modulation,
        .widthHp = 8,
        .columns = 1,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 1,
        .paramSpecs = {
            {.id = "slew", .name = "Glätten", .min = 0.0f, .max = 1.0f, .defaultValue = 0.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::percent, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
            {.id = "scale", .name = "Stärke", .min = -1.0f, .max = 1.0f, .defaultValue = 1.0f, .skewCentre = 0.0f,
             .unit = ParamUnit::percent, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
        },
        .inputs = {
            {.id = "in", .name = "Eingang", .help = "Frei: internes Rauschen", .light = -1},
            {.id = "trig", .name = "Trigger", .help = "Frei: Tastenanschlag", .light = 0},
        },
        .outputs = {
            {.id = "out", .name = "Ausgang", .help = "", .light = -1},
            {.id = "noise", .name = "Rauschen", .help = "", .light = -1},
        },
        .factory = [] { return std::make_unique<SampleHold>(); },
    });

    specs.push_back({
        .id = "slew",
        .name = "Gleiter",
        .help = "Portamento und Glättung: Sprünge werden zu Gleitbewegungen. Zwischen Klaviatur-V/Okt und "
                "Oszillator ergibt das Glide.",
        .category = Category::modulation,
        .widthHp = 7,
        .columns = 1,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 0,
        .paramSpecs = {
            {.id = "rise", .name = "Anstieg", .min = 0.0f, .max = 5.0f, .defaultValue = 0.1f, .skewCentre = 0.3f,
             .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
            {.id = "fall", .name = "Abfall", .min = 0.0f, .max = 5.0f, .defaultValue = 0.1f, .skewCentre = 0.3f,
             .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {}, .light = -1, .macro = -1,
             .stepped = false, .help = ""},
        },
        .inputs = {
            {.id = "in", .name = "Eingang", .help = "", .light = -1},
        },
        .outputs = {
            {.id = "out", .name = "Ausgang", .help = "", .light = -1},
        },
        .factory = [] { return std::make_unique<Slew>(); },
    });

    specs.push_back({
        .id = "follower",
        .name = "Hüllkurvenfolger",
        .help = "Macht aus der Lautstärke eines Signals eine Steuerspannung und ein Gate.",
        .category = Category::modulation,
        .widthHp = 9,
        .columns = 2,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 1,
        .paramSpecs = {
            {.id = "gain", .name = "Verstärkung", .min = -12.0f, .max = 24.0f, .defaultValue = 0.0f,
             .skewCentre = 0.0f, .unit = ParamUnit::decibels, .style = ControlStyle::smallKnob, .choices = {},
             .light = -1, .macro = -1, .stepped = false, .help = ""},
            {.id = "threshold", .name = "Schwelle", .min = 0.1f, .max = 9.0f, .defaultValue = 2.0f,
             .skewCentre = 0.0f, .unit = ParamUnit::volts, .style = ControlStyle::smallKnob, .choices = {},
             .light = 0, .macro = -1, .stepped = false, .help = ""},
            {.id = "attack", .name = "Attack", .min = 0.0005f, .max = 0.2f, .defaultValue = 0.005f,
             .skewCentre = 0.02f, .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {},
             .light = -1, .macro = -1, .stepped = false, .help = ""},
            {.id = "release", .name = "Release", .min = 0.01f, .max = 2.0f, .defaultValue = 0.15f,
             .skewCentre = 0.2f, .unit = ParamUnit::time, .style = ControlStyle::smallKnob, .choices = {},
             .light = -1, .macro = -1, .stepped = false, .help = ""},
        },
        .inputs = {
            {.id = "in", .name = "Eingang", .help = "", .light = -1},
        },
        .outputs = {
            {.id = "env", .name = "Hüllkurve", .help = "", .light = -1},
            {.id = "gate", .name = "Gate", .help = "", .light = -1},
        },
        .factory = [] { return std::make_unique<EnvelopeFollower>(); },
    });

    specs.push_back({
        .id = "macro",
        .name = "Makro",
        .help = "Acht Regler, die die DAW automatisieren kann (Parameter Makro 1–8). Ausgänge 0 bis 10 V.",
        .category = Category::modulation,
        .widthHp = 14,
        .columns = 4,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 0,
        .paramSpecs = {macroKnob(1), macroKnob(2), macroKnob(3), macroKnob(4), macroKnob(5), macroKnob(6),
                       macroKnob(7), macroKnob(8)},
        .inputs = {},
        .outputs = {macroOutput(1), macroOutput(2), macroOutput(3), macroOutput(4), macroOutput(5),
                    macroOutput(6), macroOutput(7), macroOutput(8)},
        .factory = [] { return std::make_unique<Macros>(); },
    });
}

} // namespace sg
