#include "engine/registry.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using sgtest::ModuleHarness;

void setParams(ModuleHarness& h, const std::vector<std::pair<std::string, float>>& params)
{
    for (const auto& [id, value] : params)
        h.setParam(id, value);
}

// Plays a sine into "in" and returns the level at `port` relative to the input, in dB, once settled.
double sineGainDb(ModuleHarness& h, const std::string& port, double hz, float volts = 1.0f)
{
    const double rate = h.context.sampleRate;
    const int settle = static_cast<int>(rate * 0.3);
    const int cycles = std::max(4, static_cast<int>(hz * 0.2));
    const int measure = static_cast<int>(std::round(cycles * rate / hz));
    const auto out = h.run(settle + measure, port, 0, sgtest::sineInto(h.input("in"), hz, volts, rate));
    return sgtest::decibels(sgtest::toneAmplitude(out, hz, rate, static_cast<size_t>(settle)) / volts);
}

// Centres of the echoes that an impulse leaves in an undamped comb: where each returning pulse sits, in samples.
std::vector<double> echoCentres(const std::vector<float>& out)
{
    std::vector<double> centres;
    double weight = 0.0;
    double moment = 0.0;
    for (size_t i = 0; i <= out.size(); ++i)
    {
        const double v = i < out.size() ? std::abs(out[i]) : 0.0;
        if (v > 0.0)
        {
            weight += v;
            moment += v * static_cast<double>(i);
        }
        else if (weight > 0.0)
        {
            centres.push_back(moment / weight);
            weight = moment = 0.0;
        }
    }
    return centres;
}

} // namespace

TEST(Filters, AppearInTheFilterMenuInOrder)
{
    // Menu order, and each kind's knobs in the order of its panel; vcf and ladder share theirs.
    const struct
    {
        const char* id;
        std::vector<std::string> params;
    } kinds[] = {
        {"vcf", {"cutoff", "reso", "drive", "cvdepth", "keytrack"}},
        {"ladder", {"cutoff", "reso", "drive", "cvdepth", "keytrack"}},
        {"comb", {"tune", "feedback", "damp", "mix", "fine"}},
        {"eq", {"low", "high", "mid", "midfreq"}},
    };
    std::vector<std::string> found;
    for (const sg::ModuleSpec& spec : sg::registry())
        if (spec.category == sg::Category::filters)
            found.push_back(spec.id);
    std::vector<std::string> expected;
    for (const auto& kind : kinds)
    {
        expected.push_back(kind.id);
        const sg::ModuleSpec* spec = sg::findSpec(kind.id);
        ASSERT_NE(spec, nullptr) << kind.id;
        EXPECT_EQ(sgtest::idsOf(spec->paramSpecs), kind.params) << kind.id;
    }
    EXPECT_EQ(found, expected);

    const sg::ParamSpec& a = sgtest::byId(sg::findSpec("vcf")->paramSpecs, "cutoff");
    const sg::ParamSpec& b = sgtest::byId(sg::findSpec("ladder")->paramSpecs, "cutoff");
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.help, b.help);
    EXPECT_EQ(a.min, b.min);
    EXPECT_EQ(a.max, b.max);
    EXPECT_EQ(a.defaultValue, b.defaultValue);
    EXPECT_EQ(a.skewCentre, b.skewCentre);
    EXPECT_EQ(a.unit, b.unit);
    EXPECT_EQ(a.style, b.style);

    EXPECT_TRUE(sgtest::byId(sg::findSpec("comb")->paramSpecs, "tune").stepped);
}

