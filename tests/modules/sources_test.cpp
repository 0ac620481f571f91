/*
 * Checks the three sound-source kinds (vco, noise and string): their registry declarations, knob
 * clamping, pitch, waveform levels, channel counts, determinism, recovery from non-finite input
 * and one run through the engine. Each test builds a ModuleHarness for one kind, sets knobs, note
 * pitch and gate or fills input signals, runs chunks, and measures the collected output with
 * sgtest helpers such as zero-crossing frequency, RMS, peak and band power. Several tests compare
 * two runs sample for sample, or replay the module's random generator, so the kinds must produce
 * exactly repeatable output.
 */
#include "dsp/random.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

using sgtest::ModuleHarness;

namespace
{

// Matches the 48 kHz the harnesses run at; every frequency measurement below divides by it.
constexpr double rate = 48000.0;
// The frequency of note 60, which 0 V on a pitch input plays; noteHz(60) gives the same value.
constexpr double middleC = 261.6256;
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Equal temperament with note 69 at 440 Hz, for example note 57 gives 440 × 2^(−12/12) = 220 Hz.
double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// One volt per octave with note 60 at 0 V: note 69 gives 9/12 = 0.75 V, which is why 0.75 V stands
// for 440 Hz throughout.
float noteVolts(double note)
{
    return static_cast<float>((note - 60.0) / 12.0);
}

// Ratio of the level of the sample-to-sample differences to the level itself: higher for brighter tones.
double brightness(const std::vector<float>& x, size_t begin, size_t end)
{
    // Holds end − begin − 1 differences; its RMS over all of them is divided by the RMS of x over
    // the same range.
    std::vector<float> diff;
    for (size_t i = begin + 1; i < end; ++i)
        diff.push_back(x[i] - x[i - 1]);
    return sgtest::rms(diff) / sgtest::rms(x, begin, end);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Declarations

TEST(SoundSources, ComeFirstInTheRegistryWithTheirPortsInPatchOrder)
{
    // Order matters: entry k must be registry entry k, and each list of ids is compared in order.
    const struct
    {
        const char* id;
        std::vector<std::string> params;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    } expected[] = {
        {"vco",
         {"oct", "tune", "form", "pw", "fm", "fine"},
         {"voct", "fm", "pwm", "sync"},
         {"sin", "tri", "saw", "sqr", "out"}},
        {"noise", {"level", "poly"}, {}, {"white", "pink", "brown"}},
        {"string", {"decay", "bright", "pluck", "tune", "fine"}, {"voct", "gate"}, {"out"}},
    };
    const auto& kinds = sg::registry();
    // Asserted rather than expected, so kinds[k] below is never read past the end.
    ASSERT_GE(kinds.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k)
    {
        const sg::ModuleSpec& spec = kinds[k];
        SCOPED_TRACE(expected[k].id);
        EXPECT_EQ(spec.id, expected[k].id);
        EXPECT_EQ(spec.category, sg::Category::soundSources);
        EXPECT_EQ(sgtest::idsOf(spec.paramSpecs), expected[k].params);
        EXPECT_EQ(sgtest::idsOf(spec.inputs), expected[k].inputs);
        EXPECT_EQ(sgtest::idsOf(spec.outputs), expected[k].outputs);
        // Each default must lie inside its own range, or clamping would move it.
        for (const auto& p : spec.paramSpecs)
        {
            EXPECT_LE(p.min, p.defaultValue) << p.id;
            EXPECT_GE(p.max, p.defaultValue) << p.id;
        }
    }
}

// Knob values reach the kinds unchecked from hosts and patch files: beyond their range they act as the
// nearest end, NaN as the default.
TEST(SoundSources, KnobsBeyondTheirRangeActAsTheNearestEndAndNaNAsTheDefault)
{
    // Each case names a kind, a knob, the value set and the value it must sound like, for example
    // oct 9 acts as its top end 3, pw 0 as its bottom end 0.05, and NaN on form as its default 2.
    const sgtest::KnobCase cases[] = {
        {"vco", "oct", 9.0f, 3.0f},          {"vco", "form", notANumber, 2.0f}, {"vco", "pw", 0.0f, 0.05f},
        {"vco", "fm", 4.0f, 1.0f},           {"vco", "fine", -inf, -100.0f},    {"noise", "level", 3.0f, 1.0f},
        {"noise", "poly", notANumber, 0.0f}, {"string", "decay", 0.0f, 0.1f},   {"string", "bright", notANumber, 0.6f},
        {"string", "pluck", -1.0f, 0.0f},    {"string", "tune", 40.0f, 12.0f},
    };
    for (const auto& c : cases)
        sgtest::expectKnobActsAs(
            c,
            [&c](ModuleHarness& h) {
                // Concatenates every channel of every output, so the two runs that
                // expectKnobActsAs compares must match on all of them.
                std::vector<float> heard;
                h.setNoteGate(0, true);
                // A steady 0.5 V on the fm input gives the fm depth knob something to scale;
                // without it every fm value would sound alike.
                if (std::string(c.kind) == "vco")
                    sgtest::fill(h.input("fm"), 0.5f);
                for (const auto& port : h.spec().outputs)
                    for (const auto& channel : h.runAll(4800, port.id))
                        heard.insert(heard.end(), channel.begin(), channel.end());
                return heard;
            },
            48000.0f, 2);
}

// ---------------------------------------------------------------------------------------------------------
// Oscillator

TEST(Oscillator, PlaysEveryShapeAtThePitchOfItsVoltageTuningAndFm)
{
    // Worked cases: −2 V plus 3 octaves is one octave above middle C; tune −12 with fine +50 cents
    // plays note 69 − 12 + 0.5 = 57.5; −2 V of FM at depth 0.5 lowers 440 Hz by one octave to 220
    // Hz; depth 0 ignores 5 V.
    const struct
    {
        float voct, octave, tune, fine, fmVolts, fmDepth;
        double hz;
    } cases[] = {
        {0.0f, 0, 0, 0, 0, 0, middleC},
        {0.75f, 0, 0, 0, 0, 0, 440.0},
        {0.0f, -1, 0, 0, 0, 0, middleC / 2},
        {0.0f, 0, 7, 0, 0, 0, noteHz(67)},
        {0.75f, 0, 0, -100, 0, 0, noteHz(68)},
        {-2.0f, 3, 0, 0, 0, 0, middleC * 2},
        {0.75f, 0, -12, 50, 0, 0, noteHz(57.5)},
        {0.0f, 0, 0, 0, 1.0f, 1.0f, middleC * 2}, // FM is exponential: 1 V at full depth is an octave
        {0.75f, 0, 0, 0, -2.0f, 0.5f, 220.0},
        {0.75f, 0, 0, 0, 5.0f, 0.0f, 440.0},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("vco");
        sgtest::fill(h.input("voct"), c.voct);
        sgtest::fill(h.input("fm"), c.fmVolts);
        h.setParam("oct", c.octave);
        h.setParam("tune", c.tune);
        h.setParam("fine", c.fine);
        h.setParam("fm", c.fmDepth);
        // The morph output is measured too, so every shape must run at the same pitch within one
        // part in ten thousand.
        const auto out = h.runOutputs(24000, {"sin", "tri", "saw", "sqr", "out"});
        for (const auto& [port, samples] : out)
            EXPECT_NEAR(sgtest::zeroCrossingHz(samples, rate), c.hz, c.hz * 1e-4) << port << " at " << c.hz;
    }
}

// With no cable each voice takes the pitch set for its note, so a three-voice module gives three
// channels at three pitches.
TEST(Oscillator, EachVoicePlaysItsOwnPitch)
{
    // Free pitch input: the played notes, one channel each.
    ModuleHarness keys("vco", 48000.0f, 3);
    const double notes[] = {60, 64, 67};
    for (int v = 0; v < 3; ++v)
        keys.setNotePitch(v, noteVolts(notes[v]));
    auto all = keys.runAll(24000, "saw");
    ASSERT_EQ(all.size(), 3u);
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(sgtest::zeroCrossingHz(all[v], rate), noteHz(notes[v]), 0.05) << v;

    // Cables: a two-channel pitch with a four-channel FM signal leaves voices 2 and 3 at 0 V.
    ModuleHarness patched("vco");
    sg::Signal& pitch = patched.input("voct", 2);
    // Both channels start at 0.75 V (440 Hz), then channel 1 is raised to 1 V, an octave above
    // middle C.
    sgtest::fill(pitch, 0.75f, 2);
    for (float& s : pitch.samples[1])
        s = 1.0f;
    sgtest::fill(patched.input("fm", 4), 0.0f, 4);
    all = patched.runAll(24000, "saw");
    ASSERT_EQ(all.size(), 4u);
    // The four-channel FM cable sets the channel count; voices 2 and 3 have no pitch channel and
    // play 0 V, middle C.
    const double expected[] = {440.0, middleC * 2, middleC, middleC};
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR(sgtest::zeroCrossingHz(all[v], rate), expected[v], 0.05) << v;
}

TEST(Oscillator, FollowsPitchChangesInsideAChunk)
{
    // Middle C and the octave above alternate every 16 samples: the cycles add up to their mean pitch.
    ModuleHarness h("vco");
    sg::Signal& pitch = h.input("voct");
    // The feed restarts its pattern at each chunk's first sample; half the time at f and half at
    // 2f averages to 1.5 f in cycles counted.
    const auto saw = h.run(48000, "saw", 0, [&](int, int n) {
        for (int i = 0; i < n; ++i)
            pitch.samples[0][i] = i < 16 ? 0.0f : 1.0f;
    });
    EXPECT_NEAR(sgtest::zeroCrossingHz(saw, rate), middleC * 1.5, 0.2);
}

// The sine's amplitude must be 5 V; a triangle or saw spread evenly over ±5 V has an RMS of 5/√3,
// and a ±5 V square has an RMS of 5.
TEST(Oscillator, ShapesSwingFiveVolts)
{
    ModuleHarness h("vco");
    sgtest::fill(h.input("voct"), 0.75f);
    const auto out = h.runOutputs(48000, {"sin", "tri", "saw", "sqr"});
    EXPECT_NEAR(sgtest::toneAmplitude(out.at("sin"), 440.0, rate), 5.0, 0.01);
    EXPECT_NEAR(sgtest::rms(out.at("tri")), 5.0 / std::sqrt(3.0), 0.01);
    EXPECT_NEAR(sgtest::rms(out.at("saw")), 5.0 / std::sqrt(3.0), 0.05);
    EXPECT_NEAR(sgtest::rms(out.at("sqr")), 5.0, 0.1);
    for (const auto& [port, samples] : out)
    {
        EXPECT_LE(sgtest::peak(samples), 5.0f) << port;
        EXPECT_GT(sgtest::peak(samples), 4.8f) << port;
    }
}

// A form value between two whole numbers mixes the two shapes either side in proportion, for
// example 0.25 gives 0.75 sine plus 0.25 triangle and 2.5 half saw and half square; out must equal
// that mix of the other four outputs sample for sample.
TEST(Oscillator, FormKnobCrossfadesNeighbouringShapes)
{
    const struct
    {
        float form;
        double sine, triangle, saw, square;
    } cases[] = {
        {0.0f, 1, 0, 0, 0}, {0.25f, 0.75, 0.25, 0, 0}, {1.0f, 0, 1, 0, 0},
        {2.0f, 0, 0, 1, 0}, {2.5f, 0, 0, 0.5, 0.5},    {3.0f, 0, 0, 0, 1},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("vco");
        h.setParam("form", c.form);
        sgtest::fill(h.input("voct"), 0.3f);
        const auto out = h.runOutputs(2000, {"sin", "tri", "saw", "sqr", "out"});
        for (size_t i = 0; i < out.at("out").size(); ++i)
        {
            const double expected = c.sine * out.at("sin")[i] + c.triangle * out.at("tri")[i] +
                                    c.saw * out.at("saw")[i] + c.square * out.at("sqr")[i];
            ASSERT_NEAR(out.at("out")[i], expected, 1e-4) << "form " << c.form << " sample " << i;
        }
    }
}

// Shapes no cable hears are skipped, but the morph output must not change with what else is cabled.
TEST(Oscillator, MorphSoundsTheSameWhateverElseIsCabled)
{
    // usedOutputs is a bit mask in output order: bit 4 is out and bit 2 is saw, and ~0u marks
    // every output in use.
    const uint32_t morphOnly = 1u << 4;
    const uint32_t morphAndSaw = morphOnly | (1u << 2);
    for (const float form : {0.0f, 0.6f, 1.5f, 2.6f, 3.0f})
    {
        std::vector<float> reference;
        for (const uint32_t used : {~0u, morphOnly, morphAndSaw})
        {
            ModuleHarness h("vco");
            h.module().usedOutputs = used;
            h.setParam("form", form);
            h.setParam("fm", 0.5f);
            // The FM sine is indexed by absolute sample position start + i, so it runs on smoothly
            // across chunk boundaries.
            const auto feed = [&h](int start, int n) {
                for (int i = 0; i < n; ++i)
                    h.input("fm").samples[0][i] = std::sin(0.01f * static_cast<float>(start + i));
            };
            // The first run, with every output in use, becomes the reference; the other masks must
            // reproduce it exactly.
            const auto morph = h.run(2000, "out", 0, feed);
            if (reference.empty())
                reference = morph;
            else
                ASSERT_EQ(morph, reference) << "form " << form << ", outputs in use " << used;
        }
    }
}

// Worked case: width 0.5 with −2 V of modulation is 0.5 − 0.2 = 0.3, and the mean is 5 × (0.6 − 1)
// = −2 V; 0.95 plus 100 % stops at 0.98, giving 5 × 0.96 = 4.8 V.
TEST(Oscillator, PulseWidthSetsTheSquaresDutyCycle)
{
    // The mean of a ±5 V pulse is 5 × (2w − 1); the modulation input adds 10 % per volt and stops at 2..98 %.
    const struct
    {
        float pw, pwmVolts;
        double meanVolts;
    } cases[] = {
        {0.5f, 0.0f, 0.0}, {0.25f, 0.0f, -2.5}, {0.5f, -2.0f, -2.0}, {0.95f, 10.0f, 4.8}, {0.05f, -10.0f, -4.8},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("vco");
        h.setParam("pw", c.pw);
        sgtest::fill(h.input("voct"), 2.0f);
        sgtest::fill(h.input("pwm"), c.pwmVolts);
        EXPECT_NEAR(sgtest::mean(h.run(24000, "sqr")), c.meanVolts, 0.02) << c.pw << " " << c.pwmVolts;
    }
}

// −20 V must clamp to 0.05 Hz, a 20 s cycle, so 4800 samples see only a small part of one ramp
// with no wrap.
TEST(Oscillator, StaysBetweenATwentiethOfAHertzAndNearNyquist)
{
    ModuleHarness low("vco");
    sgtest::fill(low.input("voct"), -20.0f);
    const auto saw = low.run(4801, "saw");
    // The saw ramps 10 V per cycle.
    EXPECT_NEAR((saw[4800] - saw[1]) / 10.0 * rate / 4799.0, 0.05, 1e-4);

    // +20 V must clamp to 0.45 × 48000 = 21600 Hz, within 5 Hz.
    ModuleHarness high("vco");
    sgtest::fill(high.input("voct"), 20.0f);
    EXPECT_NEAR(sgtest::zeroCrossingHz(high.run(24000, "sin"), rate), 0.45 * rate, 5.0);
}

// A 10 V pulse every 480 samples restarts the phase, so the output must repeat with a period of
// exactly 480 samples even though 440 Hz does not divide it; comparison begins one sync period in.
TEST(Oscillator, HardSyncLocksToTheMastersPitch)
{
    ModuleHarness h("vco");
    sgtest::fill(h.input("voct"), 0.75f);
    sg::Signal& sync = h.input("sync");
    const auto out = h.runOutputs(9600, {"saw", "sqr"}, 0, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            sync.samples[0][i] = (start + i) % 480 < 10 ? 10.0f : 0.0f;
    });
    for (const auto& [port, samples] : out)
        for (size_t i = 480; i + 480 < samples.size(); ++i)
            ASSERT_EQ(samples[i], samples[i + 480]) << port << " sample " << i;
}

TEST(Oscillator, SyncRisesAtOneVoltAndFallsAtHalfAVolt)
{
    ModuleHarness h("vco");
    sgtest::fill(h.input("voct"), 0.75f);
    sg::Signal& sync = h.input("sync");
    // Only a rise to 1 V after the input has fallen to 0.5 V counts as an edge, so only samples
    // 100 and 300 reset.
    auto volts = [](int i) {
        if (i < 100)
            return 0.0f;
        if (i < 150)
            return 1.0f; // rises
        if (i < 200)
            return 0.7f; // stays high
        if (i < 250)
            return 1.0f; // no new edge
        if (i < 300)
            return 0.5f; // falls
        return 1.0f;     // rises again
    };
    // 416 samples covers the last reset at 300 plus the 100 samples compared after it.
    const auto out = h.runOutputs(416, {"sin", "saw"}, 0, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            sync.samples[0][i] = volts(start + i);
    });
    const auto& saw = out.at("saw");
    for (size_t reset : {100u, 300u})
    {
        // At a reset both saw and sine must restart from exactly 0 V.
        EXPECT_EQ(saw[reset], 0.0f) << reset;
        EXPECT_EQ(out.at("sin")[reset], 0.0f) << reset;
    }
    // Sample 200 follows 0.7 V, which stays high, so there is no reset there and the saw is well
    // away from zero.
    EXPECT_GT(std::abs(saw[200]), 1.0f);
    // Both resets start from the same phase at the same pitch, so the 100 samples after each must
    // be identical.
    for (size_t k = 0; k < 100; ++k)
        ASSERT_EQ(saw[300 + k], saw[100 + k]) << k;
}

