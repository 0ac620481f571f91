/*
 * Tests the modulation kinds (envelope, LFO, sample and hold, slew, envelope follower and macro)
 * first through their registry declarations and then through their outputs, mostly on a
 * ModuleHarness and twice through a full Engine render. The small helpers turn a recorded output
 * stream into sample indices: the first sample meeting a condition, the samples where a saw starts
 * over, and the samples where a held value changes. Those indices are compared with times or rates
 * multiplied by the sample rate; for example, a 10 ms attack at 48 kHz should peak near sample
 * 480. Many tests check that non-finite inputs, parameters or host positions leave the output
 * finite and recovered.
 */
#include "engine/engine.h"
#include "engine/registry.h"
#include "modules/tempo.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using sgtest::ModuleHarness;

namespace
{

// First sample at or after `from` where the predicate holds; -1 when it never does.
template <typename Predicate>
long firstWhere(const std::vector<float>& samples, Predicate holds, size_t from = 0)
{
    // Linear scan from `from`; a start at or past the end returns −1 without reading.
    for (size_t i = from; i < samples.size(); ++i)
        if (holds(samples[i]))
            return static_cast<long>(i);
    return -1;
}

// Samples where a rising ramp (saw) starts over.
std::vector<long> wraps(const std::vector<float>& saw)
{
    std::vector<long> at;
    // A drop of more than 1 V between neighbours counts as a wrap; the steady rise of the slower
    // saws used here is far below 1 V per sample, so only the reset to the bottom qualifies.
    for (size_t i = 1; i < saw.size(); ++i)
        if (saw[i] < saw[i - 1] - 1.0f)
            at.push_back(static_cast<long>(i));
    return at;
}

// Exact comparison, so it suits held outputs such as random or sampled values, where every step is
// a real change.
std::vector<long> changes(const std::vector<float>& samples)
{
    std::vector<long> at;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i] != samples[i - 1])
            at.push_back(static_cast<long>(i));
    return at;
}

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Declarations

TEST(ModulationKinds, AppearInMenuOrderWithTheirPanels)
{
    // One row per kind in the order addModulationModules appends them, with the panel size,
    // display, light count and port and knob counts each must declare.
    const struct
    {
        const char* id;
        const char* name;
        int widthHp, columns;
        sg::DisplayKind display;
        int displayHeight, lights;
        size_t params, inputs, outputs;
    } kinds[] = {
        {"adsr", "Hüllkurve", 12, 4, sg::DisplayKind::envelope, 62, 1, 4, 2, 2},
        {"lfo", "LFO", 10, 2, sg::DisplayKind::none, 0, 1, 4, 2, 5},
        {"sh", "Abtaster", 8, 1, sg::DisplayKind::none, 0, 1, 2, 2, 2},
        {"slew", "Gleiter", 7, 1, sg::DisplayKind::none, 0, 0, 2, 1, 1},
        {"follower", "Hüllkurvenfolger", 9, 2, sg::DisplayKind::none, 0, 1, 4, 1, 2},
        {"macro", "Makro", 14, 4, sg::DisplayKind::none, 0, 0, 8, 0, 8},
    };

    std::vector<sg::ModuleSpec> specs;
    sg::addModulationModules(specs);
    // Asserted rather than expected so the loop below never indexes past the table.
    ASSERT_EQ(specs.size(), std::size(kinds));
    for (size_t k = 0; k < specs.size(); ++k)
    {
        const auto& spec = specs[k];
        const auto& want = kinds[k];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(spec.id, want.id);
        EXPECT_EQ(spec.name, want.name);
        EXPECT_EQ(spec.category, sg::Category::modulation);
        EXPECT_EQ(spec.widthHp, want.widthHp);
        EXPECT_EQ(spec.columns, want.columns);
        EXPECT_EQ(spec.display, want.display);
        EXPECT_EQ(spec.displayHeight, want.displayHeight);
        EXPECT_EQ(spec.lightCount, want.lights);
        EXPECT_EQ(spec.paramSpecs.size(), want.params);
        EXPECT_EQ(spec.inputs.size(), want.inputs);
        EXPECT_EQ(spec.outputs.size(), want.outputs);
        // Asserted so the factory call below is only made when one exists.
        ASSERT_TRUE(spec.factory);
        EXPECT_NE(spec.factory(), nullptr);
        for (const auto& p : spec.paramSpecs)
        {
            // Each knob's default must lie inside its own range.
            EXPECT_LE(p.min, p.defaultValue) << p.id;
            EXPECT_LE(p.defaultValue, p.max) << p.id;
        }
    }
    // The kinds are also reachable through the global lookup, not only through the list built
    // here.
    EXPECT_NE(sg::findSpec("follower"), nullptr);
}

TEST(ModulationKinds, EnvelopeDisplayFindsAttackDecaySustainReleaseInOrder)
{
    // Dereferenced directly: the registry lookup must find "adsr" for this test to mean anything.
    const sg::ModuleSpec& adsr = *sg::findSpec("adsr");
    EXPECT_EQ(sgtest::idsOf(adsr.paramSpecs), (std::vector<std::string>{"a", "d", "s", "r"}));
    // Light 0 of the envelope sits on its gate jack.
    EXPECT_EQ(sgtest::byId(adsr.inputs, "gate").light, 0); // the gate jack shows the envelope level
}

TEST(ModulationKinds, LfoSyncChoicesAreTheNoteValues)
{
    // The sync choices are the shared note-value list, and a maximum of 9 allows indices 0 to 9.
    const sg::ParamSpec& sync = sgtest::byId(sg::findSpec("lfo")->paramSpecs, "sync");
    EXPECT_EQ(sync.choices, sg::lfoDivisions());
    EXPECT_TRUE(sync.stepped);
    EXPECT_EQ(sync.max, 9.0f);
}

TEST(ModulationKinds, MacroKnobsAreBoundToHostMacrosOneToEight)
{
    // Knob k (1 to 8) is tied to host macro index k − 1, and the output of the same id carries it.
    const sg::ModuleSpec& macro = *sg::findSpec("macro");
    std::vector<std::string> ids;
    for (int k = 1; k <= 8; ++k)
        ids.push_back("m" + std::to_string(k));
    EXPECT_EQ(sgtest::idsOf(macro.paramSpecs), ids);
    EXPECT_EQ(sgtest::idsOf(macro.outputs), ids);
    for (int k = 0; k < 8; ++k)
    {
        const std::string number = std::to_string(k + 1);
        const sg::ParamSpec& knob = sgtest::byId(macro.paramSpecs, "m" + number);
        EXPECT_EQ(knob.name, "Makro " + number);
        EXPECT_EQ(knob.macro, k);
        EXPECT_EQ(sgtest::byId(macro.outputs, "m" + number).name, "M" + number);
    }
}