TEST(Filters, MultimodeOutputsPassAndCutWhereTheirNamesSay)
{
    // Resonance 0 gives the flattest response: every 12 dB output sits 6 dB down at the cutoff.
    const struct
    {
        const char* output;
        double ratio; // test frequency / cutoff
        double lowDb;
        double highDb;
    } cases[] = {
        {"lp", 0.125, -0.5, 0.2},    {"lp", 1.0, -6.3, -5.7},       {"lp", 8.0, -60.0, -34.0},
        {"bp", 0.125, -19.5, -17.0}, {"bp", 1.0, -6.3, -5.7},       {"bp", 8.0, -21.0, -17.0},
        {"hp", 0.125, -60.0, -34.0}, {"hp", 1.0, -6.3, -5.7},       {"hp", 8.0, -0.5, 0.2},
        {"notch", 0.125, -0.6, 0.1}, {"notch", 1.0, -200.0, -40.0}, {"notch", 8.0, -0.6, 0.1},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("vcf");
        setParams(h, {{"cutoff", 1000.0f}, {"reso", 0.0f}});
        const double db = sineGainDb(h, c.output, 1000.0 * c.ratio);
        EXPECT_GE(db, c.lowDb) << c.output << " at " << c.ratio << " x cutoff";
        EXPECT_LE(db, c.highDb) << c.output << " at " << c.ratio << " x cutoff";
    }
}

TEST(Filters, LadderOutputsFallAt24And12DbPerOctave)
{
    // A small input keeps the ladder's saturation out of the measurement.
    const struct
    {
        const char* output;
        double ratio;
        double lowDb;
        double highDb;
    } cases[] = {
        {"lp24", 0.125, -0.4, 0.1},  {"lp24", 1.0, -12.4, -11.7}, {"lp24", 8.0, -80.0, -70.0},
        {"lp12", 0.125, -0.4, 0.1},  {"lp12", 1.0, -6.3, -5.7},   {"lp12", 8.0, -40.0, -35.0},
        {"bp", 0.125, -13.0, -11.5}, {"bp", 1.0, -0.3, 0.3},      {"bp", 8.0, -14.5, -11.5},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("ladder");
        setParams(h, {{"cutoff", 1000.0f}, {"reso", 0.0f}, {"drive", 0.0f}});
        const double db = sineGainDb(h, c.output, 1000.0 * c.ratio, 0.1f);
        EXPECT_GE(db, c.lowDb) << c.output << " at " << c.ratio << " x cutoff";
        EXPECT_LE(db, c.highDb) << c.output << " at " << c.ratio << " x cutoff";
    }

    // Far above the cutoff each octave costs 24 dB at the four-pole output, 12 dB at the two-pole one.
    for (const auto& [output, slope] : {std::pair{"lp24", 24.0}, std::pair{"lp12", 12.0}})
    {
        ModuleHarness h("ladder");
        setParams(h, {{"cutoff", 200.0f}, {"reso", 0.0f}, {"drive", 0.0f}});
        const double octaveDown = sineGainDb(h, output, 1600.0, 0.1f);
        const double atTop = sineGainDb(h, output, 3200.0, 0.1f);
        EXPECT_NEAR(octaveDown - atTop, slope, 1.5) << output;
    }
}

TEST(Filters, CutoffFollowsCvAndPlayedNote)
{
    // Each row names where the cutoff should land; there the flat (resonance 0) response is 6 dB down at the
    // multimode low-pass and 12 dB down at the four-pole ladder.
    const struct
    {
        float knobHz;
        float cutoffVolts;
        float cvDepth;
        float keytrack;
        float noteVolts;
        bool noteFromKeyboard; // "voct" free, so the played note counts
        double expectedHz;
    } cases[] = {
        {500.0f, 1.0f, 1.0f, 0.0f, 0.0f, false, 1000.0},     // one octave per volt at full depth
        {500.0f, 1.0f, 0.5f, 0.0f, 0.0f, false, 707.107},    // half an octave at half depth
        {2000.0f, 1.0f, -1.0f, 0.0f, 0.0f, false, 1000.0},   // negative depth turns the CV around
        {500.0f, 0.0f, 0.5f, 1.0f, 1.0f, false, 1000.0},     // full key tracking follows an octave up
        {500.0f, 0.0f, 0.5f, 0.5f, 2.0f, true, 1000.0},      // half tracking of a note two octaves up
        {500.0f, 0.0f, 0.5f, 0.0f, 1.0f, true, 500.0},       // notes do nothing while tracking is off
        {20.0f, -10.0f, 1.0f, 0.0f, 0.0f, false, 8.0},       // held at 8 Hz at the bottom
        {20000.0f, 10.0f, 1.0f, 0.0f, 0.0f, false, 23040.0}, // held just below Nyquist at the top
    };
    const std::tuple<const char*, const char*, double> filters[] = {{"vcf", "lp", -6.02}, {"ladder", "lp24", -12.04}};
    for (const auto& [kind, output, dbAtCutoff] : filters)
        for (const auto& c : cases)
        {
            ModuleHarness h(kind);
            setParams(h, {{"cutoff", c.knobHz},
                          {"reso", 0.0f},
                          {"drive", 0.0f},
                          {"cvdepth", c.cvDepth},
                          {"keytrack", c.keytrack}});
            sgtest::fill(h.input("cutoff"), c.cutoffVolts);
            if (c.noteFromKeyboard)
                h.setNotePitch(0, c.noteVolts);
            else
                sgtest::fill(h.input("voct"), c.noteVolts);
            EXPECT_NEAR(sineGainDb(h, output, c.expectedHz, 0.1f), dbAtCutoff, 0.25)
                << kind << " expecting a cutoff of " << c.expectedHz << " Hz";
        }
}

