/*
 * Tests the control modules: the registry's menu order and sequencer panel, robustness against
 * broken knob values, the step clock helper, and the MIDI input, clock, sequencer, arpeggiator and
 * quantizer modules, ending with two factory patches played through an engine. Most tests drive a
 * module through ModuleHarness chunk by chunk, feed input cables from Feed callbacks that receive
 * the absolute start sample and chunk length, and read outputs as per-port traces. Steps and
 * pulses are found as rising edges above 5 V and measured as lengths of high stretches, so most
 * expectations are sample counts at 48 kHz. Pitches are checked in whole semitones of 1 V per
 * octave.
 */
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "modules/dsp/step_clock.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using sgtest::fill;
using sgtest::ModuleHarness;

namespace
{

using Trace = std::map<std::string, std::vector<float>>;
using Feed = std::function<void(int start, int n)>;

// Returns the index of the first sample of every stretch above 5 V; a signal that is already high
// at index 0 counts as an edge there. Example: {0, 10, 10, 0, 10} gives {1, 4}.
std::vector<int> risingEdges(const std::vector<float>& v)
{
    std::vector<int> edges;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] > 5.0f && (i == 0 || v[i - 1] <= 5.0f))
            edges.push_back(static_cast<int>(i));
    return edges;
}

// Length in samples of the high stretch that starts at `from`.
int highLength(const std::vector<float>& v, int from)
{
    // Counts forward while samples stay above 5 V and stops at the end of the vector, so a stretch
    // cut off by the end of a trace reports only its visible part; a low sample at `from` gives 0.
    int length = 0;
    while (from + length < static_cast<int>(v.size()) && v[static_cast<size_t>(from + length)] > 5.0f)
        ++length;
    return length;
}

// Gaps between neighbouring times, one fewer than the input; fewer than two times give an empty
// result. Example: {0, 100, 250} gives {100, 150}.
std::vector<int> differences(const std::vector<int>& times)
{
    std::vector<int> d;
    for (size_t i = 1; i < times.size(); ++i)
        d.push_back(times[i] - times[i - 1]);
    return d;
}

// A clock cable that is 10 V for three samples at each of the given times.
Feed pulsesAt(sg::Signal& cable, std::vector<int> times)
{
    // Captures the cable by reference and the times by copy, so the cable must outlive the feed.
    // Only channel 0 is written, at chunk-local index i, while t is the absolute sample; a pulse
    // at p covers p, p + 1 and p + 2, and overlapping pulses merge into one high stretch.
    return [&cable, times](int start, int n) {
        for (int i = 0; i < n; ++i)
        {
            const int t = start + i;
            const bool high = std::any_of(times.begin(), times.end(), [t](int p) { return t >= p && t < p + 3; });
            cable.samples[0][i] = high ? 10.0f : 0.0f;
        }
    };
}

// Example: everyNth(0, 100, 3) gives {0, 100, 200}.
std::vector<int> everyNth(int first, int period, int count)
{
    std::vector<int> times;
    for (int k = 0; k < count; ++k)
        times.push_back(first + k * period);
    return times;
}