// Knob values reach the kinds unchecked from hosts and patch files: beyond their range they act as the
// nearest end, NaN as the default. Every input is fed gates of 8 V with a tone on top; every output counts.
TEST(ModulationKinds, KnobsBeyondTheirRangeActAsTheNearestEndAndNaNAsTheDefault)
{
    // Each case names a kind, a knob, the value written and the in-range value it should behave
    // like: e.g. a 50 s attack acts as 10 s, a NaN decay as the 0.3 s default.
    const sgtest::KnobCase cases[] = {
        {"adsr", "a", 50.0f, 10.0f},
        {"adsr", "d", notANumber, 0.3f},
        {"adsr", "s", -1.0f, 0.0f},
        {"adsr", "r", 0.0f, 0.001f},
        {"lfo", "rate", 1e4f, 40.0f},
        {"lfo", "sync", 99.0f, 9.0f},
        {"lfo", "polarity", infinity, 1.0f},
        {"lfo", "pw", notANumber, 0.5f},
        {"sh", "slew", notANumber, 0.0f},
        {"sh", "scale", -4.0f, -1.0f},
        {"slew", "rise", 60.0f, 5.0f},
        {"slew", "fall", -2.0f, 0.0f},
        {"follower", "gain", 100.0f, 24.0f},
        {"follower", "threshold", notANumber, 2.0f},
        {"follower", "attack", 0.0f, 0.0005f},
        {"follower", "release", 1e9f, 2.0f},
    };
    // The lambda drives the harness for the comparison and returns every output's channel 0,
    // appended chunk by chunk, so one recording covers all outputs.
    for (const auto& c : cases)
        sgtest::expectKnobActsAs(c, [](ModuleHarness& h) {
            std::vector<float> heard;
            std::vector<sg::Signal*> fed;
            for (const sg::PortSpec& port : h.spec().inputs)
                fed.push_back(&h.input(port.id));
            // 9600 samples at the harness's default rate is 0.2 s, long enough for several gate
            // changes.
            for (int start = 0; start < 9600; start += sg::maxChunk)
            {
                for (int i = 0; i < sg::maxChunk; ++i)
                {
                    // Integer division makes the gate alternate in 1000-sample halves: 8 V for
                    // samples 0 to 999, 0 V for 1000 to 1999, and so on.
                    const float gate = (start + i) / 1000 % 2 == 0 ? 8.0f : 0.0f;
                    for (sg::Signal* signal : fed)
                        signal->samples[0][i] = gate + 2.0f * sgtest::sine(220.0, start + i);
                }
                h.processChunk(sg::maxChunk);
                // The recording is chunk-major: each chunk's outputs follow one another, not each
                // output's whole stream.
                for (const sg::Signal& out : h.module().outputs)
                    heard.insert(heard.end(), out.samples[0], out.samples[0] + sg::maxChunk);
            }
            return heard;
        });
}

// ---------------------------------------------------------------------------------------------------------
// Envelope