TEST(Filters, ResonanceInputAddsToTheKnobWithinItsRange)
{
    // Resonance beyond 100 % or below 0 % sounds like the end of the knob's travel.
    const struct
    {
        const char* kind;
        const char* output;
        float knob;
        float volts;
        float sameAsKnob;
    } cases[] = {
        {"vcf", "bp", 0.8f, 10.0f, 1.0f},
        {"vcf", "bp", 0.2f, -5.0f, 0.0f},
        {"ladder", "lp24", 0.8f, 10.0f, 1.0f},
        {"ladder", "lp24", 0.2f, -5.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        const auto play = [&](float knob, float volts) {
            ModuleHarness h(c.kind);
            setParams(h, {{"cutoff", 800.0f}, {"reso", knob}});
            sgtest::fill(h.input("reso"), volts);
            sg::Signal& in = h.input("in");
            return h.run(2048, c.output, 0, [&](int start, int n) {
                for (int i = 0; i < n; ++i)
                    in.samples[0][i] = (start + i) % 200 < 100 ? 1.0f : -1.0f;
            });
        };
        EXPECT_EQ(play(c.knob, c.volts), play(c.sameAsKnob, 0.0f)) << c.kind << " knob " << c.knob;
    }

    // Full resonance lifts the multimode filter's cutoff by about 30 dB.
    ModuleHarness h("vcf");
    setParams(h, {{"cutoff", 1000.0f}, {"reso", 1.0f}});
    EXPECT_NEAR(sineGainDb(h, "lp", 1000.0, 0.1f), 30.5, 1.0);
}

TEST(Filters, LadderSelfOscillatesAtFullResonanceAndStaysBounded)
{
    for (const float drive : {0.0f, 0.2f, 1.0f})
    {
        ModuleHarness h("ladder");
        setParams(h, {{"cutoff", 1000.0f}, {"reso", 1.0f}, {"drive", drive}});
        sg::Signal& in = h.input("in");
        // A loud burst, then silence: the filter must keep singing by itself without running away.
        const auto out = h.run(48000, "lp24", 0, [&](int start, int n) {
            for (int i = 0; i < n; ++i)
                in.samples[0][i] = start + i < 480 ? ((start + i) % 40 < 20 ? 10.0f : -10.0f) : 0.0f;
        });
        ASSERT_TRUE(sgtest::allFinite(out));
        EXPECT_LT(sgtest::peak(out), 12.0f) << "drive " << drive;
        const double early = sgtest::rms(out, 19200, 24000);
        EXPECT_GT(early, 0.02) << "drive " << drive;
        EXPECT_NEAR(sgtest::rms(out, 43200), early, 0.01 * early) << "drive " << drive;
        EXPECT_NEAR(sgtest::zeroCrossingHz(out, 48000.0, 24000), 1000.0, 10.0) << "drive " << drive;
    }
}

TEST(Filters, DriveSaturatesOnlyWhenTurnedUp)
{
    const auto play = [](float drive, float volts) {
        ModuleHarness h("vcf");
        setParams(h, {{"cutoff", 5000.0f}, {"reso", 0.0f}, {"drive", drive}});
        return h.run(4800, "lp", 0, sgtest::sineInto(h.input("in"), 100.0, volts));
    };
    // Without drive the filter is linear: twice the input, twice the output.
    const auto quiet = play(0.0f, 4.0f);
    const auto loud = play(0.0f, 8.0f);
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_NEAR(loud[i], 2.0f * quiet[i], 1e-5f) << i;
    EXPECT_NEAR(sgtest::peak(loud), 8.0f, 0.05f);
    // Fully driven, a hot input is squashed against a 5 V ceiling.
    EXPECT_NEAR(sgtest::peak(play(1.0f, 8.0f)), 5.0f, 0.1f);
}

TEST(Filters, RenderOneVoicePerPlayedNoteOnlyWhenTheyNeedIt)
{
    const struct
    {
        const char* kind;
        const char* output;
        float keytrack;
        int expected;
    } cases[] = {
        {"vcf", "lp", 0.0f, 1},      {"vcf", "notch", 0.5f, 4}, {"ladder", "bp", 0.0f, 1},
        {"ladder", "lp24", 0.5f, 4}, {"comb", "out", -1.0f, 4}, {"eq", "out", -1.0f, 1},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h(c.kind, 48000.0f, 4);
        if (c.keytrack >= 0.0f)
            h.setParam("keytrack", c.keytrack);
        h.processChunk(0);
        EXPECT_EQ(h.output(c.output).channels, c.expected) << c.kind << " keytrack " << c.keytrack;
        // A two-voice cable at the audio input always asks for two voices at least.
        sgtest::fill(h.input("in", 2), 0.0f, 2);
        h.processChunk(32);
        EXPECT_EQ(h.output(c.output).channels, std::max(c.expected, 2)) << c.kind;
    }
}

// Chunks whose cutoff, pitch and resonance hold still take a shortcut that works their coefficients out
// once; it must give exactly what the sample-by-sample path gives. A resonance input flipping between
// +0 and -0 V changes nothing in the sound but defeats the shortcut, so the two runs must agree bit for
// bit, across held stretches, steps inside a chunk and sweeps, on a voice count that is not a multiple of
// four.
TEST(Filters, HeldControlsSoundExactlyAsMovingOnesWould)
{
    const std::tuple<const char*, const char*> cases[] = {{"vcf", "lp"},    {"vcf", "bp"},      {"vcf", "hp"},
                                                          {"vcf", "notch"}, {"ladder", "lp24"}, {"ladder", "lp12"},
                                                          {"ladder", "bp"}};
    constexpr int voices = 3;
    for (const auto& filter : cases)
    {
        const char* kind = std::get<0>(filter);
        const char* port = std::get<1>(filter);
        SCOPED_TRACE(std::string(kind) + " " + port);
        auto render = [&](bool flipSignedZero) {
            ModuleHarness h(kind, 48000.0f, voices);
            setParams(h, {{"reso", 0.6f}, {"drive", 0.4f}, {"keytrack", 1.0f}});
            for (int v = 0; v < voices; ++v)
                h.setNotePitch(v, 0.25f * static_cast<float>(v));
            sg::Signal& in = h.input("in", voices);
            sg::Signal& cutoff = h.input("cutoff", voices);
            sg::Signal& reso = h.input("reso", voices);
            std::minstd_rand noise(7);
            std::uniform_real_distribution<float> volts(-5.0f, 5.0f);
            return h.runAll(2000, port, [&](int start, int n) {
                for (int v = 0; v < voices; ++v)
                    for (int i = 0; i < n; ++i)
                    {
                        const int t = start + i + 37 * v;
                        in.samples[v][i] = volts(noise);
                        // Held, then a step inside a chunk, then a sweep, then held again.
                        cutoff.samples[v][i] = t < 500    ? -1.0f
                                               : t < 900  ? 1.5f
                                               : t < 1400 ? std::sin(static_cast<float>(t) * 0.01f) * 3.0f
                                                          : 0.5f;
                        reso.samples[v][i] = flipSignedZero && (t % 2 == 0) ? -0.0f : 0.0f;
                    }
            });
        };
        const auto held = render(false);
        const auto moving = render(true);
        ASSERT_EQ(held.size(), static_cast<size_t>(voices));
        for (int v = 0; v < voices; ++v)
            for (size_t i = 0; i < held[v].size(); ++i)
                ASSERT_EQ(held[v][i], moving[v][i]) << "voice " << v << ", sample " << i;
    }
}

// The voices are worked side by side, four to a register; each must still sound exactly as it would played
// alone, for a voice count that leaves a register part empty and chunks that are not whole registers long.
// Voices that stop sounding for a while (here all but two) pick up where they left off, as if paused.
TEST(Filters, EveryVoiceSoundsAsItWouldAlone)
{
    const struct
    {
        const char* kind;
        const char* port;
        std::vector<std::pair<std::string, float>> params;
    } cases[] = {
        {"vcf", "lp", {{"reso", 0.7f}, {"drive", 0.3f}, {"keytrack", 0.5f}}},
        {"vcf", "notch", {{"reso", 0.2f}}},
        {"ladder", "lp24", {{"reso", 0.8f}, {"keytrack", 0.5f}}},
        {"ladder", "bp", {{"reso", 0.3f}, {"drive", 0.9f}}},
        {"comb", "out", {{"feedback", -0.9f}, {"damp", 0.2f}, {"fine", 30.0f}}},
        {"eq", "out", {{"low", 6.0f}, {"mid", -4.0f}, {"midfreq", 700.0f}, {"high", 3.0f}}},
    };
    constexpr int voices = 6;
    constexpr int voicesWhilePaused = 2;
    constexpr int length = 900;
    constexpr int chunk = 13;
    const auto paused = [](int start) { return start >= 23 * chunk && start < 46 * chunk; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + c.port);
        // Every voice its own input, cutoff sweep, resonance wobble and note.
        auto render = [&](int onlyVoice) {
            const int channels = onlyVoice < 0 ? voices : 1;
            ModuleHarness h(c.kind, 48000.0f, channels);
            setParams(h, c.params);
            std::vector<sg::Signal*> plugged;
            for (const auto& port : h.spec().inputs)
                if (port.id != "voct")
                    plugged.push_back(&h.input(port.id, channels));
            for (int ch = 0; ch < channels; ++ch)
                h.setNotePitch(ch, 0.4f * static_cast<float>(onlyVoice < 0 ? ch : onlyVoice) - 1.0f);
            std::vector<std::vector<float>> out(static_cast<size_t>(channels));
            for (int start = 0; start < length; start += chunk)
            {
                if (paused(start) && onlyVoice >= voicesWhilePaused)
                    continue;
                const int sounding = onlyVoice < 0 && paused(start) ? voicesWhilePaused : channels;
                h.setVoices(sounding);
                for (sg::Signal* signal : plugged)
                    signal->channels = sounding;
                const int n = std::min(chunk, length - start);
                for (int ch = 0; ch < sounding; ++ch)
                {
                    const int voice = onlyVoice < 0 ? ch : onlyVoice;
                    for (size_t p = 0; p < plugged.size(); ++p)
                        for (int i = 0; i < n; ++i)
                        {
                            const double t = (start + i) * (0.003 + 0.0011 * voice + 0.0007 * static_cast<double>(p));
                            plugged[p]->samples[ch][i] = static_cast<float>(
                                p == 0 ? 4.0 * std::sin(97.0 * t) * std::sin(3.0 * t) : 2.5 * std::sin(t + voice));
                        }
                }
                h.processChunk(n);
                const sg::Signal& o = h.output(c.port);
                EXPECT_EQ(o.channels, sounding);
                for (int ch = 0; ch < sounding; ++ch)
                    out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), o.samples[ch],
                                                        o.samples[ch] + n);
            }
            return out;
        };
        const auto together = render(-1);
        for (int v = 0; v < voices; ++v)
        {
            const auto alone = render(v);
            ASSERT_EQ(together[static_cast<size_t>(v)], alone[0]) << "voice " << v;
        }
    }
}