// ---------------------------------------------------------------------------------------------------------
// Channel counts and determinism across the three kinds

TEST(SoundSources, RenderOneChannelPerVoiceByThePolyphonyRules)
{
    // Traced rules: a vco with no cables gives one channel per voice, but once cabled it takes the
    // widest cable (3 voices with a one-channel voct give 1); a string takes the larger of its
    // voice count and its widest cable (5 voices with a one-channel voct give 5, 1 voice with a
    // two-channel voct gives 2); noise gives 1 channel unless poly is on.
    const struct
    {
        const char* kind;
        int voices;
        std::vector<std::pair<std::string, int>> cables; // input port, channels
        float poly;                                      // noise only
        int channels;
    } cases[] = {
        {"vco", 3, {}, 0, 3},
        {"vco", 3, {{"voct", 1}}, 0, 1},
        {"vco", 3, {{"voct", 1}, {"fm", 4}}, 0, 4},
        {"vco", 1, {{"sync", 2}}, 0, 2},
        {"vco", 6, {{"pwm", 8}}, 0, 8},
        {"noise", 4, {}, 0, 1},
        {"noise", 4, {}, 1, 4},
        {"string", 3, {}, 0, 3},
        {"string", 5, {{"voct", 1}}, 0, 5},
        {"string", 1, {{"voct", 2}, {"gate", 1}}, 0, 2},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h(c.kind, 48000.0f, c.voices);
        for (const auto& [port, channels] : c.cables)
            sgtest::fill(h.input(port, channels), 0.0f, channels);
        if (std::string(c.kind) == "noise")
            h.setParam("poly", c.poly);
        // One full chunk is processed so the outputs have set their channel counts before they are
        // read.
        h.processChunk(sg::maxChunk);
        for (const auto& port : h.spec().outputs)
            EXPECT_EQ(h.output(port.id).channels, c.channels) << c.kind << " " << c.voices << " voices, " << port.id;
    }
}