TEST(Envelope, AttackDecayAndReleaseTakeTheirSetTimes)
{
    const struct
    {
        float sampleRate, attack, decay, sustain, release;
    } cases[] = {
        {48000.0f, 0.01f, 0.3f, 0.6f, 0.4f},
        {96000.0f, 0.01f, 0.3f, 0.6f, 0.4f},
        {96000.0f, 0.5f, 1.0f, 0.25f, 2.0f},
        {48000.0f, 0.001f, 0.05f, 0.9f, 0.02f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, a " << c.attack << " d " << c.decay);
        ModuleHarness h("adsr", c.sampleRate);
        h.setParam("a", c.attack);
        h.setParam("d", c.decay);
        h.setParam("s", c.sustain);
        h.setParam("r", c.release);
        h.setNoteGate(0, true);
        // Holding for the attack plus three decay times leaves the decay about a millionth of its
        // distance from the sustain level, so the last sample sits on it: 0.01 s + 0.9 s at 48 kHz
        // is 43680 samples.
        const int held = static_cast<int>((c.attack + 3.0f * c.decay) * c.sampleRate);
        const auto env = h.run(held, "env");

        // Rises in a straight line from the note's first sample to 10 V.
        const long peakAt = firstWhere(env, [](float v) { return v >= 10.0f; });
        EXPECT_NEAR(peakAt, c.attack * c.sampleRate, 2.0);
        const long halfway = peakAt / 2;
        // Sample k holds 10·(k+1)/(attack·rate): the first sample of the note is already above
        // zero.
        EXPECT_NEAR(env[static_cast<size_t>(halfway)], 10.0f * (halfway + 1) / (c.attack * c.sampleRate), 0.01f);

        // The decay gets within 1 % of the way to the sustain level after the decay time.
        const float near = 10.0f * (c.sustain + 0.0101f * (1.0f - c.sustain));
        // The search starts at the peak so the attack's passage through the same level is not
        // found.
        const long sustainAt = firstWhere(env, [&](float v) { return v <= near; }, static_cast<size_t>(peakAt));
        EXPECT_NEAR(sustainAt - peakAt, c.decay * c.sampleRate, 0.01 * c.decay * c.sampleRate + 2.0);
        EXPECT_NEAR(env.back(), 10.0f * c.sustain, 0.01f);

        h.setNoteGate(0, false);
        const auto tail = h.run(static_cast<int>(3.5f * c.release * c.sampleRate), "env");
        // The release is measured like the decay, to 1.01 % of the level it falls from.
        const long releasedAt = firstWhere(tail, [&](float v) { return v <= 10.0f * c.sustain * 0.0101f; });
        EXPECT_NEAR(releasedAt, c.release * c.sampleRate, 0.01 * c.release * c.sampleRate + 2.0);
        // Compared exactly: the release must end on 0 V, not merely approach it.
        EXPECT_EQ(tail.back(), 0.0f) << "a finished release is exact silence";
    }
}

TEST(Envelope, InvertedOutputMirrorsTheEnvelopeAndTheLightShowsTheLevel)
{
    // Default knobs; the gate opens through a played note rather than the gate jack.
    ModuleHarness h("adsr");
    h.setNoteGate(0, true);
    const auto env = h.run(300, "env");
    const auto& inv = h.output("inv");
    // 300 % 32 − 1 = 11 is the index of the last sample of the run's final, partial chunk, the
    // same sample as env.back().
    EXPECT_EQ(inv.samples[0][300 % 32 - 1], -env.back());
    EXPECT_NEAR(h.module().light(0), env.back() / 10.0f, 1e-6f);
}

TEST(Envelope, LongestAttackClimbsFromTheFirstSampleAtHighSampleRates)
{
    // 10 s at 192 kHz climbs by about 5e-7 per sample, less than the level that counts as silence.
    ModuleHarness h("adsr", 192000.0f);
    // At 192 kHz a 10 s attack to 10 V rises 10 / 1 920 000 ≈ 5.2e-6 V per sample.
    h.setParam("a", 10.0f);
    h.setNoteGate(0, true);
    const auto env = h.run(192000, "env");
    EXPECT_GT(env[0], 0.0f);
    EXPECT_NEAR(env.back(), 1.0f, 0.05f); // a tenth of the way after one of ten seconds
}

TEST(Envelope, GateOpensAtOneVoltAndClosesAtHalfAVolt)
{
    ModuleHarness h("adsr");
    // The 64-sample stretches stay well inside a 1 s attack, so rising and falling tell open from
    // closed.
    h.setParam("a", 1.0f); // still rising throughout, so every change of direction shows
    sg::Signal& gate = h.input("gate");
    // Opening needs at least 1 V and closing needs at most 0.5 V; between the two the gate keeps
    // its state.
    const float steps[] = {0.7f, 1.0f, 0.6f, 0.5f, 0.9f, 1.0f};
    std::vector<std::vector<float>> stretches;
    for (float volts : steps)
    {
        sgtest::fill(gate, volts);
        stretches.push_back(h.run(64, "env"));
    }
    EXPECT_EQ(sgtest::peak(stretches[0]), 0.0f) << "0.7 V does not open the gate";
    EXPECT_GT(stretches[1].back(), stretches[1].front()) << "1.0 V opens it";
    EXPECT_GT(stretches[2].back(), stretches[1].back()) << "0.6 V keeps it open";
    EXPECT_LT(stretches[3].back(), stretches[3].front()) << "0.5 V closes it";
    EXPECT_LT(stretches[4].back(), stretches[4].front()) << "0.9 V does not reopen it";
    EXPECT_GT(stretches[5].back(), stretches[5].front()) << "1.0 V again does";
}

TEST(Envelope, RetrigRestartsTheAttackFromTheCurrentLevelOnlyWhileTheGateIsOpen)
{
    ModuleHarness h("adsr");
    h.setParam("a", 0.01f);
    h.setParam("d", 0.01f);
    h.setParam("s", 0.5f);
    sg::Signal& retrig = h.input("retrig");
    // Patching retrig makes its jack count; it starts low so the first fill below is a rising
    // edge.
    sgtest::fill(retrig, 0.0f);

    // Edges while the gate is closed are not remembered.
    for (int i = 0; i < 4; ++i)
    {
        sgtest::fill(retrig, i % 2 == 0 ? 10.0f : 0.0f);
        EXPECT_EQ(sgtest::peak(h.run(32, "env")), 0.0f);
    }

    // 4800 samples is 0.1 s, well past the 10 ms attack and 10 ms decay, so the level rests at 0.5
    // × 10 V.
    h.setNoteGate(0, true);
    const auto sustained = h.run(4800, "env");
    EXPECT_NEAR(sustained.back(), 5.0f, 0.01f);

    // A rising edge with the gate open restarts the attack from 5 V; at 10 V per 480 samples the
    // remaining 5 V takes 240.
    sgtest::fill(retrig, 10.0f);
    const auto again = h.run(480, "env");
    // 240 samples back up from half way at 480 samples for the whole attack.
    EXPECT_GT(again[0], sustained.back());
    EXPECT_LT(again[0], 5.2f) << "no drop to zero before the new attack";
    EXPECT_NEAR(firstWhere(again, [](float v) { return v >= 10.0f; }), 240, 2);
}

// A voice resting at its sustain level or silent after its release is not stepped sample by sample; an
// edge in the middle of a chunk after such a rest must still act on its own sample.
TEST(Envelope, EdgesAfterARestActOnTheirOwnSample)
{
    struct Case
    {
        const char* what;
        bool gateFrom, gateTo; // gate before and after the edge
        bool retrigRises;      // with the gate held open
    };
    const Case cases[] = {{"gate closes after sustain", true, false, false},
                          {"gate opens after silence", false, true, false},
                          {"retrig rises during sustain", true, true, true}};
    // 9613 is 0.2 s plus 13 samples, so the edge falls inside a chunk long after every stage has
    // settled.
    constexpr int edge = 9600 + 13; // mid-chunk, long after every stage has settled
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModuleHarness h("adsr");
        h.setParam("a", 0.001f);
        h.setParam("d", 0.01f);
        h.setParam("s", 0.5f);
        h.setParam("r", 0.01f);
        sg::Signal& gate = h.input("gate");
        sg::Signal& retrig = h.input("retrig");
        // The callback fills each chunk before it is processed; `start` is the chunk's first
        // sample in the whole run.
        const auto env = h.run(edge + 100, "env", 0, [&](int start, int n) {
            for (int i = 0; i < n; ++i)
            {
                const bool after = start + i >= edge;
                gate.samples[0][i] = (after ? c.gateTo : c.gateFrom) ? 10.0f : 0.0f;
                retrig.samples[0][i] = c.retrigRises && after ? 10.0f : 0.0f;
            }
        });
        // Equal neighbours before the edge show the envelope is resting, not still moving.
        EXPECT_EQ(env[edge - 2], env[edge - 1]) << "at rest before the edge";
        EXPECT_NE(env[edge], env[edge - 1]) << "moving on the edge's sample";
    }
}