TEST(Filters, RecoverFromNonFiniteInputOnTheNextChunk)
{
    const struct
    {
        const char* kind;
        const char* port; // poisoned input
        const char* output;
    } cases[] = {
        {"vcf", "in", "lp"},      {"vcf", "in", "hp"},        {"vcf", "cutoff", "bp"},    {"vcf", "reso", "notch"},
        {"ladder", "in", "lp24"}, {"ladder", "cutoff", "bp"}, {"ladder", "reso", "lp12"}, {"comb", "in", "out"},
        {"comb", "voct", "out"},  {"eq", "in", "out"},
    };
    const auto play = [](const auto& c, float poison) {
        ModuleHarness h(c.kind);
        if (std::string(c.kind) == "eq")
            setParams(h, {{"low", 6.0f}, {"mid", -6.0f}, {"high", 3.0f}});
        sg::Signal& in = h.input("in");
        sg::Signal& poisoned = h.input(c.port);
        return h.run(9600, c.output, 0, [&](int start, int n) {
            for (int i = 0; i < n; ++i)
            {
                in.samples[0][i] = sgtest::sine(220.0, start + i);
                if (std::string(c.port) != "in")
                    poisoned.samples[0][i] = 0.0f;
            }
            if (start == 320)
                std::fill(poisoned.samples[0], poisoned.samples[0] + n, poison);
        });
    };
    for (const auto& c : cases)
    {
        const auto clean = play(c, 0.0f);
        for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        {
            const auto out = play(c, poison);
            // Finite from the chunk after the bad one, and soon sounding as if nothing had happened.
            EXPECT_TRUE(sgtest::allFinite(std::vector<float>(out.begin() + 352, out.end())))
                << c.kind << " " << c.port << " " << poison;
            EXPECT_NEAR(sgtest::rms(out, 8400), sgtest::rms(clean, 8400), 0.05 * sgtest::rms(clean, 8400))
                << c.kind << " " << c.port << " " << poison;
        }
    }
}