// Two fresh modules given the same notes must match sample for sample, so any random generator
// must start from the same state in every new module.
TEST(SoundSources, TwoNewModulesOfAKindPlayTheSameSamples)
{
    for (const char* kind : {"vco", "noise", "string"})
    {
        ModuleHarness a(kind, 48000.0f, 3);
        ModuleHarness b(kind, 48000.0f, 3);
        for (ModuleHarness* h : {&a, &b})
        {
            for (int v = 0; v < 3; ++v)
            {
                h->setNotePitch(v, 0.1f * static_cast<float>(v));
                h->setNoteGate(v, true);
            }
            if (std::string(kind) == "noise")
                h->setParam("poly", 1.0f);
        }
        for (const auto& port : a.spec().outputs)
        {
            const auto first = a.runAll(2048, port.id);
            const auto second = b.runAll(2048, port.id);
            EXPECT_EQ(first, second) << kind << " " << port.id;
        }
    }
}

// One input at a time is fed NaN, +inf or −inf for one chunk; afterwards every channel must stay
// finite and within 6 V, and voice 0 must sound again.
TEST(SoundSources, RecoverFromNonFiniteInputs)
{
    const struct
    {
        const char* kind;
        const char* port;
    } ports[] = {
        {"vco", "voct"}, {"vco", "fm"}, {"vco", "pwm"}, {"vco", "sync"}, {"string", "voct"}, {"string", "gate"},
    };
    for (const auto& p : ports)
        for (const float bad : {notANumber, inf, -inf})
        {
            SCOPED_TRACE(std::string(p.kind) + " " + p.port + " " + std::to_string(bad));
            ModuleHarness h(p.kind, 48000.0f, 2);
            if (std::string(p.kind) == "vco")
                h.setParam("fm", 0.5f);
            sg::Signal& in = h.input(p.port, 2);
            // Gate and sync are fed 10 V pulses at chunks 0 and 40 and 0 V otherwise; the feed
            // ignores its chunk length and fills the whole signal.
            const bool isGate = std::string(p.port) == "gate" || std::string(p.port) == "sync";
            // Pitch inputs rest at 0.75 V (440 Hz); every other input rests at 0 V.
            const float normal = std::string(p.port) == "voct" ? 0.75f : 0.0f;
            const int badChunk = 20;
            int chunk = 0;
            // A string also needs plucks before and after the bad chunk to show that it still rings.
            auto feed = [&](int start, int) {
                const bool pluck = isGate && (start == 0 || start == 40 * sg::maxChunk);
                sgtest::fill(in, chunk == badChunk ? bad : (pluck ? 10.0f : normal), 2);
                // For a string's pitch input no gate cable is patched, so the note gate stays off
                // until chunk 40 and its rise there plucks again after the bad chunk.
                if (std::string(p.kind) == "string" && !isGate)
                    h.setNoteGate(0, start >= 40 * sg::maxChunk);
                ++chunk;
            };
            for (const auto& port : h.spec().outputs)
            {
                // The counter is reset so the bad chunk falls at chunk 20 of every output's run on
                // the same harness.
                chunk = 0;
                const auto all = h.runAll(100 * sg::maxChunk, port.id, feed);
                for (const auto& channel : all)
                {
                    // Skips every sample up to and including the bad chunk.
                    const std::vector<float> after(channel.begin() + (badChunk + 1) * sg::maxChunk, channel.end());
                    EXPECT_TRUE(sgtest::allFinite(after)) << port.id;
                    EXPECT_LE(sgtest::peak(after), 6.0f) << port.id;
                }
                EXPECT_GT(sgtest::peak(all[0], 60 * sg::maxChunk), 0.3f) << port.id << " sounds again";
            }
        }
}