TEST(Envelope, EachPlayedVoiceHasItsOwnEnvelope)
{
    // Two voices at 48 kHz with default knobs: a 480-sample attack, a 0.3 s decay and a 6 V
    // sustain.
    ModuleHarness h("adsr", 48000.0f, 2);
    h.setNoteGate(0, true);
    h.run(960, "env");
    h.setNoteGate(1, true);
    const auto voices = h.runAll(96, "env");
    // Voice 0 is 960 + 96 samples old, and after its 480-sample attack that leaves 576 samples of
    // decay, the figure used below.
    ASSERT_EQ(voices.size(), 2u);
    // Voice 0 is 96 samples into its decay toward 6 V, with a time constant of 0.3 s / 4.6.
    EXPECT_NEAR(voices[0].back(), 6.0f + 4.0f * std::exp(-576.0f / (48000.0f * 0.3f / 4.6f)), 0.01f);
    // Voice 1 is only 96 samples into a 480-sample attack: 10 · 96/480 = 2 V.
    EXPECT_NEAR(voices[1].back(), 10.0f * 96.0f / 480.0f, 0.01f) << "voice 1 attacks from zero";
    EXPECT_NEAR(h.module().light(0), voices[0].back() / 10.0f, 1e-6f) << "the light follows the loudest";
}

TEST(Envelope, FollowsMidiNotesThroughTheEngine)
{
    sg::Engine engine;
    // 96 kHz with one voice; parameter 0 is the attack, set to 20 ms, i.e. 1920 samples.
    engine.prepare(96000.0f);
    engine.voices = 1;
    sg::Module* adsr = engine.addModule("adsr", 0, 0);
    ASSERT_NE(adsr, nullptr);
    adsr->setParam(0, 0.02f);
    engine.connect(adsr->id, 0, sg::outputModuleId, 0, 0);
    // The note event is placed at sample 1000 of a 9600-sample render.
    const auto out = sgtest::render(engine, 9600, {sgtest::noteOn(60, 100, 1000)});
    const float top = sgtest::peak(out.left);
    // The engine's output gives tanh(0.08 · v) for a patched voltage v, so a 10 V peak reads
    // tanh(0.8).
    EXPECT_NEAR(top, std::tanh(0.08f * 10.0f), 1e-3f);
    const long peakAt = firstWhere(out.left, [&](float v) { return v >= top; });
    // A tolerance of 33 samples allows the note to start on the next chunk boundary plus one
    // sample.
    EXPECT_NEAR(peakAt - 1000, 0.02 * 96000.0, 33.0); // notes start on the chunk grid
}

// ---------------------------------------------------------------------------------------------------------
// LFO

TEST(Lfo, RunsFreeAtItsRateWithANewRandomValueOnEveryCycle)
{
    ModuleHarness h("lfo");
    h.setParam("rate", 1.0f);
    std::vector<float> saw;
    std::vector<float> random;
    // Three seconds at 48 kHz in 32-sample chunks: 4500 chunks, 144000 samples.
    for (int chunk = 0; chunk < 3 * 48000 / 32; ++chunk)
    {
        h.processChunk(32);
        for (int i = 0; i < 32; ++i)
        {
            saw.push_back(h.output("saw").samples[0][i]);
            random.push_back(h.output("rnd").samples[0][i]);
        }
    }
    const auto at = wraps(saw);
    // At 1 Hz three seconds hold exactly two wraps, one second apart.
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[1] - at[0], 48000, 1);
    // The random output steps on exactly the samples where the saw wraps and nowhere else.
    EXPECT_EQ(changes(random), at);
    EXPECT_NEAR(sgtest::peak(saw), 5.0f, 1e-3f);
    EXPECT_NEAR(*std::min_element(saw.begin(), saw.end()), -5.0f, 1e-3f);
    EXPECT_EQ(h.output("sin").channels, 1);
}

TEST(Lfo, RateInputDoublesTheSpeedPerVolt)
{
    const struct
    {
        float rateHz, cvVolts, hz;
    } cases[] = {{2.0f, 0.0f, 2.0f}, {2.0f, 1.0f, 4.0f}, {2.0f, -1.0f, 1.0f}, {5.0f, 2.0f, 20.0f}};
    for (const auto& c : cases)
    {
        ModuleHarness h("lfo");
        h.setParam("rate", c.rateHz);
        sgtest::fill(h.input("rate", 2), c.cvVolts, 2);
        // Channel 1 of the rate input gets an absurd 100 V; the frequency must still come from
        // channel 0.
        h.input("rate", 2).samples[1][0] = 100.0f; // only channel 0 counts
        const auto sine = h.run(144000, "sin");
        // Rate doubles per volt: 2 Hz with +1 V gives 4 Hz, 5 Hz with +2 V gives 20 Hz.
        EXPECT_NEAR(sgtest::zeroCrossingHz(sine, 48000.0), c.hz, 0.01 * c.hz) << c.rateHz << " Hz, " << c.cvVolts;
    }
}

TEST(Lfo, SyncedCyclesFollowTheHostTempoWhenStopped)
{
    const struct
    {
        int sync;
        const char* text;
        double samples;
    } cases[] = {{5, "1/4", 24000}, {8, "1/8T", 8000}, {3, "1/1", 96000}, {9, "1/16", 6000}, {42, "clamped", 6000}};
    for (const auto& c : cases)
    {
        ModuleHarness h("lfo");
        h.setParam("rate", 7.0f); // ignored while synced
        h.setParam("sync", static_cast<float>(c.sync));
        // At the harness's stopped tempo a quarter note is 24000 samples at 48 kHz (120 BPM); 1/8T
        // is a third of that, 1/1 four times it, 1/16 a quarter. Index 42 acts as the last choice,
        // 1/16. Running 3.2 cycles always yields at least two wraps.
        const auto at = wraps(h.run(static_cast<int>(3.2 * c.samples), "saw"));
        ASSERT_GE(at.size(), 2u) << c.text;
        EXPECT_NEAR(at[1] - at[0], c.samples, 1.0) << c.text;
    }
}