// Knob values reach the filters unchecked from hosts and patch files: beyond their range they act as the
// nearest end, NaN as the default.
TEST(Filters, KnobsBeyondTheirRangeActAsTheNearestEndAndNaNAsTheDefault)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const sgtest::KnobCase cases[] = {
        {"vcf", "cutoff", 1e9f, 20000.0f}, {"vcf", "reso", -3.0f, 0.0f},       {"vcf", "drive", nan, 0.0f},
        {"vcf", "keytrack", 5.0f, 1.0f},   {"ladder", "cutoff", -1.0f, 20.0f}, {"ladder", "reso", nan, 0.35f},
        {"ladder", "cvdepth", 9.0f, 1.0f}, {"comb", "tune", 99.0f, 24.0f},     {"comb", "feedback", 2.0f, 0.98f},
        {"comb", "damp", nan, 0.3f},       {"comb", "fine", -1e6f, -100.0f},   {"eq", "low", 60.0f, 15.0f},
        {"eq", "mid", nan, 0.0f},          {"eq", "midfreq", 1e9f, 8000.0f},
    };
    for (const auto& c : cases)
        sgtest::expectKnobActsAs(c, [](ModuleHarness& h) {
            return h.run(4800, h.spec().outputs[0].id, 0, sgtest::sineInto(h.input("in"), 220.0, 2.0f));
        });
}