int semitonesOf(float volts)
{
    // Volts times 12 rounded to the nearest whole semitone, halves away from zero: 0.25 V gives 3,
    // -1/24 V gives -1.
    return static_cast<int>(std::lround(volts * 12.0f));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

TEST(ControlKinds, AppearInTheMenuInPlayingOrder)
{
    // Keeps registry order, so the expectation below pins both which kinds are control modules and
    // their order.
    std::vector<std::string> ids;
    for (const auto& spec : sg::registry())
        if (spec.category == sg::Category::control)
            ids.push_back(spec.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"midi", "clock", "seq", "arp", "quant"}));

    // The sequencer's panel in order: eight pitch knobs lit while their step plays, eight gate switches,
    // then the controls for the whole run.
    struct Control
    {
        std::string id;
        std::string name;
        // -1 marks a control without a light; step k lights index k - 1.
        int light = -1;
        std::vector<std::string> choices = {};
    };
    std::vector<Control> expected;
    for (int k = 1; k <= 8; ++k)
        expected.push_back({"step" + std::to_string(k), std::to_string(k), k - 1});
    for (int k = 1; k <= 8; ++k)
        expected.push_back({"gate" + std::to_string(k), "Gate", -1, {"Aus", "An"}});
    // Continuous knobs keep the empty default list of choices.
    expected.push_back({"length", "Schritte"});
    expected.push_back({"gatelen", "Gatelänge"});
    expected.push_back({"quant", "Raster", -1, {"Halbtöne", "Frei"}});
    expected.push_back({"div", "Takt", -1, {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"}});

    const sg::ModuleSpec* seq = sg::findSpec("seq");
    ASSERT_NE(seq, nullptr);
    // The size is asserted first so the index loop below stays inside paramSpecs.
    ASSERT_EQ(seq->paramSpecs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const sg::ParamSpec& param = seq->paramSpecs[i];
        EXPECT_EQ(param.id, expected[i].id) << "at " << i;
        EXPECT_EQ(param.name, expected[i].name) << expected[i].id;
        EXPECT_EQ(param.light, expected[i].light) << expected[i].id;
        EXPECT_EQ(param.choices, expected[i].choices) << expected[i].id;
    }

    const sg::ModuleSpec* quant = sg::findSpec("quant");
    ASSERT_NE(quant, nullptr);
    // Found by id rather than position; its last choice must be the whole-tone scale, the ninth
    // row of the quantizer tables further down.
    const auto scale = std::find_if(quant->paramSpecs.begin(), quant->paramSpecs.end(),
                                    [](const sg::ParamSpec& p) { return p.id == "scale"; });
    ASSERT_NE(scale, quant->paramSpecs.end());
    EXPECT_EQ(scale->choices.back(), "Ganzton");
}

TEST(ControlKinds, KnobsHoldingNonFiniteOrHugeValuesStillGiveSaneVoltages)
{
    // NaN, both infinities and two values far outside any knob range.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e9f, -1e9f};
    for (const char* kind : {"clock", "seq", "arp", "quant"})
        for (float value : bad)
        {
            SCOPED_TRACE(std::string(kind) + " knobs at " + std::to_string(value));
            ModuleHarness h(kind);
            // Every parameter, switches and choice lists included, gets the same bad value.
            for (const auto& param : h.spec().paramSpecs)
                h.setParam(param.id, value);
            // Two held notes give the arpeggiator something to play.
            h.heldNotes[0] = 60;
            h.heldNotes[1] = 67;
            h.context.numHeldNotes = 2;
            const auto& inputs = h.spec().inputs;
            // Not every kind has a clock or an "in" input, so inputs are fed only where the spec
            // lists them.
            auto has = [&](const std::string& id) {
                return std::any_of(inputs.begin(), inputs.end(), [&](const sg::PortSpec& p) { return p.id == id; });
            };
            const bool clocked = has("clock");
            if (has("in"))
                fill(h.input("in"), 0.3f);
            // Clock pulses every 1200 samples, 20 of them, cover the whole 24000-sample run, so
            // the clocked modules step throughout.
            for (int start = 0; start < 24000; start += sg::maxChunk)
            {
                if (clocked)
                    pulsesAt(h.input("clock"), everyNth(0, 1200, 20))(start, sg::maxChunk);
                h.processChunk(sg::maxChunk);
                // Every sample of every channel of every output must be finite and within ±10 V.
                for (const auto& out : h.module().outputs)
                    for (int v = 0; v < out.channels; ++v)
                        for (int i = 0; i < sg::maxChunk; ++i)
                            ASSERT_TRUE(std::isfinite(out.samples[v][i]) && std::abs(out.samples[v][i]) <= 10.0f)
                                << out.samples[v][i] << " at sample " << start + i;
            }
        }
}

// ---------------------------------------------------------------------------------------------------------
// Step clock

TEST(StepClock, MeasuresStepsNineSamplesApartOrMore)
{
    // Pulse spacing against the step length the clock should measure; below 9 samples the
    // measurement keeps its starting value of 12000, the value that also makes the next test's
    // gateSamples(0.5) equal 6000.
    const struct
    {
        int period;
        int measured;
    } cases[] = {{5, 12000}, {8, 12000}, {9, 9}, {100, 100}, {4000, 4000}};
    for (const auto& c : cases)
    {
        sg::dsp::StepClock clock;
        sg::Signal cable;
        sg::ProcessContext context;
        const Feed feed = pulsesAt(cable, everyNth(0, c.period, 6));
        int steps = 0;
        // The loop covers period × 6 samples rounded up to whole chunks; each chunk is written to
        // the cable first, then beginChunk, then advance once per chunk-local sample.
        for (int start = 0; start < c.period * 6; start += sg::maxChunk)
        {
            feed(start, sg::maxChunk);
            clock.beginChunk(context, &cable, 0.5);
            for (int i = 0; i < sg::maxChunk; ++i)
                steps += clock.advance(i) ? 1 : 0;
        }
        // Three-sample pulses 5 apart leave only two low samples, still enough for the trigger to fall.
        EXPECT_EQ(steps, 6) << c.period;
        // Six steps are counted in every case, so short spacings still step; only the length
        // measurement ignores them.
        EXPECT_EQ(clock.samplesPerStep, c.measured) << c.period;
    }
}

TEST(StepClock, GateFollowsTheMeasuredStepAndLastsAtLeastOneSample)
{
    // A fresh clock's 12000-sample step gives 0.5 → 6000 and 0.05 → 600; with a 9-sample step,
    // 0.05 → 0.45 is raised to the one-sample minimum and 1.0 gives the whole 9.
    sg::dsp::StepClock clock;
    EXPECT_EQ(clock.gateSamples(0.5f), 6000);
    EXPECT_EQ(clock.gateSamples(0.05f), 600);
    clock.samplesPerStep = 9;
    EXPECT_EQ(clock.gateSamples(0.05f), 1);
    EXPECT_EQ(clock.gateSamples(1.0f), 9);
}

TEST(StepClock, FreeClockStepsOnItsFirstSampleAndThenEveryDivision)
{
    // Expected spacing is beats × 60 / bpm × 48000: 0.5 × 0.5 × 48000 = 12000, 0.25 × (60 / 90) ×
    // 48000 = 8000, and a third of a beat at 120 BPM is also 8000.
    const struct
    {
        double beats;
        double bpm;
        int samplesApart;
    } cases[] = {{0.5, 120.0, 12000}, {1.0, 120.0, 24000}, {0.25, 90.0, 8000}, {1.0 / 3.0, 120.0, 8000}};
    for (const auto& c : cases)
    {
        sg::dsp::StepClock clock;
        sg::ProcessContext context;
        context.beatsPerMinute = c.bpm;
        std::vector<int> steps;
        // Four spacings plus 100 samples hold exactly five steps: one at sample 0 and four more.
        for (int start = 0; start < c.samplesApart * 4 + 100; start += sg::maxChunk)
        {
            // No clock cable, so the clock runs free on the context's tempo.
            clock.beginChunk(context, nullptr, c.beats);
            for (int i = 0; i < sg::maxChunk; ++i)
                if (clock.advance(i))
                    steps.push_back(start + i);
        }
        ASSERT_EQ(steps.size(), 5u) << c.samplesApart;
        EXPECT_EQ(steps[0], 0);
        // Only gaps between the later steps are compared, each within one sample.
        for (int d : differences({steps.begin() + 1, steps.end()}))
            EXPECT_NEAR(d, c.samplesApart, 1) << c.samplesApart;
        EXPECT_NEAR(clock.samplesPerStep, c.samplesApart, 1);
    }
}

TEST(StepClock, RecoversFromABrokenHostTempoOrPosition)
{
    sg::dsp::StepClock clock;
    sg::ProcessContext context;
    // Runs whole chunks and moves ppqPosition on by a chunk's worth of ppqPerSample after each, as
    // a host would.
    auto stepsIn = [&](int samples) {
        int steps = 0;
        for (int start = 0; start < samples; start += sg::maxChunk)
        {
            clock.beginChunk(context, nullptr, 0.5);
            for (int i = 0; i < sg::maxChunk; ++i)
                steps += clock.advance(i) ? 1 : 0;
            context.ppqPosition += sg::maxChunk * context.ppqPerSample;
        }
        return steps;
    };

    // An infinite tempo, then a NaN song position while the host claims to be playing with a valid
    // position: no step may come out of that.
    context.beatsPerMinute = std::numeric_limits<double>::infinity();
    stepsIn(64);
    context.playing = true;
    context.ppqValid = true;
    context.ppqPosition = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(stepsIn(64), 0);

    // Once the host stops and the tempo is sane, half-beat steps at 120 BPM (12000 samples apart)
    // must resume; at least 3 in 48000 samples.
    context.playing = false;
    context.beatsPerMinute = 120.0;
    EXPECT_GE(stepsIn(48000), 3);
}

// ---------------------------------------------------------------------------------------------------------
// MIDI input

TEST(MidiInput, GivesEveryVoiceItsNoteAndARetriggerPulse)
{
    // Three voices; voice 0 is gated two chunks before voice 2, and voice 1 is never gated.
    ModuleHarness h("midi", 48000.0f, 3);
    h.setNotePitch(0, 0.5f);
    h.setNotePitch(2, -1.0f);
    h.setNoteGate(0, true);
    h.processChunk(32);
    h.processChunk(32);
    h.setNoteGate(2, true);

    // runAll returns one trace per channel of the port.
    auto retrig = h.runAll(128, "retrig");
    ASSERT_EQ(retrig.size(), 3u);
    EXPECT_EQ(sgtest::peak(retrig[0]), 0.0f); // its pulse began two chunks earlier and is over
    EXPECT_EQ(risingEdges(retrig[2]), std::vector<int>{0});
    // 49 samples: one millisecond at 48 kHz (48) plus one sample.
    EXPECT_EQ(highLength(retrig[2], 0), 49);
    EXPECT_TRUE(risingEdges(retrig[1]).empty());

    const sg::Signal& voct = h.output("voct");
    const sg::Signal& gate = h.output("gate");
    ASSERT_EQ(voct.channels, 3);
    EXPECT_FLOAT_EQ(voct.samples[0][0], 0.5f);
    EXPECT_FLOAT_EQ(voct.samples[2][0], -1.0f);
    EXPECT_FLOAT_EQ(gate.samples[2][0], 10.0f);
    EXPECT_FLOAT_EQ(gate.samples[1][0], 0.0f);
    // This test sets no velocity; voice 0's velocity output reads 10 V.
    EXPECT_FLOAT_EQ(h.output("vel").samples[0][0], 10.0f);
}

TEST(MidiInput, FirstRetriggerLastsOneMillisecondPlusASample)
{
    ModuleHarness h("midi", 48000.0f, 1);
    h.setNoteGate(0, true);
    const auto retrig = h.run(96, "retrig");
    EXPECT_EQ(highLength(retrig, 0), 49);
}

TEST(MidiInput, BendAndWheelComeOutAsOneChannelOfVolts)
{
    ModuleHarness h("midi", 48000.0f, 4);
    // Bend and mod wheel each come out on a single channel whatever the voice count, while
    // aftertouch has one channel per voice.
    h.context.pitchBend = 2.0f / 12.0f; // full up: two semitones
    h.context.modWheel = 0.5f;
    h.processChunk(32);
    EXPECT_EQ(h.output("bend").channels, 1);
    EXPECT_NEAR(h.output("bend").samples[0][31], 5.0f, 1e-5f);
    EXPECT_EQ(h.output("mod").channels, 1);
    EXPECT_FLOAT_EQ(h.output("mod").samples[0][31], 5.0f);
    EXPECT_EQ(h.output("at").channels, 4);
}

// ---------------------------------------------------------------------------------------------------------
// Clock

TEST(Clock, OwnTempoAt120BpmPulsesEveryOutputAtItsNoteValue)
{
    // Source 0 selects the module's own tempo. The run of 192000 samples is long enough for two d4
    // edges, 96000 apart.
    ModuleHarness h("clock");
    h.setParam("source", 0.0f);
    const Trace t = h.runOutputs(4 * 24000 * 2, {"x1", "x2", "x4", "d2", "d4", "reset"});

    const struct
    {
        const char* port;
        int period;
    } cases[] = {{"x1", 24000}, {"x2", 12000}, {"x4", 6000}, {"d2", 48000}, {"d4", 96000}};
    for (const auto& c : cases)
    {
        const auto edges = risingEdges(t.at(c.port));
        ASSERT_GE(edges.size(), 2u) << c.port;
        EXPECT_EQ(edges[0], 0) << c.port;
        for (int d : differences(edges))
            EXPECT_NEAR(d, c.period, 1) << c.port;
        // The second pulse is measured so its high part is whole; at the default width it is half
        // the period.
        EXPECT_NEAR(highLength(t.at(c.port), edges[1]), c.period / 2, 1) << c.port;
    }
    EXPECT_EQ(risingEdges(t.at("reset")), std::vector<int>{0});
    // The reset output pulses once at start for 97 samples, 96 plus one.
    EXPECT_EQ(highLength(t.at("reset"), 0), 97);
}

TEST(Clock, PulseWidthSetsTheHighPart)
{
    ModuleHarness h("clock");
    h.setParam("source", 0.0f);
    // A width of 0.25 keeps x1 high for a quarter of its 24000-sample beat.
    h.setParam("pw", 0.25f);
    const auto x1 = h.run(48000, "x1");
    EXPECT_NEAR(highLength(x1, 24000), 6000, 1);
}

TEST(Clock, StopSilencesAndRunContinuesFromTheStoppedPhaseWithAResetPulse)
{
    ModuleHarness h("clock");
    h.setParam("source", 0.0f);
    // 6400 samples is 0.2667 of a 24000-sample beat.
    h.run(6400, "x1"); // a quarter of the way into the first half beat: x1 is high
    // With run at 0, every traced output stays at exactly 0 V.
    h.setParam("run", 0.0f);
    const Trace stopped = h.runOutputs(3200, {"x1", "x4", "d4", "reset"});
    for (const auto& [port, samples] : stopped)
        EXPECT_EQ(sgtest::peak(samples), 0.0f) << port;

    // Running again starts with a reset pulse and picks up the phase where it stopped, so x1 is
    // high at once: 12000 - 6400 = 5600 samples remain.
    h.setParam("run", 1.0f);
    const Trace resumed = h.runOutputs(24000, {"x1", "reset"});
    EXPECT_EQ(highLength(resumed.at("reset"), 0), 97);
    // 0.2667 of a beat was played; x1 falls at half a beat, 0.2333 beats (5600 samples) later.
    EXPECT_NEAR(highLength(resumed.at("x1"), 0), 5600, 2);
}

TEST(Clock, ResetRestartsTheOwnTempoOnTheBeat)
{
    ModuleHarness h("clock");
    h.setParam("source", 0.0f);
    sg::Signal& reset = h.input("reset");
    // A reset input pulse at 18000 restarts the beat there.
    const Trace t = h.runOutputs(30000, {"x1", "reset"}, 0, pulsesAt(reset, {18000}));
    // Without the reset x1 would rise at 24000.
    const auto edges = risingEdges(t.at("x1"));
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[1], 18000);
    // The reset output pulses at start and again on the very sample the reset input rises.
    EXPECT_EQ(risingEdges(t.at("reset")), (std::vector<int>{0, 18000}));
}

TEST(Clock, HostModeFollowsTheHostTempo)
{
    ModuleHarness h("clock");
    h.context.playing = true;
    h.context.ppqValid = true;
    h.context.beatsPerMinute = 90.0;
    // 1.5 quarter notes per second is 90 BPM, one beat every 32000 samples at 48 kHz; the 200 BPM
    // knob would give 14400.
    h.context.ppqPerSample = 1.5 / 48000.0;
    h.setParam("bpm", 200.0f); // ignored while the host leads
    const auto edges = risingEdges(h.run(32000 * 4, "x1"));
    // Four edges in 128000 samples, each 32000 apart.
    ASSERT_EQ(edges.size(), 4u);
    for (int d : differences(edges))
        EXPECT_NEAR(d, 32000, 1);
}

TEST(Clock, HostModeFollowsTheTransport)
{
    ModuleHarness h("clock");
    h.context.ppqValid = true;
    // A valid but stopped host keeps both outputs silent.
    const Trace stopped = h.runOutputs(4800, {"x1", "reset"});
    EXPECT_EQ(sgtest::peak(stopped.at("x1")), 0.0f);
    EXPECT_EQ(sgtest::peak(stopped.at("reset")), 0.0f);

    h.context.playing = true;
    // Starting on a whole beat gives a reset pulse and x1 high through all 4800 samples, less than
    // the half beat of the pulse.
    h.context.ppqPosition = 3.0; // the host starts on a beat
    const Trace playing = h.runOutputs(4800, {"x1", "reset"});
    EXPECT_EQ(highLength(playing.at("reset"), 0), 97);
    EXPECT_EQ(highLength(playing.at("x1"), 0), 4800);
}

TEST(Clock, HostLoopingBackGivesAResetPulseOnTheJump)
{
    ModuleHarness h("clock");
    h.context.playing = true;
    h.context.ppqValid = true;
    h.context.ppqPosition = 7.0;
    int jumpAt = -1;
    // The feed runs before each chunk, so the jump back from beat 8 to 0 lands on a chunk start,
    // and jumpAt records that sample.
    const Trace t = h.runOutputs(48000, {"x1", "reset"}, 0, [&](int start, int) {
        if (h.context.ppqPosition >= 8.0 && jumpAt < 0)
        {
            h.context.ppqPosition = 0.0;
            jumpAt = start;
        }
    });
    ASSERT_GT(jumpAt, 0);
    // A reset pulse at start and one on the jump itself.
    EXPECT_EQ(risingEdges(t.at("reset")), (std::vector<int>{0, jumpAt}));
    EXPECT_EQ(highLength(t.at("reset"), jumpAt), 97);
    // x1 starts over on the downbeat the host jumped to.
    EXPECT_EQ(risingEdges(t.at("x1")).size(), 2u);
}

TEST(Clock, OwnTempoRecoversAfterABrokenHostPosition)
{
    ModuleHarness h("clock");
    h.context.ppqValid = true;
    h.context.playing = true;
    // A NaN position while playing, then the host info withdrawn: the own tempo must still give
    // two x1 edges in 48000 samples, at 0 and 24000.
    h.context.ppqPosition = std::numeric_limits<double>::quiet_NaN();
    h.run(64, "x1");
    h.context.ppqValid = false;
    h.context.ppqPosition = 0.0;
    const auto x1 = h.run(48000, "x1");
    EXPECT_EQ(risingEdges(x1).size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------
// Step sequencer

TEST(Sequencer, WithDefaultsPlaysEighthsAt120BpmWithHalfGatesAndAnEndPulse)
{
    // Step k holds k semitones, so the pitch at each gate tells which step played. 9 × 12000 - 600
    // samples holds nine steps but not a tenth.
    ModuleHarness h("seq");
    for (int k = 1; k <= 8; ++k)
        h.setParam("step" + std::to_string(k), static_cast<float>(k));
    const Trace t = h.runOutputs(9 * 12000 - 600, {"voct", "gate", "eoc"});

    const auto steps = risingEdges(t.at("gate"));
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0], 0);
    for (int d : differences(steps))
        EXPECT_NEAR(d, 12000, 1);
    // The first gate is half the unmeasured 12000-sample step; later ones are half the measured
    // step.
    EXPECT_EQ(highLength(t.at("gate"), 0), 6000);
    EXPECT_NEAR(highLength(t.at("gate"), steps[3]), 6000, 1);
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(semitonesOf(t.at("voct")[static_cast<size_t>(steps[k])]), static_cast<int>(k % 8) + 1) << k;

    // The end-of-cycle output rises with step 8, not with the wrap to step 1.
    EXPECT_EQ(risingEdges(t.at("eoc")), std::vector<int>{steps[7]});
    EXPECT_EQ(highLength(t.at("eoc"), steps[7]), 97);
}

TEST(Sequencer, LightsShowTheCurrentStep)
{
    ModuleHarness h("seq");
    // With the clock cable patched but low, no step has played yet, so every light is dark.
    h.setParam("length", 3.0f);
    sg::Signal& clock = h.input("clock");
    fill(clock, 0.0f);
    h.processChunk(32);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(h.module().light(k), 0.0f) << "before the first step";
    // Three clocks play steps 1 to 3, so only light index 2 is lit.
    h.runOutputs(256, {"gate"}, 0, pulsesAt(clock, {0, 100, 200})); // steps 1, 2, 3
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(h.module().light(k), k == 2 ? 1.0f : 0.0f) << k;
}

TEST(Sequencer, LengthWrapsTheStepsAndMarksEveryCycleEnd)
{
    // Eight clocks first play steps 1 to 8; then the length changes and five more clocks play.
    const struct
    {
        int lengthAfterEight;
        std::vector<int> nextSteps;
        int endPulses;
    } cases[] = {
        {8, {1, 2, 3, 4, 5}, 0},
        {4, {1, 2, 3, 4, 1}, 1}, // from step 8, (7 + 1) mod 4 starts over at step 1
        {1, {1, 1, 1, 1, 1}, 5},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("seq");
        for (int k = 1; k <= 8; ++k)
            h.setParam("step" + std::to_string(k), static_cast<float>(k));
        sg::Signal& clock = h.input("clock");
        // Pulse times count from this call's start.
        h.runOutputs(800, {"gate"}, 0, pulsesAt(clock, everyNth(0, 100, 8)));
        h.setParam("length", static_cast<float>(c.lengthAfterEight));
        // With length 4 the five steps are 1 to 4 and then 1 again, so one end pulse; with length
        // 1 each step ends a cycle, five pulses; with 8, step 5 is reached and no cycle ends.
        const Trace t = h.runOutputs(500, {"voct", "eoc", "gate"}, 0, pulsesAt(clock, everyNth(0, 100, 5)));
        std::vector<int> played;
        // The pitch is read on each clock's own sample, so it must change on the step's first
        // sample.
        for (int s : everyNth(0, 100, 5))
            played.push_back(semitonesOf(t.at("voct")[static_cast<size_t>(s)]));
        EXPECT_EQ(played, c.nextSteps) << c.lengthAfterEight;
        EXPECT_EQ(static_cast<int>(risingEdges(t.at("eoc")).size()), c.endPulses) << c.lengthAfterEight;
    }
}

TEST(Sequencer, StepWithGateOffCutsTheRunningGateButPlaysItsPitch)
{
    // A gate length of 1.0 keeps the gate up for the whole step; step 2 holds 7 semitones with its
    // gate switched off. Clocks come at 0, 50 and 300.
    ModuleHarness h("seq");
    h.setParam("gatelen", 1.0f);
    h.setParam("step2", 7.0f);
    h.setParam("gate2", 0.0f);
    sg::Signal& clock = h.input("clock");
    const Trace t = h.runOutputs(400, {"voct", "gate"}, 0, pulsesAt(clock, {0, 50, 300}));
    // The first gate would last 12000 samples (the unmeasured step length).
    EXPECT_EQ(highLength(t.at("gate"), 0), 50);
    EXPECT_EQ(semitonesOf(t.at("voct")[60]), 7);
    EXPECT_EQ(risingEdges(t.at("gate")), (std::vector<int>{0, 300}));
}

TEST(Sequencer, RoundsStepsToSemitonesUnlessFree)
{
    // Quant 0 rounds the step knob to a semitone, halves away from zero (2.5 → 3, -2.5 → -3, 2.4 →
    // 2); quant 1 passes 2.5 through. The transpose input is added in volts after rounding, so
    // -0.5 V stays -0.5 V.
    const struct
    {
        float step;
        float quant;
        float transposeVolts;
        float volts;
    } cases[] = {
        {2.5f, 0.0f, 0.0f, 3.0f / 12.0f}, {-2.5f, 0.0f, 0.0f, -3.0f / 12.0f},      {2.4f, 0.0f, 0.0f, 2.0f / 12.0f},
        {2.5f, 1.0f, 0.0f, 2.5f / 12.0f}, {7.0f, 0.0f, 1.0f, 1.0f + 7.0f / 12.0f}, {0.0f, 0.0f, -0.5f, -0.5f},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("seq");
        h.setParam("step1", c.step);
        h.setParam("quant", c.quant);
        fill(h.input("transpose"), c.transposeVolts);
        // With no clock patched the first step plays at once; sample 31 is read.
        EXPECT_NEAR(h.run(32, "voct")[31], c.volts, 1e-6f) << c.step << " " << c.quant;
    }
}

TEST(Sequencer, ResetSendsTheNextClockToStepOne)
{
    // Whether the reset arrives between the clocks at 100 and 200 or on the same sample as the one
    // at 200, that clock plays step 1 and the next plays step 2.
    for (const int resetAt : {150, 200}) // between two clocks, or on the same sample as one
    {
        ModuleHarness h("seq");
        for (int k = 1; k <= 8; ++k)
            h.setParam("step" + std::to_string(k), static_cast<float>(k));
        sg::Signal& clock = h.input("clock");
        sg::Signal& reset = h.input("reset");
        const Feed clocks = pulsesAt(clock, everyNth(0, 100, 4));
        const Feed resets = pulsesAt(reset, {resetAt});
        const Trace t = h.runOutputs(400, {"voct"}, 0, [&](int start, int n) {
            clocks(start, n);
            resets(start, n);
        });
        EXPECT_EQ(semitonesOf(t.at("voct")[100]), 2);
        EXPECT_EQ(semitonesOf(t.at("voct")[200]), 1) << resetAt;
        EXPECT_EQ(semitonesOf(t.at("voct")[300]), 2) << resetAt;
    }
}

TEST(Sequencer, FollowsTheSongPositionIncludingAJumpBack)
{
    ModuleHarness h("seq");
    for (int k = 1; k <= 8; ++k)
        h.setParam("step" + std::to_string(k), static_cast<float>(k));
    // Choice 0 steps on quarter notes. Starting halfway into beat 0 gives a step at sample 0, beat
    // 1 12000 samples later (half a 24000-sample beat) and beat 2 at 36000.
    h.setParam("div", 0.0f); // quarter notes
    h.context.playing = true;
    h.context.ppqValid = true;
    h.context.ppqPosition = 0.5;
    int jumpAt = -1;
    const Trace t = h.runOutputs(96000, {"voct", "gate"}, 0, [&](int start, int) {
        // Checked once per chunk, so jumpAt is a chunk start.
        if (jumpAt < 0 && h.context.ppqPosition >= 2.9)
        {
            h.context.ppqPosition = 1.2;
            jumpAt = start;
        }
    });
    // Steps at song position 0.5 (first sample), beats 1 and 2, the jump back to 1.2, then beat 2 again.
    const auto steps = risingEdges(t.at("gate"));
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(steps[0], 0);
    EXPECT_NEAR(steps[1], 12000, 1);
    EXPECT_NEAR(steps[2], 36000, 1);
    EXPECT_EQ(steps[3], jumpAt);
    // From 1.2 the next beat is 0.8 of a beat away: 0.8 × 24000 = 19200. That step plays the fifth
    // step, so the jump itself counts as a step.
    EXPECT_NEAR(steps[4], jumpAt + 19200, 1);
    EXPECT_EQ(semitonesOf(t.at("voct")[static_cast<size_t>(steps[4])]), 5);
}

TEST(Sequencer, ResetRestartsTheFreeClockPhase)
{
    ModuleHarness h("seq");
    sg::Signal& reset = h.input("reset");
    // The free clock steps at 0; the reset at 5000 plays no step of its own but restarts the
    // phase, so only two steps fall in 24000 samples.
    const Trace t = h.runOutputs(24000, {"gate"}, 0, pulsesAt(reset, {5000}));
    // Restarted at 5000, the next eighth begins 12000 samples later instead of at 12000.
    const auto steps = risingEdges(t.at("gate"));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(steps[1], 17000, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Arpeggiator

namespace
{

// An arpeggiator stepped by a clock cable once per chunk, so step k is chunk k.
struct ArpRig
{
    // h must be declared before clock, because clock's initializer calls h.input. The cable is
    // held low before any notes are set.
    explicit ArpRig(const std::vector<int>& notes = {}) : h("arp"), clock(h.input("clock"))
    {
        fill(clock, 0.0f);
        hold(notes);
    }

    void hold(const std::vector<int>& notes)
    {
        // Fills heldNotes from index 0 and sets the count; entries past the count keep their old
        // values.
        for (size_t k = 0; k < notes.size(); ++k)
            h.heldNotes[k] = notes[k];
        h.context.numHeldNotes = static_cast<int>(notes.size());
    }

    // The note (MIDI number) and whether the gate rose, for each of `count` steps.
    std::vector<int> play(int count, std::vector<bool>* gates = nullptr)
    {
        std::vector<int> notes;
        for (int k = 0; k < count; ++k)
        {
            for (int i = 0; i < sg::maxChunk; ++i)
                clock.samples[0][i] = i < 3 ? 10.0f : 0.0f;
            h.processChunk(sg::maxChunk);
            // Read at the chunk's first sample, the step sample; 0 V maps to MIDI note 60.
            notes.push_back(semitonesOf(h.output("voct").samples[0][0]) + 60);
            if (gates != nullptr)
                gates->push_back(h.output("gate").samples[0][0] > 5.0f);
        }
        return notes;
    }

    ModuleHarness h;
    sg::Signal& clock;
};

} // namespace

TEST(Arpeggiator, PlaysEveryModeOverOneTwoAndFourOctaves)
{
    // The cases show mode 0 rising through the sorted notes, 1 falling, 2 up then down without
    // repeating the turning notes, and 4 in pressed order; each extra octave adds the notes 12
    // semitones higher before the cycle starts over.
    const struct
    {
        int mode;
        int octaves;
        std::vector<int> pressed;
        std::vector<int> heard;
    } cases[] = {
        {0, 1, {60, 64, 67}, {60, 64, 67, 60, 64}},
        {0, 2, {67, 60, 64}, {60, 64, 67, 72, 76, 79, 60}},
        {0, 4, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 100, 103, 60}},
        {1, 1, {60, 64, 67}, {67, 64, 60, 67}},
        {1, 2, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79}},
        {1, 4, {60, 64, 67}, {103, 100, 96, 91, 88, 84, 79, 76, 72, 67, 64, 60, 103}},
        {2, 1, {60, 64, 67}, {60, 64, 67, 64, 60, 64}},
        {2, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60}},
        {2, 4, {60, 64, 67}, {60,  64, 67, 72, 76, 79, 84, 88, 91, 96, 100, 103,
                              100, 96, 91, 88, 84, 79, 76, 72, 67, 64, 60}},
        {2, 1, {60, 64}, {60, 64, 60, 64}},
        {2, 1, {60}, {60, 60, 60}},
        {4, 1, {67, 60, 64}, {67, 60, 64, 67}},
        {4, 2, {67, 60, 64}, {67, 60, 64, 79, 72, 76, 67}},
        {4, 4, {67, 60, 64}, {67, 60, 64, 79, 72, 76, 91, 84, 88, 103, 96, 100, 67}},
    };
    for (const auto& c : cases)
    {
        ArpRig rig(c.pressed);
        rig.h.setParam("mode", static_cast<float>(c.mode));
        rig.h.setParam("octaves", static_cast<float>(c.octaves));
        EXPECT_EQ(rig.play(static_cast<int>(c.heard.size())), c.heard)
            << "mode " << c.mode << ", " << c.octaves << " octaves";
    }
}

