#include "dsp/lanes.h"
#include "dsp/random.h"
#include "engine/registry.h"
#include "engine/spec_builder.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"
#include "modules/dsp/step_clock.h"
#include "modules/tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace sg
{

namespace
{

using dsp::firstChannel;

// Engines never hand out more, but a module must not write past its buffers if one did.
int chunkLength(const ProcessContext& context)
{
    return std::clamp(context.numSamples, 0, maxChunk);
}

// ---------------------------------------------------------------------------------------------------------
// MIDI input

class MidiToCv final : public Module
{
public:
    enum Output { voctOut, gateOut, velocityOut, pressureOut, retrigOut, bendOut, modOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("midi", "MIDI-Eingang", Category::control, 10, 0);
        s.help("Die Noten aus DAW, MIDI-Keyboard und Klaviatur als Steuerspannungen, polyphon.");
        s.output(voctOut, "voct", "V/Okt");
        s.output(gateOut, "gate", "Gate");
        s.output(velocityOut, "vel", "Anschlag", "0 bis 10 V");
        s.output(pressureOut, "at", "Druck", "Aftertouch 0 bis 10 V");
        s.output(retrigOut, "retrig", "Trigger", "Kurzer Impuls bei jedem Anschlag");
        s.output(bendOut, "bend", "Bend", "Pitch-Bend -5 bis +5 V");
        s.output(modOut, "mod", "Modrad", "0 bis 10 V");
        return s.build<MidiToCv>();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = context.pitch != nullptr ? dsp::channelsOf(context.pitch) : 1;
        for (int port : {voctOut, gateOut, velocityOut, pressureOut, retrigOut})
            outputs[static_cast<size_t>(port)].channels = voices;
        outputs[bendOut].channels = 1;
        outputs[modOut].channels = 1;

        const int n = chunkLength(context);
        const int retrigLength = dsp::triggerPulseLength(context.sampleRate, 0.001f);
        for (int v = 0; v < voices; ++v)
        {
            const float* gate = dsp::voiceSamples(context.gate, v);
            std::copy_n(dsp::voiceSamples(context.pitch, v), n, outputs[voctOut].samples[v]);
            std::copy_n(gate, n, outputs[gateOut].samples[v]);
            std::copy_n(dsp::voiceSamples(context.velocity, v), n, outputs[velocityOut].samples[v]);
            std::copy_n(dsp::voiceSamples(context.pressure, v), n, outputs[pressureOut].samples[v]);

            // A gate that stays on its side of the trigger's thresholds for the whole chunk (a held or
            // a silent voice) cannot start a pulse: the running one only counts down.
            float* retrig = outputs[retrigOut].samples[v];
            if (gateTriggers[v].staysPut(gate, n))
            {
                const int32_t running = pulseSamples[v];
                for (int j = 0; j < n; ++j)
                    retrig[j] = j < running ? 10.0f : 0.0f;
                pulseSamples[v] = std::max(running - n, 0);
                continue;
            }
            for (int j = 0; j < n; ++j)
            {
                if (gateTriggers[v].rises(gate[j]))
                    pulseSamples[v] = retrigLength;
                retrig[j] = pulseSamples[v] > 0 ? 10.0f : 0.0f;
                if (pulseSamples[v] > 0)
                    --pulseSamples[v];
            }
        }

        // Bend arrives as semitones / 12: the full ±2 semitones span ±5 V.
        const float bend = context.pitchBend * 30.0f;
        const float wheel = context.modWheel * 10.0f;
        for (int j = 0; j < n; ++j)
        {
            outputs[bendOut].samples[0][j] = bend;
            outputs[modOut].samples[0][j] = wheel;
        }
    }

private:
    dsp::SchmittTrigger gateTriggers[maxVoices];
    int32_t pulseSamples[maxVoices] = {};
};

// ---------------------------------------------------------------------------------------------------------
// Clock

class Clock final : public Module
{
public:
    enum Param { bpmParam, sourceParam, runParam, widthParam, numParams };
    enum Input { resetIn, numInputs };
    enum Output { quarterOut, eighthOut, sixteenthOut, halfOut, wholeOut, resetOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("clock", "Taktgeber", Category::control, 10, 2);
        s.help("Taktimpulse in Vierteln, Achteln, Sechzehnteln, Halben und Ganzen, frei oder im Takt der DAW.");
        s.lights(1);
        s.param(bpmParam, largeKnob("bpm", "Tempo").range(30.0f, 300.0f).init(120.0f).unit(ParamUnit::tempo).light(0));
        s.param(sourceParam, choiceButton("source", "Quelle")
                                 .choices({"Intern", "DAW"})
                                 .init(1.0f)
                                 .help("DAW: folgt Tempo und Transport des Hosts"));
        s.param(runParam,
                choiceButton("run", "Lauf").choices({"Stopp", "Läuft"}).init(1.0f).help("Nur für die interne Quelle"));
        s.param(widthParam, smallKnob("pw", "Pulsbreite").range(0.05f, 0.95f).init(0.5f).unit(ParamUnit::percent));
        s.input(resetIn, "reset", "Reset");
        s.output(quarterOut, "x1", "1/4");
        s.output(eighthOut, "x2", "1/8");
        s.output(sixteenthOut, "x4", "1/16");
        s.output(halfOut, "d2", "1/2");
        s.output(wholeOut, "d4", "1/1");
        s.output(resetOut, "reset", "Reset", "Impuls beim Start");
        return s.build<Clock>();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (int port = 0; port < numOutputs; ++port)
            outputs[static_cast<size_t>(port)].channels = 1;
        const int n = chunkLength(context);
        if (n == 0)
            return; // keeps a start pulse for the first chunk that has samples

        const bool followHost = dsp::paramInRange(*this, sourceParam) > 0.5f && context.ppqValid;
        const bool running = followHost ? context.playing : dsp::paramInRange(*this, runParam) > 0.5f;
        const double increment =
            static_cast<double>(dsp::paramInRange(*this, bpmParam)) / 60.0 * static_cast<double>(context.sampleTime);
        const double pulseWidth = dsp::paramInRange(*this, widthParam);
        const int resetLength = dsp::triggerPulseLength(context.sampleRate);
        // A broken song position must not leave the own tempo stuck once the clock is switched back.
        if (!std::isfinite(phase))
            phase = 0.0;

        static constexpr double factors[] = {1.0, 2.0, 4.0, 0.5, 0.25};
        for (int j = 0; j < n; ++j)
        {
            const bool edge = resetTrigger.rises(firstChannel(inputs[resetIn], j));
            bool restart = edge;
            if (followHost)
            {
                const double previous = phase;
                phase = context.ppqPosition + static_cast<double>(j) * context.ppqPerSample;
                restart = edge || previous - 0.01 > phase; // the host jumped back (a loop)
            }
            else if (running)
            {
                phase = edge ? 0.0 : phase + increment;
            }

            if (restart || (j == 0 && running && !wasRunning))
                resetPulse = resetLength;

            for (int k = 0; k < 5; ++k)
            {
                const double beats = phase * factors[k];
                const bool high = running && beats - std::floor(beats) < pulseWidth;
                outputs[static_cast<size_t>(k)].samples[0][j] = high ? 10.0f : 0.0f;
            }
            outputs[resetOut].samples[0][j] = resetPulse > 0 ? 10.0f : 0.0f;
            if (resetPulse > 0)
                --resetPulse;
        }

        wasRunning = running;
        setLight(0, outputs[quarterOut].samples[0][n - 1] > 0.0f ? 1.0f : 0.0f);
    }

private:
    double phase = 0.0; // beats, never wrapped
    bool wasRunning = false;
    int32_t resetPulse = 0;
    dsp::SchmittTrigger resetTrigger;
};

// ---------------------------------------------------------------------------------------------------------
// Step sequencer and arpeggiator

constexpr int numSteps = 8;

// The note values as beat lengths, worked out when a module is made, so the audio thread reads a table
// instead of parsing text.
class DivisionBeats
{
public:
    DivisionBeats()
    {
        const auto& divisions = sequencerDivisions();
        count = std::min(static_cast<int>(divisions.size()), static_cast<int>(beats.size()));
        for (int i = 0; i < count; ++i)
            beats[static_cast<size_t>(i)] = divisionToBeats(divisions[static_cast<size_t>(i)]);
    }

    double operator()(float divParam) const
    {
        return beats[static_cast<size_t>(dsp::clampToInt(divParam, 0, count - 1))];
    }

private:
    std::array<double, 8> beats{};
    int count = 0;
};

class StepSequencer final : public Module
{
public:
    // The eight pitches from pitchParam on, the eight gate switches from gateParam on, then the rest.
    enum Param {
        pitchParam,
        gateParam = numSteps,
        lengthParam = 2 * numSteps,
        gateLengthParam,
        quantParam,
        divParam,
        numParams
    };
    enum Input { clockIn, resetIn, transposeIn, numInputs };
    enum Output { voctOut, gateOut, eocOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("seq", "Sequenzer", Category::control, 30, 8);
        s.help("Acht Schritte mit Tonhöhe und Gate. Ohne Takt-Kabel läuft er im Tempo der DAW.").lights(8);
        for (int k = 0; k < numSteps; ++k)
            s.param(pitchParam + k, smallKnob("step" + std::to_string(k + 1), std::to_string(k + 1))
                                        .range(-12.0f, 24.0f)
                                        .unit(ParamUnit::semitones)
                                        .light(k));
        for (int k = 0; k < numSteps; ++k)
            s.param(gateParam + k,
                    choiceButton("gate" + std::to_string(k + 1), "Gate").choices({"Aus", "An"}).init(1.0f));
        s.param(lengthParam,
                smallKnob("length", "Schritte").range(1.0f, 8.0f).init(8.0f).unit(ParamUnit::integer).stepped());
        s.param(gateLengthParam,
                smallKnob("gatelen", "Gatelänge").range(0.05f, 1.0f).init(0.5f).unit(ParamUnit::percent));
        s.param(quantParam, choiceButton("quant", "Raster").choices({"Halbtöne", "Frei"}));
        s.param(divParam, choiceButton("div", "Takt")
                              .choices(sequencerDivisions())
                              .init(1.0f)
                              .help("Notenwert der internen Uhr (ohne Takt-Kabel)"));
        s.input(clockIn, "clock", "Takt", "Frei: interne Uhr im DAW-Tempo");
        s.input(resetIn, "reset", "Reset");
        s.input(transposeIn, "transpose", "Transp.", "Wird zur Tonhöhe addiert (1 V/Okt)");
        s.output(voctOut, "voct", "V/Okt");
        s.output(gateOut, "gate", "Gate");
        s.output(eocOut, "eoc", "Ende", "Impuls am letzten Schritt");
        return s.build<StepSequencer>();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (auto& output : outputs)
            output.channels = 1;
        const int n = chunkLength(context);

        const int length = dsp::clampToInt(dsp::paramInRange(*this, lengthParam), 1, numSteps);
        const float gateLength = dsp::paramInRange(*this, gateLengthParam);
        const bool semitones = dsp::paramInRange(*this, quantParam) < 0.5f;
        const int eocLength = dsp::triggerPulseLength(context.sampleRate);
        clock.beginChunk(context, inputs[clockIn], divisionBeats(dsp::paramInRange(*this, divParam)));

        // The step's pitch changes only with the step (before the first, the first step's).
        auto stepVolts = [&] {
            float semis = dsp::paramInRange(*this, pitchParam + std::max(step, 0));
            if (semitones)
                semis = std::trunc(semis + std::copysign(0.49999997f, semis));
            return semis / 12.0f;
        };
        float volts = stepVolts();
        for (int j = 0; j < n; ++j)
        {
            if (clock.resets(firstChannel(inputs[resetIn], j)))
            {
                step = -1;
                clock.phase = 0.0;
                volts = stepVolts();
            }
            if (clock.advance(j))
            {
                step = (step + 1) % length;
                gateSamples = dsp::paramInRange(*this, gateParam + step) > 0.5f ? clock.gateSamples(gateLength) : 0;
                if (step == length - 1)
                    eocSamples = eocLength;
                volts = stepVolts();
            }

            outputs[voctOut].samples[0][j] = volts + firstChannel(inputs[transposeIn], j);
            outputs[gateOut].samples[0][j] = gateSamples > 0 ? 10.0f : 0.0f;
            outputs[eocOut].samples[0][j] = eocSamples > 0 ? 10.0f : 0.0f;
            if (gateSamples > 0)
                --gateSamples;
            if (eocSamples > 0)
                --eocSamples;
        }

        for (int k = 0; k < std::min(numLights, numSteps); ++k)
            setLight(k, step == k ? 1.0f : 0.0f);
    }

private:
    dsp::StepClock clock;
    DivisionBeats divisionBeats;
    int32_t step = -1; // before the first step
    int32_t gateSamples = 0;
    int32_t eocSamples = 0;
};

class Arpeggiator final : public Module
{
public:
    enum Param { modeParam, octavesParam, divParam, gateLengthParam, latchParam, numParams };
    enum Mode { up, down, upDown, random, asPlayed };
    enum Input { clockIn, resetIn, numInputs };
    enum Output { voctOut, gateOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("arp", "Arpeggiator", Category::control, 12, 3);
        s.help("Spielt die gehaltenen Tasten nacheinander, im Tempo der DAW oder eines Taktgebers.");
        s.lights(1);
        s.param(modeParam, choiceButton("mode", "Richtung").choices({"Auf", "Ab", "Auf & Ab", "Zufall", "Gespielt"}));
        s.param(octavesParam,
                smallKnob("octaves", "Oktaven").range(1.0f, 4.0f).init(1.0f).unit(ParamUnit::integer).stepped());
        s.param(divParam, choiceButton("div", "Takt").choices(sequencerDivisions()).init(3.0f));
        s.param(gateLengthParam,
                smallKnob("gatelen", "Gatelänge").range(0.05f, 1.0f).init(0.5f).unit(ParamUnit::percent));
        s.param(latchParam, choiceButton("latch", "Halten")
                                .choices({"Aus", "An"})
                                .help("Spielt weiter, wenn die Tasten losgelassen sind"));
        s.input(clockIn, "clock", "Takt", "Frei: interne Uhr im DAW-Tempo");
        s.input(resetIn, "reset", "Reset");
        s.output(voctOut, "voct", "V/Okt");
        s.output(gateOut, "gate", "Gate", "", 0);
        return s.build<Arpeggiator>();
    }

    static constexpr int maxNotes = 32;

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        for (auto& output : outputs)
            output.channels = 1;
        const int n = chunkLength(context);

        collectHeldNotes(context);
        const int octaves = dsp::clampToInt(dsp::paramInRange(*this, octavesParam), 1, 4);
        const int mode = dsp::clampToInt(dsp::paramInRange(*this, modeParam), up, asPlayed);
        const int span = octaves * noteCount;
        cycleLength = mode == upDown && span >= 3 ? 2 * span - 2 : span;
        if (cycleLength > 0 && position >= cycleLength)
            position %= cycleLength;

        const float gateLength = dsp::paramInRange(*this, gateLengthParam);
        clock.beginChunk(context, inputs[clockIn], divisionBeats(dsp::paramInRange(*this, divParam)));

        // The note changes only with a step.
        auto noteVolts = [&] { return static_cast<float>(currentNote - 60) / 12.0f + context.pitchBend; };
        float volts = noteVolts();
        for (int j = 0; j < n; ++j)
        {
            // Unlike the sequencer, a reset keeps the phase: the arpeggio stays on the host's grid.
            if (clock.resets(firstChannel(inputs[resetIn], j)))
                position = -1;
            if (clock.advance(j))
            {
                takeStep(mode, span, gateLength);
                volts = noteVolts();
            }
            if (cycleLength == 0)
                gateSamples = 0;

            outputs[voctOut].samples[0][j] = volts;
            outputs[gateOut].samples[0][j] = gateSamples > 0 ? 10.0f : 0.0f;
            if (gateSamples > 0)
                --gateSamples;
        }

        setLight(0, gateSamples > 0 ? 1.0f : 0.0f);
    }

private:
    void collectHeldNotes(const ProcessContext& context)
    {
        const bool latch = dsp::paramInRange(*this, latchParam) > 0.5f;
        const int held = context.heldNotes != nullptr ? std::clamp(context.numHeldNotes, 0, maxNotes) : 0;
        if (held == 0)
        {
            released = true;
            if (!latch)
                noteCount = 0;
            return;
        }
        // Latched, the list survives held keys; the first key after letting go of all starts a new one.
        if (!latch || released)
            noteCount = 0;
        released = false;
        for (int k = 0; k < held; ++k)
        {
            const int32_t note = context.heldNotes[k];
            if (noteCount < maxNotes && std::find(notes, notes + noteCount, note) == notes + noteCount)
                notes[noteCount++] = note;
        }
    }

    void takeStep(int mode, int span, float gateLength)
    {
        if (cycleLength == 0)
        {
            gateSamples = 0;
            return;
        }
        position = (position + 1) % cycleLength;

        int index = position;
        if (mode == down)
            index = span - 1 - position;
        else if (mode == upDown)
            index = position < span ? position : 2 * span - 2 - position;
        else if (mode == random)
            index = static_cast<int>(dsp::nextRandom(rngState) % static_cast<uint32_t>(span));

        int32_t ordered[maxNotes];
        std::copy(notes, notes + noteCount, ordered);
        if (mode != asPlayed)
            std::sort(ordered, ordered + noteCount);
        currentNote = ordered[index % noteCount] + 12 * (index / noteCount);
        gateSamples = clock.gateSamples(gateLength);
    }

    dsp::StepClock clock;
    DivisionBeats divisionBeats;
    int32_t gateSamples = 0;
    int32_t notes[maxNotes] = {};
    int32_t noteCount = 0;
    int32_t cycleLength = 0;
    int32_t position = -1;
    int32_t currentNote = 60; // 0 V until the first step
    bool released = true;
    uint32_t rngState = 0x2545f491u;
};

// ---------------------------------------------------------------------------------------------------------
// Quantizer

struct Scale
{
    const char* name;
    int count;
    std::array<int, 12> degrees; // semitones above the root, ascending
};

// Constant, so the audio thread never builds it.
constexpr std::array<Scale, 9> scales = {{
    {"Chromatisch", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Dur", 7, {0, 2, 4, 5, 7, 9, 11}},
    {"Moll", 7, {0, 2, 3, 5, 7, 8, 10}},
    {"Dorisch", 7, {0, 2, 3, 5, 7, 9, 10}},
    {"Mixolydisch", 7, {0, 2, 4, 5, 7, 9, 10}},
    {"Pentatonik Dur", 5, {0, 2, 4, 7, 9}},
    {"Pentatonik Moll", 5, {0, 3, 5, 7, 10}},
    {"Blues", 6, {0, 3, 5, 6, 7, 10}},
    {"Ganzton", 6, {0, 2, 4, 6, 8, 10}},
}};

std::vector<std::string> scaleNames()
{
    std::vector<std::string> names;
    for (const Scale& s : scales)
        names.emplace_back(s.name);
    return names;
}

// The nearest tone of a scale for every position f in [0, 12] above the root, looked up by ceil(2 f).
// Between two neighbouring tones (the last degree and the root an octave up included) the boundary is
// their midpoint, a whole number once doubled; a position on it goes to the lower tone. Inside the
// octave the distances to the two tones around a position are exact in float, so this is the tone the
// candidate-by-candidate search of `nearestBySearch` finds, to the bit.
using NearestTones = std::array<float, 25>;

constexpr std::array<NearestTones, scales.size()> nearestTones = [] {
    std::array<NearestTones, scales.size()> all{};
    for (size_t k = 0; k < scales.size(); ++k)
    {
        const Scale& scale = scales[k];
        for (int cell = 0; cell <= 24; ++cell)
        {
            int tone = 0;
            for (int d = 0; d < scale.count; ++d)
            {
                const int here = scale.degrees[static_cast<size_t>(d)];
                const int next = d + 1 < scale.count ? scale.degrees[static_cast<size_t>(d + 1)] : 12;
                if (here + next < cell) // past the midpoint
                    tone = next;
            }
            all[k][static_cast<size_t>(cell)] = static_cast<float>(tone);
        }
    }
    return all;
}();

// floor() without SSE4.1's rounding, to the last bit but for the sign of a zero result (always +0 here).
// Beyond 2^23 every float is whole already (and NaN stays NaN).
template <typename T>
inline T floorExact(T x)
{
    const auto fractional = dsp::magnitude(x) < 8388608.0f;
    const T inRange = dsp::onlyWhere(fractional, x);
    T whole = dsp::toFloat(dsp::truncateToInt(inRange));
    whole -= dsp::onlyWhere(whole > inRange, T{} + 1.0f);
    return dsp::select(fractional, whole, x);
}

// Where an input lands: its octave above the root, its place within that octave (semitones), and the
// half-semitone cell of the nearest-tone table it falls in. Returns whether the place is within the octave
// (rounding can leave a position on 12 itself; beyond that, or NaN, only a huge input gets).
template <typename T>
inline auto placeInOctave(T volts, float root, T& octave, T& inOctave, dsp::IntOf<T>& cell)
{
    const T semis = volts * 12.0f - root;
    // The sign of a zero octave changes neither the position's cell nor the tone.
    octave = floorExact(semis / 12.0f);
    inOctave = semis - 12.0f * octave;
    const auto inside = dsp::both(inOctave >= 0.0f, inOctave <= 12.0f);
    cell = dsp::ceilToInt(dsp::onlyWhere(inside, inOctave + inOctave));
    return inside;
}

class Quantizer final : public Module
{
public:
    enum Param { scaleParam, rootParam, transposeParam, numParams };
    enum Input { pitchIn, numInputs };
    enum Output { pitchOut, trigOut, numOutputs };

    static ModuleSpec spec()
    {
        SpecBuilder s("quant", "Quantisierer", Category::control, 8, 1);
        s.help("Rastet Tonhöhen auf die Töne einer Tonleiter ein.");
        s.param(scaleParam, choiceButton("scale", "Skala").choices(scaleNames()).init(1.0f));
        s.param(rootParam, choiceButton("root", "Grundton")
                               .choices({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "H"}));
        s.param(transposeParam,
                smallKnob("transpose", "Transponieren").range(-12.0f, 12.0f).unit(ParamUnit::semitones).stepped());
        s.input(pitchIn, "in", "Eingang");
        s.output(pitchOut, "out", "Ausgang");
        s.output(trigOut, "trig", "Wechsel", "Impuls bei jedem neuen Ton");
        return s.build<Quantizer>();
    }

    void process(const ProcessContext& context) SG_NONBLOCKING override
    {
        const int voices = dsp::channelsOf(inputs[pitchIn]);
        outputs[pitchOut].channels = voices;
        outputs[trigOut].channels = voices;
        const int n = chunkLength(context);

        const auto scaleIndex = static_cast<size_t>(
            dsp::clampToInt(dsp::paramInRange(*this, scaleParam), 0, static_cast<int>(scales.size()) - 1));
        const Scale& scale = scales[scaleIndex];
        const NearestTones& tones = nearestTones[scaleIndex];
        const auto root = static_cast<float>(dsp::clampToInt(dsp::paramInRange(*this, rootParam), 0, 11));
        const float transpose = dsp::paramInRange(*this, transposeParam);
        const int pulseLength = dsp::triggerPulseLength(context.sampleRate);

        // A whole chunk with its length known to the compiler runs its loops without remainders.
        if (n == maxChunk)
            for (int v = 0; v < voices; ++v)
                quantizeVoice(v, maxChunk, scale, tones, root, transpose, pulseLength);
        else
            for (int v = 0; v < voices; ++v)
                quantizeVoice(v, n, scale, tones, root, transpose, pulseLength);
    }

private:
    // Inlined into both calls above, so each gets loops for its own chunk length.
    [[gnu::always_inline]] void quantizeVoice(int v, int n, const Scale& scale, const NearestTones& tones, float root,
                                              float transpose, int pulseLength)
    {
        const float* in = dsp::voiceSamples(inputs[pitchIn], v);
        float octaves[maxChunk];
        float inOctave[maxChunk];
        int32_t cells[maxChunk];
        int outside = 0;
        int i = 0;
        // Four samples at a time, the rest one by one, with the same steps.
        dsp::QuadInt outsideLanes = {};
        for (; i + 4 <= n; i += 4)
        {
            dsp::Quad octave, place;
            dsp::QuadInt cell;
            outsideLanes |= ~placeInOctave(dsp::loadQuad(in + i), root, octave, place, cell);
            dsp::storeQuad(octaves + i, octave);
            dsp::storeQuad(inOctave + i, place);
            std::memcpy(cells + i, &cell, sizeof cell);
        }
        outside = dsp::anyLane(outsideLanes) ? 1 : 0;
        for (; i < n; ++i)
            outside += placeInOctave(in[i], root, octaves[i], inOctave[i], cells[i]) ? 0 : 1;
        float best[maxChunk];
        if (outside == 0)
            for (int j = 0; j < n; ++j)
                best[j] = tones[static_cast<size_t>(cells[j])];
        else
            nearestBySearch(scale, inOctave, best, n);

        // pitches[0] is the tone before this chunk, pitches[j + 1] the one of sample j.
        float pitches[maxChunk + 1];
        pitches[0] = lastOutput[v];
        float* quantized = outputs[pitchOut].samples[v];
        for (int j = 0; j < n; ++j)
        {
            const float y = 12.0f * octaves[j] + best[j] + root + transpose;
            pitches[j + 1] = y;
            quantized[j] = y / 12.0f;
        }
        emitChangePulses(pitches, n, pulseLength, v);
    }

    // A tone counts as new when it is more than 1e-4 semitones from the last new one. When each
    // sample's tone either equals the one before or is that far from it, the last new tone is always
    // the previous sample's, so the new tones are found side by side; and as a pulse outlasts a chunk,
    // the trigger is high up to where the previous pulse ends and again from the first new tone on.
    // Otherwise (a fractional transposition near zero, NaN, a very low sample rate) sample by sample.
    [[gnu::always_inline]] void emitChangePulses(const float* pitches, int n, int pulseLength, int v)
    {
        float* trig = outputs[trigOut].samples[v];
        int32_t isNew[maxChunk];
        int unclear = 0;
        int newTones = 0;
        for (int j = 0; j < n; ++j)
        {
            isNew[j] = std::abs(pitches[j + 1] - pitches[j]) > 1e-4f ? 1 : 0;
            unclear += isNew[j] != 0 || pitches[j + 1] == pitches[j] ? 0 : 1;
            newTones += isNew[j];
        }
        if (unclear == 0 && pulseLength >= n)
        {
            int firstNew = n;
            int lastNew = -1;
            if (newTones > 0)
            {
                firstNew = 0;
                while (isNew[firstNew] == 0)
                    ++firstNew;
                lastNew = n - 1;
                while (isNew[lastNew] == 0)
                    --lastNew;
            }
            const int32_t running = pulseSamples[v];
            for (int j = 0; j < n; ++j)
                trig[j] = j < running || j >= firstNew ? 10.0f : 0.0f;
            lastOutput[v] = pitches[n];
            pulseSamples[v] = lastNew >= 0 ? pulseLength - (n - lastNew) : std::max(running - n, 0);
            return;
        }
        float last = lastOutput[v];
        int32_t pulse = pulseSamples[v];
        for (int j = 0; j < n; ++j)
        {
            if (std::abs(pitches[j + 1] - last) > 1e-4f)
            {
                last = pitches[j + 1];
                pulse = pulseLength;
            }
            trig[j] = pulse > 0 ? 10.0f : 0.0f;
            if (pulse > 0)
                --pulse;
        }
        lastOutput[v] = last;
        pulseSamples[v] = pulse;
    }

    // Every candidate an octave below, inside and above: for positions outside the octave, which only
    // huge or non-finite inputs reach.
    static void nearestBySearch(const Scale& scale, const float* inOctave, float* best, int n)
    {
        float bestDistance[maxChunk];
        for (int j = 0; j < n; ++j)
        {
            best[j] = 0.0f;
            bestDistance[j] = 1e9f;
        }
        // Candidates ascend, so of two equally near tones the lower wins.
        for (int shift = -12; shift <= 12; shift += 12)
            for (int d = 0; d < scale.count; ++d)
            {
                const auto candidate = static_cast<float>(scale.degrees[static_cast<size_t>(d)] + shift);
                for (int j = 0; j < n; ++j)
                {
                    // A NaN distance is never nearer.
                    const float distance = std::abs(candidate - inOctave[j]);
                    const float nearer = distance < bestDistance[j] ? 1.0f : 0.0f;
                    best[j] += nearer * (candidate - best[j]);
                    bestDistance[j] = std::min(bestDistance[j], distance);
                }
            }
    }

    float lastOutput[maxVoices] = {}; // semitones
    int32_t pulseSamples[maxVoices] = {};
};

} // namespace

void addSequencingModules(std::vector<ModuleSpec>& specs)
{
    for (auto spec : {MidiToCv::spec, Clock::spec, StepSequencer::spec, Arpeggiator::spec, Quantizer::spec})
        specs.push_back(spec());
}

} // namespace sg