TEST(Filters, StayFiniteAndBoundedAtEverySampleRateAndSetting)
{
    // Worst cases at the edges of every knob, with the modulation inputs swung from end to end. 12 kHz lies
    // below the usual rates: there the highest mid band would sit beyond Nyquist.
    const struct
    {
        const char* kind;
        std::vector<std::pair<std::string, float>> params;
        const char* modulated; // input driven by a slow ±10 V square
    } cases[] = {
        {"vcf", {{"cutoff", 20000.0f}, {"reso", 1.0f}, {"drive", 1.0f}, {"cvdepth", 1.0f}}, "cutoff"},
        {"vcf", {{"cutoff", 20.0f}, {"reso", 1.0f}, {"drive", 0.0f}, {"cvdepth", -1.0f}}, "cutoff"},
        {"ladder", {{"cutoff", 20000.0f}, {"reso", 1.0f}, {"drive", 1.0f}, {"cvdepth", 1.0f}}, "cutoff"},
        {"ladder", {{"cutoff", 20.0f}, {"reso", 1.0f}, {"drive", 0.0f}, {"cvdepth", -1.0f}}, "reso"},
        {"comb", {{"tune", 24.0f}, {"feedback", 0.98f}, {"damp", 0.0f}, {"mix", 1.0f}}, "voct"},
        {"comb", {{"tune", -24.0f}, {"feedback", -0.98f}, {"damp", 1.0f}, {"mix", 1.0f}}, "voct"},
        {"eq", {{"low", 15.0f}, {"mid", -15.0f}, {"midfreq", 8000.0f}, {"high", 15.0f}}, nullptr},
        {"eq", {{"low", -15.0f}, {"mid", 15.0f}, {"midfreq", 8000.0f}, {"high", -15.0f}}, nullptr},
    };
    for (const float rate : {12000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f})
        for (const auto& c : cases)
        {
            ModuleHarness h(c.kind, rate);
            setParams(h, c.params);
            sg::Signal& in = h.input("in");
            sg::Signal* modulation = c.modulated != nullptr ? &h.input(c.modulated) : nullptr;
            std::minstd_rand noise(7);
            std::uniform_real_distribution<float> volts(-10.0f, 10.0f);
            const int length = static_cast<int>(rate * 0.25f);
            const auto out = h.run(length, h.spec().outputs[0].id, 0, [&](int start, int n) {
                for (int i = 0; i < n; ++i)
                    in.samples[0][i] = volts(noise);
                if (modulation != nullptr)
                    sgtest::fill(*modulation, (start / 4096) % 2 == 0 ? 10.0f : -10.0f);
            });
            EXPECT_TRUE(sgtest::allFinite(out)) << c.kind << " at " << rate;
            EXPECT_LT(sgtest::peak(out), 500.0f) << c.kind << " at " << rate;
        }
}