TEST(Lfo, LockedToTheHostPositionItStartsEachCycleOnTheBeat)
{
    ModuleHarness h("lfo");
    h.setParam("sync", 5.0f); // "1/4"
    h.context.playing = true;
    h.context.ppqValid = true;
    // Three quarters into a quarter-note cycle, so the saw starts at 0.75·10 − 5 = 2.5 V.
    h.context.ppqPosition = 0.75;

    std::vector<float> saw;
    std::vector<float> random;
    for (int chunk = 0; chunk < 60000 / 32; ++chunk)
    {
        // Chunk 1500 starts at sample 48000; moving the position back to beat 0.5 puts the phase
        // at half a cycle.
        if (chunk == 1500) // the host loops back to an earlier beat position
            h.context.ppqPosition = 0.5;
        h.processChunk(32);
        for (int i = 0; i < 32; ++i)
        {
            saw.push_back(h.output("saw").samples[0][i]);
            random.push_back(h.output("rnd").samples[0][i]);
        }
    }
    EXPECT_NEAR(saw[0], 2.5f, 1e-3f) << "three quarters into the cycle";
    const auto at = wraps(saw);
    ASSERT_GE(at.size(), 3u);
    EXPECT_NEAR(at[0], 6000, 1) << "a quarter beat later, at 120 BPM";
    EXPECT_NEAR(at[1], 30000, 1);
    // Exact: jumping back in position wraps on that chunk's first sample, and phase 0.5 is 0 V on
    // the ±5 V saw.
    EXPECT_EQ(at[2], 48000) << "the loop back wraps at once";
    EXPECT_NEAR(saw[48000], 0.0f, 1e-3f);
    EXPECT_EQ(changes(random), at);
}

TEST(Lfo, UnipolarSwingsFromZeroToTenVolts)
{
    ModuleHarness h("lfo");
    h.setParam("rate", 10.0f);
    h.setParam("polarity", 1.0f);
    h.setParam("pw", 0.25f);
    // 4800 samples at 10 Hz is 48 whole cycles, so the count of high samples gives the pulse width
    // directly.
    const auto sine = h.run(4800, "sin");
    const auto square = h.run(4800, "sqr");
    EXPECT_NEAR(*std::min_element(sine.begin(), sine.end()), 0.0f, 1e-3f);
    EXPECT_NEAR(sgtest::peak(sine), 10.0f, 1e-3f);
    long high = 0;
    for (float v : square)
    {
        EXPECT_TRUE(v == 0.0f || v == 10.0f);
        high += v > 0.0f ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(high) / 4800.0, 0.25, 0.01) << "pulse width";
    // The light maps the sine's 0 to 10 V back to −1..1 and then to 0..1; index 31 is the last
    // sample because 4800 is a multiple of 32.
    const float lastSine = h.output("sin").samples[0][31] / 5.0f - 1.0f;
    EXPECT_NEAR(h.module().light(0), (lastSine + 1.0f) * 0.5f, 1e-6f);
}

TEST(Lfo, ResetOnChannelZeroStartsTheCycleOver)
{
    for (int channel : {0, 1})
    {
        ModuleHarness h("lfo");
        // 10000 samples moves the phase well away from the start of a cycle.
        h.run(10000, "saw");
        sg::Signal& reset = h.input("reset", 2);
        sgtest::fill(reset, 0.0f, 2);
        // A single high sample at index 5; on channel 0 it must put the saw back to its bottom, −5
        // V.
        reset.samples[channel][5] = 10.0f;
        const auto saw = h.run(32, "saw");
        if (channel == 0)
            EXPECT_NEAR(saw[5], -5.0f, 1e-3f);
        else
            EXPECT_GT(saw[5], -4.0f) << "other channels of the reset input are ignored";
    }
}

TEST(Lfo, RecoversFromNonFiniteRateOrHostPosition)
{
    for (float bad : {infinity, notANumber, -infinity})
    {
        ModuleHarness h("lfo");
        h.setParam("rate", 4.0f);
        sg::Signal& cv = h.input("rate");
        // One chunk of non-finite rate CV, then 0 V: the LFO must get back to its knob rate of 4
        // Hz.
        sgtest::fill(cv, bad);
        h.run(32, "sin");
        sgtest::fill(cv, 0.0f);
        const auto sine = h.run(48000, "sin");
        EXPECT_TRUE(sgtest::allFinite(sine)) << bad;
        EXPECT_NEAR(sgtest::zeroCrossingHz(sine, 48000.0), 4.0, 0.05) << bad;
    }

    ModuleHarness h("lfo");
    h.setParam("sync", 5.0f);
    h.context.playing = true;
    h.context.ppqValid = true;
    // A small negative position, a tiny negative one and NaN each run through all five outputs,
    // which must stay finite and within ±5 V.
    for (double position : {-0.125, -1e-18, std::numeric_limits<double>::quiet_NaN()})
    {
        h.context.ppqPosition = position;
        for (const char* port : {"sin", "tri", "saw", "sqr", "rnd"})
        {
            const auto out = h.run(64, port);
            EXPECT_TRUE(sgtest::allFinite(out)) << position << " " << port;
            EXPECT_LE(sgtest::peak(out), 5.0f) << position << " " << port;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Sample and hold

TEST(SampleHold, EveryNewNoteSamplesAFreshRandomValueForItsVoice)
{
    // Two voices at 48 kHz; each newly played note draws its own random value, which stays within
    // ±5 V.
    ModuleHarness h("sh", 48000.0f, 2);
    h.setNoteGate(0, true);
    h.run(64, "out");
    h.setNoteGate(1, true);
    auto first = h.runAll(64, "out");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(changes(first[0]).size(), 0u) << "voice 0 holds";
    EXPECT_NE(first[0].back(), first[1].back());
    EXPECT_LE(std::abs(first[1].back()), 5.0f);

    // Closing and reopening voice 1's note draws a new value for it, while voice 0 keeps its held
    // one.
    h.setNoteGate(1, false);
    h.run(64, "out");
    h.setNoteGate(1, true);
    const auto second = h.runAll(64, "out");
    EXPECT_EQ(second[0].back(), first[0].back());
    EXPECT_NE(second[1].back(), first[1].back()) << "the new note draws anew";
}

TEST(SampleHold, HoldsTheInputAtEachTriggerEdge)
{
    ModuleHarness h("sh");
    sg::Signal& in = h.input("in");
    sg::Signal& trig = h.input("trig");
    const auto out = h.run(960, "out", 0, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
        {
            in.samples[0][i] = static_cast<float>(start + i) * 0.01f;
            // Trigger high for the first 50 of every 100 samples; 1 V counts as high and 0.5 V as
            // low.
            trig.samples[0][i] = (start + i) % 100 < 50 ? 1.0f : 0.5f; // thresholds exactly
        }
    });
    // Each rising edge holds the input at that edge: the edge at 500 holds 5 V until sample 599.
    for (int edge : {0, 100, 500, 900})
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(edge + 49)], edge * 0.01f) << edge;
    // Ten edges in 960 samples, but the one at sample 0 holds 0 V and changes() never compares
    // sample 0, so only 9 changes show.
    EXPECT_EQ(changes(out).size(), 9u);
}