TEST(Arpeggiator, RandomModePlaysHeldNotesInTheSameOrderInEveryInstance)
{
    // Two separate instances with the same notes, mode 3 and two octaves must give the same 64
    // notes and use exactly the six pitches.
    ArpRig first({60, 64, 67});
    ArpRig second({60, 64, 67});
    for (ArpRig* rig : {&first, &second})
    {
        rig->h.setParam("mode", 3.0f);
        rig->h.setParam("octaves", 2.0f);
    }
    const auto heard = first.play(64);
    EXPECT_EQ(second.play(64), heard);
    const std::set<int> distinct(heard.begin(), heard.end());
    EXPECT_EQ(distinct, (std::set<int>{60, 64, 67, 72, 76, 79}));
}

TEST(Arpeggiator, WithoutLatchStopsWhenTheKeysAreReleased)
{
    // Keys released after 60 and 64: the pitch holds 64, the gate stays low and light 0 goes dark,
    // and a newly held key plays at once.
    ArpRig rig({60, 64, 67});
    rig.play(2);
    rig.hold({});
    std::vector<bool> gates;
    EXPECT_EQ(rig.play(3, &gates), (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(gates, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(rig.h.module().light(0), 0.0f);

    rig.hold({72});
    EXPECT_EQ(rig.play(2), (std::vector<int>{72, 72}));
}

TEST(Arpeggiator, WithLatchKeepsPlayingAndANewChordStartsAfresh)
{
    // With latch on, a key added while the others are held joins the running cycle; releasing
    // every key keeps the latched notes playing with gates, and the next key pressed replaces
    // them.
    ArpRig rig({60, 64});
    rig.h.setParam("latch", 1.0f);
    rig.play(1);
    rig.hold({60, 64, 67}); // a key that joins while the others are held
    EXPECT_EQ(rig.play(3), (std::vector<int>{64, 67, 60}));
    rig.hold({});
    std::vector<bool> gates;
    EXPECT_EQ(rig.play(3, &gates), (std::vector<int>{64, 67, 60}));
    EXPECT_EQ(gates, (std::vector<bool>{true, true, true}));
    rig.hold({72});
    EXPECT_EQ(rig.play(3), (std::vector<int>{72, 72, 72}));
}

TEST(Arpeggiator, ShorterCycleMidwayWrapsIntoTheNewNotes)
{
    // After four steps over four notes, dropping to two wraps straight to 60. Later, cutting four
    // octaves to one at step 11 must wrap into the held notes rather than play a stale octave.
    ArpRig rig({60, 64, 67, 72});
    EXPECT_EQ(rig.play(4), (std::vector<int>{60, 64, 67, 72}));
    rig.hold({60, 64});
    EXPECT_EQ(rig.play(3), (std::vector<int>{60, 64, 60}));

    rig.hold({60, 64, 67});
    rig.h.setParam("octaves", 4.0f);
    rig.play(11);
    rig.h.setParam("octaves", 1.0f);
    const auto heard = rig.play(3);
    for (int note : heard)
        EXPECT_TRUE(note == 60 || note == 64 || note == 67) << note;
}

TEST(Arpeggiator, BendMovesThePitchAndGateFollowsTheStepLength)
{
    // Note 62 plus a bend of one semitone gives 3 semitones above 60. Sixteenth steps fall at 0,
    // 6000 and 12000 within 17000 samples.
    ModuleHarness h("arp");
    h.heldNotes[0] = 62;
    h.context.numHeldNotes = 1;
    h.context.pitchBend = 1.0f / 12.0f;
    h.setParam("gatelen", 0.25f);
    // Sixteenths at 120 BPM are 6000 samples.
    const Trace t = h.runOutputs(17000, {"voct", "gate"});
    EXPECT_NEAR(t.at("voct")[10], 3.0f / 12.0f, 1e-6f);
    const auto steps = risingEdges(t.at("gate"));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(highLength(t.at("gate"), 0), 3000); // from the unmeasured 12000
    // The third gate is a quarter of the measured 6000-sample step.
    EXPECT_NEAR(highLength(t.at("gate"), steps[2]), 1500, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Quantizer

namespace
{

// A fresh harness per call, so no tone or trigger state carries over between calls; returns the
// single sample processed.
float quantize(float volts, float scale, float root, float transpose = 0.0f)
{
    ModuleHarness h("quant");
    h.setParam("scale", scale);
    h.setParam("root", root);
    h.setParam("transpose", transpose);
    fill(h.input("in"), volts);
    return h.run(1, "out")[0];
}

} // namespace

TEST(Quantizer, SnapsEveryChromaticToneToTheNearestScaleToneTiesDown)
{
    // Where each of the twelve semitones above the root lands; 12 is the root an octave up.
    const std::vector<std::vector<int>> landings = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},  // Chromatisch
        {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11},   // Dur
        {0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10},  // Moll
        {0, 0, 2, 3, 3, 5, 5, 7, 7, 9, 10, 10},  // Dorisch
        {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 10, 10},  // Mixolydisch
        {0, 0, 2, 2, 4, 4, 7, 7, 7, 9, 9, 12},   // Pentatonik Dur
        {0, 0, 3, 3, 3, 5, 5, 7, 7, 10, 10, 10}, // Pentatonik Moll
        {0, 0, 3, 3, 3, 5, 6, 7, 7, 10, 10, 10}, // Blues
        {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10},  // Ganzton
    };
    // Every scale, roots 0, 2 and 9, inputs from -13 to 14 semitones. Floor division keeps
    // negative inputs in range: scale 1, root 2, input -13 gives above -15, octave -2, remainder
    // 9, landing 9, so expected 2 - 24 + 9 = -13.
    for (int scale = 0; scale < 9; ++scale)
        for (int root : {0, 2, 9})
            for (int semis = -13; semis <= 14; ++semis)
            {
                const int above = semis - root;
                const int octave = static_cast<int>(std::floor(above / 12.0));
                const int expected =
                    root + 12 * octave + landings[static_cast<size_t>(scale)][static_cast<size_t>(above - 12 * octave)];
                EXPECT_NEAR(
                    quantize(static_cast<float>(semis) / 12.0f, static_cast<float>(scale), static_cast<float>(root)),
                    static_cast<float>(expected) / 12.0f, 1e-5f)
                    << "scale " << scale << ", root " << root << ", input " << semis;
            }
}

TEST(Quantizer, HandlesPitchesBetweenTonesBelowZeroAndTransposed)
{
    // 0.25 V is 3 semitones, midway between D and E, and ties down to D. In minor, -3 semitones is
    // 9 an octave down and lands on 8, giving -4. Transpose is in semitones added after
    // quantizing. Pentatonic 29.6 semitones sits at 5.6 above its octave, past the 5.5 midpoint of
    // 4 and 7, so it lands on 31, minus 12 gives 19.
    const struct
    {
        float in;
        float scale;
        float root;
        float transpose;
        float out;
    } cases[] = {
        {0.25f, 1, 0, 0, 2.0f / 12.0f}, // exactly between D and E
        {0.3f, 1, 0, 0, 4.0f / 12.0f},
        {-0.25f, 2, 0, 0, -4.0f / 12.0f}, // A, equally near G# and A#
        {-0.25f, 1, 0, 0, -0.25f},
        {0.0f, 2, 9, 0, 0.0f},         // C is in A minor
        {0.0f, 1, 0, 1, 1.0f / 12.0f}, // transposed off the scale
        {0.5f / 12.0f, 0, 0, 0, 0.0f},
        {0.51f / 12.0f, 0, 0, 0, 1.0f / 12.0f},
        {2.0f + 5.6f / 12.0f, 5, 0, -12, 1.0f + 7.0f / 12.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(quantize(c.in, c.scale, c.root, c.transpose), c.out, 1e-5f) << c.in;
}

TEST(Quantizer, DecidesOnTheMidpointBetweenTonesToTheLastBit)
{
    // Degrees as in the scale table; the root an octave up closes each list.
    const std::vector<std::vector<int>> tones = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {0, 2, 4, 5, 7, 9, 11, 12},
        {0, 2, 3, 5, 7, 8, 10, 12},
        {0, 2, 3, 5, 7, 9, 10, 12},
        {0, 2, 4, 5, 7, 9, 10, 12},
        {0, 2, 4, 7, 9, 12},
        {0, 3, 5, 7, 10, 12},
        {0, 3, 5, 6, 7, 10, 12},
        {0, 2, 4, 6, 8, 10, 12},
    };
    // For every pair of neighbouring tones in three octaves, the largest float whose value times
    // 12 is still on the midpoint must go down, and the next float up must go up.
    for (int scale = 0; scale < 9; ++scale)
    {
        const auto& t = tones[static_cast<size_t>(scale)];
        for (size_t k = 0; k + 1 < t.size(); ++k)
            for (int octave : {-2, 0, 3})
            {
                // On the midpoint the lower tone wins; the next float up belongs to the upper one.
                const float mid = static_cast<float>(12 * octave) + 0.5f * static_cast<float>(t[k] + t[k + 1]);
                const float below = static_cast<float>(12 * octave + t[k]) / 12.0f;
                const float above = static_cast<float>(12 * octave + t[k + 1]) / 12.0f;
                const float onMid = mid / 12.0f;
                // Inputs are volts, so the midpoint is found where the input times 12 lands on it.
                float low = onMid;
                // Steps down until the input times 12 no longer passes the midpoint; the second
                // loop then steps up to the first float that does.
                while (low * 12.0f > mid)
                    low = std::nextafter(low, -1e9f);
                float high = low;
                while (high * 12.0f <= mid)
                    high = std::nextafter(high, 1e9f);
                EXPECT_EQ(quantize(low, static_cast<float>(scale), 0.0f), below) << scale << " " << mid;
                EXPECT_EQ(quantize(high, static_cast<float>(scale), 0.0f), above) << scale << " " << mid;
            }
    }
    // Just below a root the octave arithmetic rounds the position onto the root above; far outside
    // the usual range the whole octave is searched. Both land on a scale tone.
    EXPECT_EQ(quantize(-1e-9f, 1.0f, 0.0f), 0.0f);
    // -0.0 must come out as +0.0; signbit tells them apart where EXPECT_EQ would not.
    EXPECT_FALSE(std::signbit(quantize(-0.0f, 1.0f, 0.0f)));
    EXPECT_EQ(quantize(2.0f - 1e-7f, 1.0f, 0.0f), 2.0f);
    EXPECT_EQ(quantize(1e7f + 0.5f, 0.0f, 0.0f), 1e7f);
}

// Whole chunks take four samples at a time; each input must land where it does alone, to the last bit:
// both sides of every midpoint, zeros, the rounding onto the root above, and huge or non-finite values
// (whose chunk searches every candidate).
TEST(Quantizer, WholeChunksQuantizeEveryInputAsSingleSamplesDo)
{
    // Three inputs around each semitone midpoint in three octaves, 108 values, padded with 0.3 to
    // 128, then the special values, padded with -0.7 to 160.
    std::vector<float> values;
    for (int octave : {-2, 0, 3})
        for (int k = 0; k < 12; ++k)
        {
            const float mid = (static_cast<float>(12 * octave + k) + 0.5f) / 12.0f;
            values.insert(values.end(), {std::nextafter(mid, -1e9f), mid, std::nextafter(mid, 1e9f)});
        }
    values.resize(128, 0.3f);
    const float special[] = {-0.0f,
                             0.0f,
                             -1e-9f,
                             2.0f - 1e-7f,
                             1.0f,
                             -1.0f,
                             1e7f + 0.5f,
                             3e9f,
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::infinity()};
    values.insert(values.end(), std::begin(special), std::end(special));
    values.resize(160, -0.7f);
    for (float scale : {0.0f, 1.0f, 5.0f})
        for (float root : {0.0f, 9.0f})
        {
            std::vector<float> outs[2];
            for (int c = 0; c < 2; ++c)
            {
                ModuleHarness h("quant");
                h.setParam("scale", scale);
                h.setParam("root", root);
                sg::Signal& in = h.input("in");
                const auto feed = [&](int start, int n) { std::copy_n(values.begin() + start, n, in.samples[0]); };
                // The last argument sets the chunk size: whole chunks for c == 0, one sample at a
                // time for c == 1.
                outs[c] = h.run(static_cast<int>(values.size()), "out", 0, feed, c == 0 ? sg::maxChunk : 1);
            }
            // Comparing bit patterns makes NaN and signed zeros count too, where a float
            // comparison would fail on NaN or ignore the sign of zero.
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(outs[0][i]), std::bit_cast<uint32_t>(outs[1][i]))
                    << "scale " << scale << ", root " << root << ", input " << values[i];
        }
}

TEST(Quantizer, PulsesOncePerNewToneOnThatVoice)
{
    ModuleHarness h("quant");
    // Two voices; both start on a new tone, so each pulses at sample 0 for 97 samples.
    sg::Signal& in = h.input("in", 2);
    fill(in, 2.0f / 12.0f, 2); // D on both voices: a new tone for both at first
    auto first = h.runAll(128, "trig");
    ASSERT_EQ(first.size(), 2u);
    for (const auto& voice : first)
    {
        EXPECT_EQ(risingEdges(voice), std::vector<int>{0});
        EXPECT_EQ(highLength(voice, 0), 97);
    }

    for (int i = 0; i < sg::maxChunk; ++i)
        in.samples[1][i] = 3.6f / 12.0f; // into E's region on voice 1 only
    const auto second = h.runAll(128, "trig");
    EXPECT_TRUE(risingEdges(second[0]).empty());
    EXPECT_EQ(risingEdges(second[1]), std::vector<int>{0});
    EXPECT_EQ(highLength(second[1], 0), 97);
    EXPECT_NEAR(h.output("out").samples[1][0], 4.0f / 12.0f, 1e-6f);
}

TEST(Quantizer, StartsEachPulseOnTheSampleOfTheNewToneInsideAChunk)
{
    // A hair of transposition keeps the first tone within the change tolerance of 0 V.
    for (float transpose : {0.0f, 5e-5f})
    {
        ModuleHarness h("quant");
        h.setParam("transpose", transpose);
        sg::Signal& in = h.input("in");
        const Trace t = h.runOutputs(512, {"trig"}, 0, [&in](int start, int n) {
            for (int i = 0; i < n; ++i)
                in.samples[0][i] = start + i < 45 ? 0.0f : start + i < 300 ? 2.0f / 12.0f : 4.0f / 12.0f;
        });
        EXPECT_EQ(risingEdges(t.at("trig")), (std::vector<int>{45, 300})) << transpose;
        EXPECT_EQ(highLength(t.at("trig"), 45), 97) << transpose;
        EXPECT_EQ(highLength(t.at("trig"), 300), 97) << transpose;
    }
}

TEST(Quantizer, ComesBackFromANonFiniteInput)
{
    // NaN and then infinity for 32 samples each; the first finite input after them must quantize
    // normally and count as a new tone.
    ModuleHarness h("quant");
    sg::Signal& in = h.input("in");
    fill(in, std::numeric_limits<float>::quiet_NaN());
    h.run(32, "out");
    fill(in, std::numeric_limits<float>::infinity());
    h.run(32, "out");
    fill(in, 7.0f / 12.0f);
    const auto trig = h.run(128, "trig");
    EXPECT_NEAR(h.output("out").samples[0][0], 7.0f / 12.0f, 1e-6f);
    EXPECT_EQ(risingEdges(trig), std::vector<int>{0});
}

TEST(Quantizer, OutOfRangeChoicesStayInsideTheTables)
{
    EXPECT_NEAR(quantize(1.0f / 12.0f, 40.0f, 0.0f), 0.0f, 1e-6f);         // taken as Ganzton
    EXPECT_NEAR(quantize(1.0f / 12.0f, -3.0f, 0.0f), 1.0f / 12.0f, 1e-6f); // Chromatisch
    // A NaN scale with root 99 must still give a finite output.
    EXPECT_TRUE(std::isfinite(quantize(0.1f, std::numeric_limits<float>::quiet_NaN(), 99.0f)));
}

// ---------------------------------------------------------------------------------------------------------
// Factory patches

namespace
{

// Returns the first module whose spec id matches, skipping modules without a spec, or nullptr when
// none does.
sg::Module* moduleOfKind(sg::Engine& engine, const std::string& kind)
{
    for (auto& m : engine.modules)
        if (m->moduleSpec != nullptr && m->moduleSpec->id == kind)
            return m.get();
    return nullptr;
}

bool everyKindExists(const sg::PatchData& patch)
{
    // True when every module type in the patch has a registered spec; an empty patch gives true.
    return std::all_of(patch.modules.begin(), patch.modules.end(),
                       [](const auto& m) { return sg::findSpec(m.type) != nullptr; });
}

struct PatchRun
{
    std::vector<float> pitch;
    std::vector<float> gate;
    sgtest::Stereo audio;
};

// One chunk per block, so the control module's outputs can be read after each.
PatchRun playPatch(int index, const std::string& gateKind, const std::string& pitchKind, const std::string& pitchPort,
                   const std::vector<sg::MidiEvent>& events, int numSamples)
{
    // If either source module is missing the run comes back empty, and each caller stops on its
    // ASSERT_FALSE(run.gate.empty()).
    sg::Engine engine;
    engine.setPatch(sg::makeTemplate(index));
    const sg::Module* gateSource = moduleOfKind(engine, gateKind);
    const sg::Module* pitchSource = moduleOfKind(engine, pitchKind);
    PatchRun run;
    if (gateSource == nullptr || pitchSource == nullptr)
        return run;
    const auto& ports = pitchSource->moduleSpec->outputs;
    const auto pitchIndex = static_cast<size_t>(
        std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.id == pitchPort; }) - ports.begin());
    for (int start = 0; start < numSamples; start += sg::maxChunk)
    {
        // MIDI events go only into the first block. Each block is one chunk, so after it the
        // source modules' outputs still hold that block's samples; only the left audio channel is
        // kept.
        const auto block =
            sgtest::render(engine, sg::maxChunk, start == 0 ? events : std::vector<sg::MidiEvent>{}, sg::maxChunk);
        run.audio.left.insert(run.audio.left.end(), block.left.begin(), block.left.end());
        for (int i = 0; i < sg::maxChunk; ++i)
        {
            run.pitch.push_back(pitchSource->outputs[pitchIndex].samples[0][i]);
            // The gate is read from the gate source's output at index 1, voice 0.
            run.gate.push_back(gateSource->outputs[1].samples[0][i]);
        }
    }
    return run;
}

std::set<int> notesAtGates(const PatchRun& run)
{
    std::set<int> notes;
    // The pitch at each gate rise, in whole semitones, as a set.
    for (int s : risingEdges(run.gate))
        notes.insert(semitonesOf(run.pitch[static_cast<size_t>(s)]));
    return notes;
}

} // namespace

TEST(FactoryPatches, SequencerGroovePlaysItsRiffInAMinor)
{
    const PatchRun run = playPatch(2, "seq", "quant", "out", {}, 48000);
    ASSERT_FALSE(run.gate.empty());
    // Sixteenths at 120 BPM: eight steps a second, the fourth one silent.
    EXPECT_EQ(risingEdges(run.gate).size(), 7u);
    // A minor as semitones from C, written in -3 to 8; the expression below folds any note into
    // that range: 9 gives -3 and -5 gives 7.
    const std::set<int> aMinor = {-3, -1, 0, 2, 4, 5, 7};
    for (int note : notesAtGates(run))
        EXPECT_TRUE(aMinor.count(((note + 3) % 12 + 12) % 12 - 3) > 0) << note;
    EXPECT_GE(notesAtGates(run).size(), 4u);
    EXPECT_TRUE(sgtest::allFinite(run.audio.left));
    // The level check runs only when every module type in the template is registered.
    if (everyKindExists(sg::makeTemplate(2)))
    {
        EXPECT_GT(sgtest::rms(run.audio.left), 1e-3);
    }
}

TEST(FactoryPatches, ArpeggioPlaysTheHeldChordOverTwoOctaves)
{
    // MIDI 57, 60 and 64 are -3, 0 and 4 semitones from 60; the second octave adds 9, 12 and 16.
    const std::vector<sg::MidiEvent> chord = {sgtest::noteOn(57), sgtest::noteOn(60), sgtest::noteOn(64)};
    const PatchRun run = playPatch(4, "arp", "arp", "voct", chord, 48000);
    ASSERT_FALSE(run.gate.empty());
    // Eight sixteenths; the first gate is measured against the initial 12000 samples, so it runs into the
    // second step and the two are heard legato.
    EXPECT_EQ(risingEdges(run.gate).size(), 7u);
    EXPECT_EQ(notesAtGates(run), (std::set<int>{-3, 0, 4, 9, 12, 16}));
    EXPECT_TRUE(sgtest::allFinite(run.audio.left));
    if (everyKindExists(sg::makeTemplate(4)))
    {
        EXPECT_GT(sgtest::rms(run.audio.left), 1e-3);
    }
}