TEST(Filters, CombRingsAtTheTunedPitch)
{
    const struct
    {
        float rate;
        float noteVolts;
        bool noteFromKeyboard;
        float tune;
        float fine;
        double expectedHz;
    } cases[] = {
        {48000.0f, 0.0f, false, 0.0f, 0.0f, 261.6256}, // middle C: an echo every 183.47 samples
        {48000.0f, 1.0f, false, 0.0f, 0.0f, 523.2512},
        {48000.0f, 1.0f, true, 0.0f, 0.0f, 523.2512}, // free "voct" follows the played note
        {44100.0f, 0.0f, false, -12.0f, 0.0f, 130.8128},
        {96000.0f, 0.0f, false, 0.0f, 100.0f, 277.1826},
        {22050.0f, -2.0f, false, 7.0f, -50.0f, 261.6256 / 4.0 * std::pow(2.0, 6.5 / 12.0)},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("comb", c.rate);
        setParams(h, {{"tune", c.tune}, {"fine", c.fine}, {"feedback", 0.9f}, {"damp", 0.0f}, {"mix", 1.0f}});
        if (c.noteFromKeyboard)
            h.setNotePitch(0, c.noteVolts);
        else
            sgtest::fill(h.input("voct"), c.noteVolts);
        sg::Signal& in = h.input("in");
        const auto out = h.run(static_cast<int>(c.rate * 0.2f), "out", 0, [&](int start, int n) {
            for (int i = 0; i < n; ++i)
                in.samples[0][i] = start + i == 0 ? 0.05f : 0.0f;
        });
        const auto centres = echoCentres(out);
        ASSERT_GE(centres.size(), 10u) << c.expectedHz;
        const double period = c.rate / c.expectedHz;
        EXPECT_NEAR(centres[0], period, 0.02) << c.expectedHz;
        EXPECT_NEAR((centres[9] - centres[0]) / 9.0, period, 0.02) << c.expectedHz;
    }
}