// ---------------------------------------------------------------------------------------------------------
// Noise

TEST(Noise, WhiteIsFlatPinkAndBrownFallTowardsTheHighs)
{
    // Four octaves between the bands: pink falls about 3 dB per octave, brown about 6.
    const struct
    {
        // The bands 200–400 Hz and 3200–6400 Hz are four octaves apart: pink should fall about 12
        // dB and brown about 24 dB, and white neither.
        const char* port;
        double lowDb, highDb;
    } cases[] = {{"white", -1.0, 1.0}, {"pink", -13.5, -10.5}, {"brown", -26.0, -21.5}};
    ModuleHarness h("noise");
    // 1 << 15 is 32768 samples.
    const auto out = h.runOutputs(1 << 15, {"white", "pink", "brown"});
    for (const auto& c : cases)
    {
        const auto& x = out.at(c.port);
        const double fall = sgtest::bandPowerDb(x, rate, 3200.0, 6400.0) - sgtest::bandPowerDb(x, rate, 200.0, 400.0);
        EXPECT_GT(fall, c.lowDb) << c.port;
        EXPECT_LT(fall, c.highDb) << c.port;
    }
}

TEST(Noise, LevelKnobScalesEveryColourInVolts)
{
    for (const float level : {1.0f, 0.5f, 0.0f})
    {
        ModuleHarness h("noise");
        h.setParam("level", level);
        const auto out = h.runOutputs(48000, {"white", "pink", "brown"});
        // Uniform noise spanning ±5 V has an RMS of 5/√3 V.
        EXPECT_NEAR(sgtest::rms(out.at("white")), level * 5.0 / std::sqrt(3.0), 0.02) << level;
        for (const auto& [port, samples] : out)
        {
            EXPECT_LE(sgtest::peak(samples), 5.0f * level) << port;
            // The RMS floor makes every colour carry signal; at level 0 both bounds are 0, so
            // every output must be silent.
            EXPECT_GE(sgtest::rms(samples), 0.2 * level) << port;
        }
    }
}