TEST(SampleHold, VoiceCountFollowsTriggerAndInput)
{
    const struct
    {
        int triggerChannels; // 0: free, played notes
        int inputChannels;   // 0: free, internal noise
        int expected;
    } cases[] = {{0, 0, 4}, {1, 0, 1}, {1, 3, 3}, {0, 1, 4}};
    // Free trigger and free input follow the played voices (4); a patched trigger sets the count,
    // raised by a wider input (1 and 3 give 3); a one-voice input does not lower the played count.
    // The noise output always has one channel.
    for (const auto& c : cases)
    {
        ModuleHarness h("sh", 48000.0f, 4);
        if (c.triggerChannels > 0)
            sgtest::fill(h.input("trig", c.triggerChannels), 0.0f, c.triggerChannels);
        if (c.inputChannels > 0)
            sgtest::fill(h.input("in", c.inputChannels), 1.0f, c.inputChannels);
        h.processChunk(32);
        EXPECT_EQ(h.output("out").channels, c.expected) << c.triggerChannels << "/" << c.inputChannels;
        EXPECT_EQ(h.output("noise").channels, 1);
    }
}

TEST(SampleHold, GlidesWithAThirdOfASecondAtFullSmoothingAndScalesTheOutput)
{
    const struct
    {
        float slew, scale, atThirdSecond;
    } cases[] = {{1.0f, 1.0f, 4.0f * 0.632f}, {1.0f, -1.0f, -4.0f * 0.632f}, {0.0f, 0.5f, 2.0f}};
    for (const auto& c : cases)
    {
        ModuleHarness h("sh");
        h.setParam("slew", c.slew);
        h.setParam("scale", c.scale);
        sgtest::fill(h.input("in"), 4.0f);
        sgtest::fill(h.input("trig"), 10.0f);
        const auto out = h.run(14401, "out");
        // 14400 samples is 0.3 s at 48 kHz; 0.632 is 1 − 1/e, one time constant of a glide toward
        // 4 V, flipped by a scale of −1.
        EXPECT_NEAR(out[14400], c.atThirdSecond, 0.01f) << c.slew << " " << c.scale;
        if (c.slew == 0.0f)
        {
            // With smoothing at 0, the output reaches scale × input (0.5 × 4 V = 2 V) on the first
            // sample.
            EXPECT_EQ(out[0], c.atThirdSecond) << "without smoothing it jumps";
        }
    }
}

TEST(SampleHold, NoiseIsOneChannelOfWhiteNoiseAtFiveVolts)
{
    ModuleHarness a("sh", 48000.0f, 4);
    ModuleHarness b("sh", 48000.0f, 4);
    const auto noise = a.run(48000, "noise");
    EXPECT_EQ(a.output("noise").channels, 1);
    EXPECT_LE(sgtest::peak(noise), 5.0f);
    // Uniform noise over ±5 V has an RMS of 5/√3 ≈ 2.887 V.
    EXPECT_NEAR(sgtest::rms(noise), 5.0 / std::sqrt(3.0), 0.05);
    double lagged = 0.0;
    for (size_t i = 1; i < noise.size(); ++i)
        lagged += static_cast<double>(noise[i]) * noise[i - 1];
    EXPECT_NEAR(sgtest::mean(noise), 0.0, 0.05);
    // The mean product of each sample with the one before it stays near 0, so neighbours are not
    // correlated.
    EXPECT_NEAR(lagged / noise.size(), 0.0, 0.1) << "no correlation between neighbours";
    // A second fresh module must produce the identical sequence, so the noise starts from the same
    // state in each new module.
    EXPECT_EQ(b.run(48000, "noise"), noise) << "every new module plays the same sequence";
}

TEST(SampleHold, LightFlashesOnATriggerAndFades)
{
    ModuleHarness h("sh");
    sg::Signal& trig = h.input("trig");
    sgtest::fill(trig, 10.0f);
    h.processChunk(32);
    // The trigger stays high for all three chunks; after the first chunk only the fade below is
    // expected, so only the rising edge lights it.
    EXPECT_EQ(h.module().light(0), 1.0f);
    h.processChunk(32);
    h.processChunk(32);
    // The light fades by a factor of 0.85 per chunk: two chunks after the flash it reads 0.7225.
    EXPECT_NEAR(h.module().light(0), 0.85f * 0.85f, 1e-6f);
}

TEST(SampleHold, RecoversFromANonFiniteInputAtTheNextTrigger)
{
    ModuleHarness h("sh");
    h.setParam("slew", 0.5f);
    sg::Signal& in = h.input("in");
    sg::Signal& trig = h.input("trig");
    // A NaN sampled at the first trigger, with smoothing at 0.5 so the glide carries it along.
    sgtest::fill(in, notANumber);
    sgtest::fill(trig, 10.0f);
    h.run(32, "out");
    sgtest::fill(in, 3.0f);
    sgtest::fill(trig, 0.0f);
    h.run(32, "out");
    // A new rising edge on 3 V must replace the NaN; after one second the glide has reached 3 V.
    sgtest::fill(trig, 10.0f);
    const auto out = h.run(48000, "out");
    EXPECT_TRUE(sgtest::allFinite(out));
    EXPECT_NEAR(out.back(), 3.0f, 0.01f);
}

// ---------------------------------------------------------------------------------------------------------
// Slew