TEST(Filters, CombMixBlendsDryAndWet)
{
    for (const float mix : {0.0f, 1.0f})
    {
        ModuleHarness h("comb");
        h.setParam("mix", mix);
        sg::Signal& in = h.input("in");
        std::vector<float> played;
        const auto out = h.run(480, "out", 0, [&](int start, int n) {
            for (int i = 0; i < n; ++i)
            {
                in.samples[0][i] = sgtest::sine(440.0, start + i);
                played.push_back(in.samples[0][i]);
            }
        });
        if (mix == 0.0f)
            EXPECT_EQ(out, played);
        else
        {
            // Only what comes back after one period of middle C.
            EXPECT_EQ(sgtest::peak(out, 0, 183), 0.0f);
            EXPECT_GT(sgtest::peak(out, 184), 0.5f);
        }
    }
}

TEST(Filters, EqualizerBandsLiftAndCutByTheirDecibels)
{
    const struct
    {
        float low;
        float mid;
        float midHz;
        float high;
        double testHz;
        double expectedDb;
        double tolerance;
    } cases[] = {
        {12.0f, 0.0f, 1000.0f, 0.0f, 25.0, 12.0, 0.6},  // bass shelf, well below 150 Hz
        {12.0f, 0.0f, 1000.0f, 0.0f, 2000.0, 0.0, 0.3}, // leaves the mids alone
        {-9.0f, 0.0f, 1000.0f, 0.0f, 25.0, -9.0, 0.5},
        {0.0f, -9.0f, 2000.0f, 0.0f, 2000.0, -9.0, 0.05}, // the mid band's centre takes its full gain
        {0.0f, 6.0f, 300.0f, 0.0f, 300.0, 6.0, 0.05},
        {0.0f, -9.0f, 2000.0f, 0.0f, 100.0, 0.0, 0.3},
        {0.0f, 0.0f, 1000.0f, 6.0f, 16000.0, 6.0, 0.5}, // treble shelf above 5 kHz
        {0.0f, 0.0f, 1000.0f, -12.0f, 18000.0, -12.0, 0.6},
        {0.0f, 0.0f, 1000.0f, 6.0f, 300.0, 0.0, 0.2},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("eq");
        setParams(h, {{"low", c.low}, {"mid", c.mid}, {"midfreq", c.midHz}, {"high", c.high}});
        EXPECT_NEAR(sineGainDb(h, "out", c.testHz), c.expectedDb, c.tolerance)
            << c.low << "/" << c.mid << "@" << c.midHz << "/" << c.high << " at " << c.testHz << " Hz";
    }
}

TEST(Filters, EqualizerIsTransparentAtZeroDecibels)
{
    for (const float rate : {44100.0f, 192000.0f})
    {
        ModuleHarness h("eq", rate);
        std::minstd_rand noise(3);
        std::uniform_real_distribution<float> volts(-5.0f, 5.0f);
        sg::Signal& in = h.input("in", 3);
        std::vector<float> played;
        const auto out = h.run(4096, "out", 2, [&](int, int n) {
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < n; ++i)
                    in.samples[c][i] = volts(noise);
            played.insert(played.end(), in.samples[2], in.samples[2] + n);
        });
        EXPECT_EQ(out, played) << rate;
    }

    ModuleHarness silent("eq");
    const auto out = silent.run(256, "out");
    EXPECT_EQ(silent.output("out").channels, 1);
    EXPECT_EQ(sgtest::peak(out), 0.0f);
}

TEST(Filters, EqualizerKeepsItsBandsWhenTheSampleRateChanges)
{
    ModuleHarness h("eq", 48000.0f);
    setParams(h, {{"mid", -9.0f}, {"midfreq", 2000.0f}});
    EXPECT_NEAR(sineGainDb(h, "out", 2000.0), -9.0, 0.05);

    h.module().prepare(96000.0f);
    h.context.sampleRate = 96000.0f;
    h.context.sampleTime = 1.0f / 96000.0f;
    EXPECT_NEAR(sineGainDb(h, "out", 2000.0), -9.0, 0.05);
}