// Each voice takes the next chunk of draws from the module's one generator, whatever the voice count and
// however long the chunks the host hands over.
TEST(Noise, PerVoiceModeDrawsEachVoicesChunkInTurn)
{
    // The reference replays the generator: in each chunk voice 0 takes n draws, then voice 1 the
    // next n, and so on, each scaled by 5 V; chunk lengths of 17 and 1 show the turns follow the
    // chunk actually handed over.
    for (const int voices : {2, 5, 8})
    {
        ModuleHarness h("noise", 48000.0f, voices);
        h.setParam("poly", 1.0f);
        // The test's copy must start from the state the module's generator starts from, or no
        // sample would match.
        uint32_t state = 0x12345678u;
        for (const int n : {32, 17, 32, 1, 32})
        {
            h.processChunk(n);
            const sg::Signal& white = h.output("white");
            ASSERT_EQ(white.channels, voices);
            for (int v = 0; v < voices; ++v)
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(white.samples[v][j], 5.0f * sg::dsp::nextRandomFloat(state))
                        << voices << " voices, chunk of " << n << ", voice " << v << ", sample " << j;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Plucked string

TEST(PluckedString, IsSilentUntilPlucked)
{
    // Only voice 0 is gated, so voice 1 must stay exactly silent while voice 0 rings between 1 and
    // 6 V.
    ModuleHarness h("string", 48000.0f, 2);
    h.setNotePitch(0, 0.75f);
    h.setNotePitch(1, 0.5f);
    auto all = h.runAll(9600, "out");
    for (const auto& channel : all)
        EXPECT_EQ(sgtest::peak(channel), 0.0f);

    h.setNoteGate(0, true);
    all = h.runAll(9600, "out");
    EXPECT_GT(sgtest::peak(all[0]), 1.0f);
    EXPECT_LE(sgtest::peak(all[0]), 6.0f);
    EXPECT_EQ(sgtest::peak(all[1]), 0.0f);
}

TEST(PluckedString, RingsAtThePitchOfItsNote)
{
    // Worked cases: tune in semitones and fine in cents add to the note, so 57 + 12 plays 440 Hz,
    // 81 − 100 cents plays note 80, and 40 + 50 cents plays note 40.5.
    const struct
    {
        double note;
        float tune, fine;
        double hz;
    } cases[] = {
        {69, 0, 0, 440.0},  {60, 0, 0, middleC},       {45, 0, 0, 110.0},
        {57, 12, 0, 440.0}, {81, 0, -100, noteHz(80)}, {40, 0, 50, noteHz(40.5)},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("string");
        h.setParam("tune", c.tune);
        h.setParam("fine", c.fine);
        h.setNotePitch(0, noteVolts(c.note));
        h.setNoteGate(0, true);
        const auto out = h.run(24000, "out");
        EXPECT_NEAR(sgtest::autocorrelationHz(out, c.hz, rate, 4800, 24000), c.hz, c.hz * 0.0005) << c.note;
    }
}

// The two windows are 48000 samples (one second) apart, so a 1 s decay drops about 60 dB plus the
// damping, 0.5 s about 120 dB and 8 s about 7.5 dB.
TEST(PluckedString, DecayKnobSetsHowLongItRings)
{
    // The loop falls 60 dB in the decay time; the damping filter takes a few dB more.
    const struct
    {
        float decay;
        double lowDb, highDb;
    } cases[] = {{0.5f, 115.0, 140.0}, {1.0f, 58.0, 72.0}, {8.0f, 7.0, 14.0}};
    for (const auto& c : cases)
    {
        ModuleHarness h("string");
        h.setParam("decay", c.decay);
        h.setParam("bright", 1.0f);
        h.setNoteGate(0, true);
        const auto out = h.run(60000, "out");
        const double drop = sgtest::decibels(sgtest::rms(out, 2400, 9600) / sgtest::rms(out, 50400, 57600));
        EXPECT_GT(drop, c.lowDb) << c.decay;
        EXPECT_LT(drop, c.highDb) << c.decay;
    }
}

// A pitch moving inside a chunk takes a per-sample path with exponentials of its own. Pitches beyond either
// end of the range land on the same frequency, so a moving pitch there must ring like a held one, apart
// from rounding far below hearing.
TEST(PluckedString, MovingPitchRingsLikeAHeldOne)
{
    // Pitches of 10 and 11 V both lie above the range and −20 and −21 V below it; the moving run
    // alternates every sample, forcing the per-sample path, and the gate toggles every 4800
    // samples so the string is plucked again.
    const struct
    {
        float held, other, decay;
    } cases[] = {{10.0f, 11.0f, 0.3f}, {10.0f, 11.0f, 15.0f}, {-20.0f, -21.0f, 2.0f}, {-20.0f, -21.0f, 15.0f}};
    for (const auto& c : cases)
    {
        std::vector<float> rendered[2];
        for (int moving = 0; moving < 2; ++moving)
        {
            ModuleHarness h("string");
            h.setParam("decay", c.decay);
            const auto feed = [&](int start, int n) {
                sg::Signal& pitch = h.input("voct");
                for (int i = 0; i < n; ++i)
                    pitch.samples[0][i] = moving != 0 && (start + i) % 2 == 1 ? c.other : c.held;
                sgtest::fill(h.input("gate"), (start / 4800) % 2 == 0 ? 10.0f : 0.0f);
            };
            rendered[moving] = h.run(24000, "out", 0, feed);
        }
        const float peak = sgtest::peak(rendered[0]);
        ASSERT_GT(peak, 0.1f);
        for (size_t i = 0; i < rendered[0].size(); ++i)
            ASSERT_NEAR(rendered[1][i], rendered[0][i], 1e-5f * peak)
                << c.held << " V, decay " << c.decay << ", sample " << i;
    }
}

// The bursts draw from one generator, voice after voice, and only while they sound. So the one voice plucked
// among several rings exactly like the only voice of a string of its own, whichever voice it is and
// however the chunks fall; of two voices plucked together the first starts with that same noise and the
// second takes the draws after it.
TEST(PluckedString, VoicesDrawTheirBurstsInTurnAndOnlyWhilePlucked)
{
    // Chunks of the full length and of 20 show the result does not depend on where chunk
    // boundaries fall.
    for (const int chunk : {sg::maxChunk, 20})
    {
        ModuleHarness alone("string");
        alone.setNotePitch(0, 0.4f);
        alone.setNoteGate(0, true);
        const auto reference = alone.run(4800, "out", 0, {}, chunk);
        for (const int voice : {0, 2, 7})
        {
            ModuleHarness h("string", 48000.0f, 8);
            h.setNotePitch(voice, 0.4f);
            h.setNoteGate(voice, true);
            // Only the plucked voice draws, so its channel must equal the lone string's output
            // exactly, whether it is voice 0, 2 or 7 of 8.
            const auto out = h.run(4800, "out", voice, {}, chunk);
            ASSERT_EQ(out, reference) << "voice " << voice << ", chunks of " << chunk;
        }
        ModuleHarness pair("string", 48000.0f, 2);
        for (const int voice : {0, 1})
        {
            pair.setNotePitch(voice, 0.4f);
            pair.setNoteGate(voice, true);
        }
        pair.processChunk(chunk);
        const sg::Signal& first = pair.output("out");
        for (int i = 0; i < chunk; ++i)
            ASSERT_EQ(first.samples[0][i], reference[static_cast<size_t>(i)]) << "sample " << i;
        // The second voice's first sample is its burst's first low-pass step on the draw after the first
        // voice's chunk of draws (pluck 0.7: coefficient 0.92 * 0.7 + 0.08).
        uint32_t state = 0x12345678u;
        // Skips the chunk of draws the first voice took in its turn.
        for (int i = 0; i < chunk; ++i)
            sg::dsp::nextRandomFloat(state);
        const float draw = sg::dsp::nextRandomFloat(state);
        EXPECT_EQ(first.samples[1][0], 0.9f * ((draw - 0.0f) * (0.92f * 0.7f + 0.08f)) * 4.0f) << chunk;
    }
}

TEST(PluckedString, HarderPluckAndMoreBrightnessSoundBrighter)
{
    // Pitch −1 V is one octave below middle C; pluck is compared over the first 2400 samples of
    // the attack and bright over the later ring from 12000 to 24000, each needing more than twice
    // the brightness ratio.
    auto render = [](float pluck, float bright) {
        ModuleHarness h("string");
        h.setParam("pluck", pluck);
        h.setParam("bright", bright);
        h.setNotePitch(0, -1.0f);
        h.setNoteGate(0, true);
        return h.run(24000, "out");
    };
    EXPECT_GT(brightness(render(1.0f, 0.6f), 0, 2400), 2.0 * brightness(render(0.1f, 0.6f), 0, 2400));
    EXPECT_GT(brightness(render(0.7f, 1.0f), 12000, 24000), 2.0 * brightness(render(0.7f, 0.2f), 12000, 24000));
}

TEST(PluckedString, NewSampleRateSilencesItUntilTheNextPluck)
{
    ModuleHarness h("string");
    h.setNotePitch(0, 0.75f);
    h.setNoteGate(0, true);
    EXPECT_GT(sgtest::peak(h.run(4800, "out")), 1.0f);

    // Module and harness context both take 96 kHz, and the ringing string must fall silent at
    // once.
    h.module().prepare(96000.0f);
    h.context.sampleRate = 96000.0f;
    h.context.sampleTime = 1.0f / 96000.0f;
    EXPECT_EQ(sgtest::peak(h.run(4800, "out")), 0.0f);

    // A held gate does not pluck again: it is dropped for 32 samples and raised so the next pluck
    // starts at the new rate.
    h.setNoteGate(0, false);
    h.run(32, "out");
    h.setNoteGate(0, true);
    const auto out = h.run(48000, "out");
    // The frequency is measured at 96000 Hz, so 440 Hz here shows the delay was rebuilt for the
    // new rate.
    EXPECT_NEAR(sgtest::autocorrelationHz(out, 440.0, 96000.0, 9600, 48000), 440.0, 0.9);
}

// ---------------------------------------------------------------------------------------------------------
// In the engine

TEST(Oscillator, CabledToTheOutputPlaysTheNotesSentToTheEngine)
{
    // With one voice, the vco plays whichever note the engine last sent; both left and right must
    // carry it.
    sg::Engine engine;
    engine.voices = 1;
    engine.prepare(48000.0f);
    sg::Module* vco = engine.addModule("vco", 0, 0);
    ASSERT_NE(vco, nullptr);
    engine.connect(vco->id, 0, sg::outputModuleId, 0, 0);

    auto out = sgtest::render(engine, 24000, {sgtest::noteOn(69)});
    EXPECT_NEAR(sgtest::zeroCrossingHz(out.left, rate, 64), 440.0, 0.05);
    EXPECT_NEAR(sgtest::zeroCrossingHz(out.right, rate, 64), 440.0, 0.05);

    // After note 69 is released, note 72 takes the single voice and the output must move to its
    // pitch.
    out = sgtest::render(engine, 24000, {sgtest::noteOff(69), sgtest::noteOn(72, 100, 1)});
    EXPECT_NEAR(sgtest::zeroCrossingHz(out.left, rate, 64), noteHz(72), 0.05);
}