TEST(Slew, RiseAndFallTakeTheirSetTimes)
{
    const struct
    {
        float sampleRate, rise, fall;
    } cases[] = {{48000.0f, 1.0f, 0.2f}, {96000.0f, 0.2f, 2.5f}, {96000.0f, 5.0f, 0.05f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, rise " << c.rise << ", fall " << c.fall);
        ModuleHarness h("slew", c.sampleRate);
        h.setParam("rise", c.rise);
        h.setParam("fall", c.fall);
        sg::Signal& in = h.input("in");
        sgtest::fill(in, 10.0f);
        // A 10 V step; the rise time is how long it takes to get within 1 % of the target, i.e. to
        // reach 9.9 V.
        const auto up = h.run(static_cast<int>(4.0f * c.rise * c.sampleRate), "out");
        EXPECT_NEAR(firstWhere(up, [](float v) { return v >= 9.9f; }), c.rise * c.sampleRate,
                    0.01 * c.rise * c.sampleRate + 1.0);
        sgtest::fill(in, 0.0f);
        // The fall is measured the same way, down to 0.1 V.
        const auto down = h.run(static_cast<int>(4.0f * c.fall * c.sampleRate), "out");
        EXPECT_NEAR(firstWhere(down, [](float v) { return v <= 0.1f; }), c.fall * c.sampleRate,
                    0.01 * c.fall * c.sampleRate + 1.0);
    }
}

TEST(Slew, ZeroTimeFollowsThatDirectionExactly)
{
    ModuleHarness h("slew");
    h.setParam("rise", 0.0f);
    h.setParam("fall", 0.5f);
    sg::Signal& in = h.input("in");
    sgtest::fill(in, 3.0f);
    // With a rise time of 0 the output equals the input on the very first rising sample.
    EXPECT_EQ(h.run(32, "out")[0], 3.0f) << "rises at once";
    sgtest::fill(in, -3.0f);
    EXPECT_GT(h.run(32, "out")[31], 2.9f) << "falls slowly";

    // With both times at 0 the output must follow any input sample for sample.
    h.setParam("fall", 0.0f);
    const auto wire = h.run(96, "out", 0, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            in.samples[0][i] = std::sin(0.1f * static_cast<float>(start + i));
    });
    for (size_t i = 0; i < wire.size(); ++i)
        ASSERT_FLOAT_EQ(wire[i], std::sin(0.1f * static_cast<float>(i))) << i;
}

TEST(Slew, GlidesEveryVoiceOnItsOwn)
{
    ModuleHarness h("slew");
    h.setParam("rise", 0.1f);
    sg::Signal& in = h.input("in", 3);
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < sg::maxChunk; ++i)
            in.samples[v][i] = static_cast<float>(v + 1);
    // One second at a 0.1 s rise time: each voice has reached its own 1, 2 or 3 V.
    const auto voices = h.runAll(48000, "out");
    ASSERT_EQ(voices.size(), 3u);
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(voices[static_cast<size_t>(v)].back(), v + 1.0f, 1e-4f);
}

TEST(Slew, RecoversFromANonFiniteInput)
{
    for (float bad : {infinity, notANumber})
    {
        ModuleHarness h("slew");
        sg::Signal& in = h.input("in");
        // One chunk of non-finite input, then 2 V: the output must recover and settle there within
        // one second.
        sgtest::fill(in, bad);
        h.run(32, "out");
        sgtest::fill(in, 2.0f);
        const auto out = h.run(48000, "out");
        EXPECT_TRUE(sgtest::allFinite(out)) << bad;
        EXPECT_NEAR(out.back(), 2.0f, 1e-4f) << bad;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Envelope follower

TEST(EnvelopeFollower, SettlesAtTwiceTheInputLevelTimesItsGain)
{
    const struct
    {
        float inputVolts, gainDb, env, light;
    } cases[] = {
        {5.0f, 0.0f, 10.0f, 1.0f},
        {5.0f, -12.0f, 10.0f * 0.25119f, 0.25119f},
        {-1.0f, 6.0f, 3.9905f, 0.39905f},
        {8.0f, 24.0f, 10.0f, 1.0f}, // the output stops at 10 V
    };
    // The settled output is 2 × |input| × gain, capped at 10 V, and the light is the output over
    // 10 V: −1 V at +6 dB gives 2 · 1.99526 = 3.9905 V.
    for (const auto& c : cases)
    {
        ModuleHarness h("follower");
        h.setParam("gain", c.gainDb);
        sgtest::fill(h.input("in"), c.inputVolts);
        const auto env = h.run(48000, "env");
        EXPECT_NEAR(env.back(), c.env, 1e-3f) << c.inputVolts << " V at " << c.gainDb << " dB";
        EXPECT_NEAR(h.module().light(0), c.light, 1e-3f);
    }
}

TEST(EnvelopeFollower, AttackAndReleaseAreTimeConstants)
{
    const struct
    {
        float sampleRate, attack, release;
    } cases[] = {{48000.0f, 0.005f, 0.15f}, {96000.0f, 0.2f, 2.0f}, {96000.0f, 0.0005f, 0.01f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz");
        ModuleHarness h("follower", c.sampleRate);
        h.setParam("attack", c.attack);
        h.setParam("release", c.release);
        sg::Signal& in = h.input("in");
        // 2.5 V settles at 5 V; attack and release are time constants, so after one of each the
        // output has gone 63.21 % of the way up or fallen to 36.79 % of its level.
        sgtest::fill(in, 2.5f); // target 5 V
        const auto up = h.run(static_cast<int>(8.0f * c.attack * c.sampleRate) + 32, "env");
        EXPECT_NEAR(firstWhere(up, [](float v) { return v >= 5.0f * 0.6321f; }), c.attack * c.sampleRate,
                    0.01 * c.attack * c.sampleRate + 2.0);
        // Unplugging the input leaves it at silence, so the release starts from the level the
        // attack ended on.
        h.unplug("in"); // a free input lets it fall to silence
        const auto down = h.run(static_cast<int>(8.0f * c.release * c.sampleRate), "env");
        EXPECT_NEAR(firstWhere(down, [&](float v) { return v <= up.back() * 0.3679f; }), c.release * c.sampleRate,
                    0.01 * c.release * c.sampleRate + 2.0);
        EXPECT_LT(down.back(), 0.01f);
    }
}

TEST(EnvelopeFollower, GateOpensAboveTheThreshold)
{
    ModuleHarness h("follower");
    h.setParam("threshold", 2.0f);
    sg::Signal& in = h.input("in");
    sgtest::fill(in, 5.0f);
    h.run(4800, "env");
    std::vector<float> env;
    std::vector<float> gate;
    // Only the first of these chunks still has 5 V in; the input is silenced after it, so the
    // gate's closing can be watched.
    for (int chunk = 0; chunk < 500; ++chunk)
    {
        h.processChunk(32);
        for (int i = 0; i < 32; ++i)
        {
            env.push_back(h.output("env").samples[0][i]);
            gate.push_back(h.output("gate").samples[0][i]);
        }
        sgtest::fill(in, 0.0f);
    }
    // The gate closes on the first sample where the output has fallen to the 2 V threshold, and
    // the checks below pin that to the crossing.
    const long closes = firstWhere(gate, [](float v) { return v == 0.0f; });
    ASSERT_GT(closes, 0);
    EXPECT_GT(env[static_cast<size_t>(closes - 1)], 2.0f);
    EXPECT_LE(env[static_cast<size_t>(closes)], 2.0f);
    EXPECT_EQ(gate[0], 10.0f);
}

TEST(EnvelopeFollower, FollowsEveryVoiceAndRecoversFromNonFiniteInput)
{
    ModuleHarness h("follower");
    sg::Signal& in = h.input("in", 2);
    sgtest::fill(in, infinity, 2);
    // Voice 0 gets infinity and voice 1 starts with a NaN; both are then fed 1 V and must settle
    // at 2 V.
    in.samples[1][0] = notANumber;
    h.run(32, "env");
    sgtest::fill(in, 1.0f, 2);
    const auto voices = h.runAll(48000, "env");
    ASSERT_EQ(voices.size(), 2u);
    for (const auto& v : voices)
    {
        EXPECT_TRUE(sgtest::allFinite(v));
        EXPECT_NEAR(v.back(), 2.0f, 1e-3f);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Macro

TEST(Macro, HostMacrosBecomeZeroToTenVolts)
{
    ModuleHarness h("macro");
    for (int k = 0; k < 8; ++k)
    {
        // Host macro k is k/7, so the outputs should read 0 to 10 V in sevenths; the knobs are set
        // to the mirror values to show they are not read.
        h.macros[k] = static_cast<float>(k) / 7.0f;
        h.setParam("m" + std::to_string(k + 1), 1.0f - h.macros[k]); // the module's own values are not read
    }
    h.processChunk(32);
    for (int k = 0; k < 8; ++k)
    {
        const sg::Signal& out = h.output("m" + std::to_string(k + 1));
        EXPECT_EQ(out.channels, 1);
        EXPECT_FLOAT_EQ(out.samples[0][31], 10.0f * static_cast<float>(k) / 7.0f) << "M" << k + 1;
    }

    // Without host macros the outputs fall to 0 V.
    h.context.macros = nullptr;
    h.processChunk(32);
    EXPECT_EQ(h.output("m8").samples[0][0], 0.0f);
}

TEST(Macro, HostMacroThreeReachesThePatchThroughTheEngine)
{
    sg::Engine engine;
    sg::Module* macro = engine.addModule("macro", 0, 0);
    ASSERT_NE(macro, nullptr);
    // Output 2 of the macro module is M3, which carries host macro index 2.
    engine.connect(macro->id, 2, sg::outputModuleId, 0, 0);
    engine.macros[2] = 0.25f;
    const auto out = sgtest::render(engine, 256);
    // 0.25 becomes 2.5 V, which the engine's output gives as tanh(0.08 · 2.5).
    EXPECT_NEAR(out.left.back(), std::tanh(0.08f * 2.5f), 1e-5f);
}

// ---------------------------------------------------------------------------------------------------------
// Smoothers with several voices

namespace
{

// Channel `voice`'s input for the voice-independence check: a step and a sine of its own per voice.
float smootherInput(int voice, int t)
{
    // The step level changes every 40 samples, offset by the voice so voices step at different
    // times: voice 0 is 4 V for t 0 to 39 and 0 V for t 40 to 119. The sine's frequency grows with
    // the voice number.
    const float step = (t / 40 + voice) % 3 == 0 ? 4.0f : -1.5f * static_cast<float>(voice);
    return step + 2.0f * std::sin(0.05f * static_cast<float>(t * (voice + 1)));
}

// Runs `kind` with the given channels on "in" (sh also gets a trigger every 25 samples) in chunks of
// `chunk` samples and returns every channel of its first output.
std::vector<std::vector<float>> runSmoother(const std::string& kind, const std::vector<int>& voices, int chunk)
{
    // Each call builds a fresh module, so runs with different voice sets or chunk lengths start
    // from the same state.
    ModuleHarness h(kind);
    if (kind == "sh")
        h.setParam("slew", 0.3f);
    sg::Signal& in = h.input("in", static_cast<int>(voices.size()));
    // Only sample and hold gets a trigger: high for the first 3 of every 25 samples on one
    // channel.
    sg::Signal* trig = kind == "sh" ? &h.input("trig") : nullptr;
    // The first declared output is the one compared, whatever the kind calls it.
    const std::string port = h.spec().outputs[0].id;
    std::vector<std::vector<float>> out(voices.size());
    const int total = 300;
    for (int start = 0; start < total; start += chunk)
    {
        // The last chunk is cut to fit 300 samples: chunks of 7 give 42 full chunks and one of 6.
        const int n = std::min(chunk, total - start);
        for (int j = 0; j < n; ++j)
        {
            for (size_t c = 0; c < voices.size(); ++c)
                in.samples[c][j] = smootherInput(voices[c], start + j);
            if (trig != nullptr)
                trig->samples[0][j] = (start + j) % 25 < 3 ? 10.0f : 0.0f;
        }
        h.processChunk(n);
        for (size_t c = 0; c < voices.size(); ++c)
            for (int j = 0; j < n; ++j)
                out[c].push_back(h.output(port).samples[c][j]);
    }
    return out;
}

} // namespace

TEST(Smoothers, EveryVoiceGlidesAsIfAloneWhateverTheChunkLength)
{
    for (const std::string kind : {"slew", "follower", "sh"})
    {
        const auto together = runSmoother(kind, {0, 1, 2}, 7);
        ASSERT_EQ(together.size(), 3u);
        // Each voice of a three-voice run in 7-sample chunks must match exactly a one-voice run of
        // the same input in full chunks, so no voice's glide depends on its neighbours or on where
        // chunks end.
        for (int voice = 0; voice < 3; ++voice)
            EXPECT_EQ(together[static_cast<size_t>(voice)], runSmoother(kind, {voice}, sg::maxChunk)[0])
                << kind << " voice " << voice;
    }
}
