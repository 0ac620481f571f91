#include "engine/registry.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using sgtest::ModuleHarness;

namespace
{

constexpr float rate48k = 48000.0f;

struct StereoOut
{
    std::vector<float> left;
    std::vector<float> right;
};

// Runs a stereo effect chunk by chunk; feed(start, n) fills the inputs first.
StereoOut runStereo(ModuleHarness& h, int numSamples, const std::function<void(int, int)>& feed)
{
    StereoOut out;
    for (int start = 0; start < numSamples; start += sg::maxChunk)
    {
        const int n = std::min(sg::maxChunk, numSamples - start);
        feed(start, n);
        h.processChunk(n);
        EXPECT_EQ(h.output("l").channels, 1);
        EXPECT_EQ(h.output("r").channels, 1);
        out.left.insert(out.left.end(), h.output("l").samples[0], h.output("l").samples[0] + n);
        out.right.insert(out.right.end(), h.output("r").samples[0], h.output("r").samples[0] + n);
    }
    return out;
}

} // namespace

TEST(EffectKinds, ChorusToCompressorFollowEchoAndReverbInTheMenu)
{
    const struct
    {
        const char* id;
        const char* name;
        int widthHp, columns, lights;
        size_t params, inputs, outputs;
    } kinds[] = {
        {"delay", nullptr, 0, 0, 0, 0, 0, 0},         {"reverb", nullptr, 0, 0, 0, 0, 0, 0},
        {"chorus", "Chorus", 9, 2, 0, 3, 2, 2},       {"phaser", "Phaser", 9, 2, 0, 4, 2, 2},
        {"drive", "Verzerrer", 10, 2, 0, 5, 2, 1},    {"folder", "Falter", 8, 1, 0, 3, 2, 1},
        {"crush", "Bitreduzierer", 8, 1, 0, 3, 1, 1}, {"ring", "Ringmodulator", 8, 1, 0, 2, 2, 1},
        {"comp", "Kompressor", 12, 3, 1, 6, 3, 2},
    };
    std::vector<sg::ModuleSpec> specs;
    sg::addEffectModules(specs);
    ASSERT_EQ(specs.size(), std::size(kinds));
    for (size_t k = 0; k < specs.size(); ++k)
    {
        const auto& spec = specs[k];
        const auto& want = kinds[k];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(spec.id, want.id);
        EXPECT_EQ(spec.category, sg::Category::effects);
        if (want.name == nullptr)
            continue; // echo and reverb are declared beside their own tests
        EXPECT_EQ(spec.name, want.name);
        EXPECT_EQ(spec.widthHp, want.widthHp);
        EXPECT_EQ(spec.columns, want.columns);
        EXPECT_EQ(spec.display, sg::DisplayKind::none);
        EXPECT_EQ(spec.lightCount, want.lights);
        EXPECT_EQ(spec.paramSpecs.size(), want.params);
        EXPECT_EQ(spec.inputs.size(), want.inputs);
        EXPECT_EQ(spec.outputs.size(), want.outputs);
        ASSERT_TRUE(spec.factory);
        EXPECT_NE(spec.factory(), nullptr);
    }
    // The gain-reduction light sits beside the compressor's threshold knob.
    EXPECT_EQ(sgtest::byId(sg::findSpec("comp")->paramSpecs, "threshold").light, 0);
}

// At mix 0 each side passes what it hears: every voice of a cable added up, a free R taking L.
TEST(EffectKinds, ChorusPhaserAndCompressorAddVoicesAndLetAFreeRightFollowTheLeft)
{
    for (const char* kind : {"chorus", "phaser", "comp"})
    {
        ModuleHarness h(kind);
        h.setParam("mix", 0.0f);
        sg::Signal& left = h.input("l", 3);
        sgtest::fill(left, 1.5f, 3);
        left.samples[2][31] = -2.0f;
        h.processChunk(32);
        EXPECT_FLOAT_EQ(h.output("l").samples[0][31], 1.0f) << kind << ": three voices are added, not averaged";
        EXPECT_FLOAT_EQ(h.output("r").samples[0][31], 1.0f) << kind << ": a free R plays L";

        sgtest::fill(h.input("r", 2), -2.0f, 2);
        h.processChunk(32);
        EXPECT_FLOAT_EQ(h.output("l").samples[0][5], 4.5f) << kind;
        EXPECT_FLOAT_EQ(h.output("r").samples[0][5], -4.0f) << kind;

        h.unplug("l");
        h.processChunk(32);
        EXPECT_EQ(h.output("l").samples[0][5], 0.0f) << kind << ": a free L is silence even with R patched";
        EXPECT_FLOAT_EQ(h.output("r").samples[0][5], -4.0f) << kind;
        EXPECT_EQ(h.output("l").channels, 1) << kind;
        EXPECT_EQ(h.output("r").channels, 1) << kind;
    }
}

TEST(Chorus, AtDepthZeroBothSidesEchoTwelveMillisecondsLate)
{
    ModuleHarness h("chorus");
    h.setParam("depth", 0.0f);
    h.setParam("mix", 1.0f);
    sg::Signal& in = h.input("l");
    const auto out = runStereo(h, 1024, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            in.samples[0][i] = start + i == 100 ? 1.0f : 0.0f;
    });
    for (const auto* side : {&out.left, &out.right})
    {
        EXPECT_FLOAT_EQ((*side)[100], 0.5f) << "full mix still keeps half of the dry signal";
        EXPECT_FLOAT_EQ((*side)[100 + 575], 1.0f) << "576 samples of delay, counted from the sample just written";
        EXPECT_FLOAT_EQ((*side)[100 + 574], 0.0f);
        EXPECT_FLOAT_EQ((*side)[100 + 576], 0.0f);
    }
}

// A ramp on the input turns the interpolated read into a reading of the delay itself.
TEST(Chorus, DelaySwingsFromFourToTwentyMillisecondsWithTheRightSideAQuarterPeriodAhead)
{
    ModuleHarness h("chorus");
    h.setParam("rate", 6.0f); // 8000 samples per period
    h.setParam("depth", 1.0f);
    h.setParam("mix", 1.0f);
    sg::Signal& in = h.input("l");
    const int total = 24000;
    const auto out = runStereo(h, total, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            in.samples[0][i] = static_cast<float>(start + i);
    });
    std::vector<float> delayLeft(total);
    std::vector<float> delayRight(total);
    for (int i = 0; i < total; ++i)
    {
        const float dry = 0.5f * static_cast<float>(i);
        delayLeft[static_cast<size_t>(i)] = static_cast<float>(i) + 1.0f - (out.left[static_cast<size_t>(i)] - dry);
        delayRight[static_cast<size_t>(i)] = static_cast<float>(i) + 1.0f - (out.right[static_cast<size_t>(i)] - dry);
    }
    const auto [lo, hi] = std::minmax_element(delayLeft.begin() + 8000, delayLeft.end());
    EXPECT_NEAR(*lo, 192.0f, 0.5f); // 4 ms
    EXPECT_NEAR(*hi, 960.0f, 0.5f); // 20 ms

    // The left side peaks a quarter period after the phase starts, the right side at whole periods.
    const size_t leftPeak = sgtest::loudestSample(delayLeft, 8000, 16000);
    const size_t rightPeak = sgtest::loudestSample(delayRight, 8000 + 2000, 16000 + 2000);
    EXPECT_NEAR(static_cast<double>(leftPeak), 8000 + 2000, 3.0);
    EXPECT_NEAR(static_cast<double>(rightPeak), 16000, 3.0);
}

TEST(Chorus, RecoversFromANonFiniteInputAndRate)
{
    ModuleHarness h("chorus");
    sg::Signal& in = h.input("l");
    auto tone = sgtest::sineInto(in, 440.0, 5.0f);
    h.setParam("rate", std::numeric_limits<float>::quiet_NaN());
    runStereo(h, 64, [&](int start, int n) {
        tone(start, n);
        in.samples[0][0] = std::numeric_limits<float>::infinity();
    });
    h.setParam("rate", 2.0f);
    // The line is 4096 samples long; once it has turned over, nothing of the fault is left.
    const auto out = runStereo(h, 9600, tone);
    const std::vector<float> tail(out.left.begin() + 4800, out.left.end());
    EXPECT_TRUE(sgtest::allFinite(tail));
    EXPECT_TRUE(sgtest::allFinite(std::vector<float>(out.right.begin() + 4800, out.right.end())));
    EXPECT_GT(sgtest::rms(tail), 1.0);
}

TEST(Chorus, LinesAreSizedForTheRateTheyArePreparedFor)
{
    ModuleHarness h("chorus", 192000.0f);
    h.setParam("depth", 0.0f);
    h.setParam("mix", 1.0f);
    sg::Signal& in = h.input("l");
    const auto out = runStereo(h, 4096, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            in.samples[0][i] = start + i == 0 ? 1.0f : 0.0f;
    });
    EXPECT_FLOAT_EQ(out.left[2303], 1.0f); // 12 ms at 192 kHz
}

// Depth 0 holds every stage at 200 Hz; at mix 2/3 the dry and wet halves are equal, so the notches go
// all the way down. Six stages turn through 180° at 200 × tan 15°, 200 and 200 × tan 75° Hz.
TEST(Phaser, CutsItsNotchesWhereTheStagesTurnThroughHalfATurn)
{
    const struct
    {
        double hz;
        double minGain;
        double maxGain;
    } cases[] = {
        {53.6, 0.0, 0.03}, {200.0, 0.0, 0.03}, {746.4, 0.0, 0.03}, {100.0, 1.2, 1.3}, {3000.0, 1.18, 1.28},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("phaser");
        h.setParam("depth", 0.0f);
        h.setParam("feedback", 0.0f);
        h.setParam("mix", 2.0f / 3.0f);
        const auto out = runStereo(h, 24000, sgtest::sineInto(h.input("l"), c.hz, 1.0f));
        const double gain = sgtest::toneAmplitude(out.left, c.hz, rate48k, 12000);
        EXPECT_GE(gain, c.minGain) << c.hz << " Hz";
        EXPECT_LE(gain, c.maxGain) << c.hz << " Hz";
        EXPECT_NEAR(sgtest::toneAmplitude(out.right, c.hz, rate48k, 12000), gain, 1e-4) << "right follows left";
    }
}

// At depth 1 the middle notch travels from 200 Hz up to 6400 Hz; the right LFO peaks a quarter period
// before the left one.
TEST(Phaser, SweepsFiveOctavesWithTheRightSideAQuarterPeriodAhead)
{
    ModuleHarness h("phaser");
    h.setParam("rate", 8.0f); // 6000 samples per period
    h.setParam("depth", 1.0f);
    h.setParam("feedback", 0.0f);
    h.setParam("mix", 2.0f / 3.0f);
    const auto out = runStereo(h, 12000, sgtest::sineInto(h.input("l"), 6400.0, 1.0f));
    const auto window = [](const std::vector<float>& s, size_t centre) {
        return sgtest::rms(s, centre - 40, centre + 40);
    };
    const double full = 1.0 / std::sqrt(2.0);
    EXPECT_LT(window(out.left, 6000 + 1500), 0.05 * full) << "left LFO at its top";
    EXPECT_GT(window(out.left, 6000 + 4500), 0.5 * full) << "left LFO at its bottom";
    EXPECT_LT(window(out.right, 6000), 0.05 * full) << "right LFO at its top";
    EXPECT_GT(window(out.right, 6000 + 3000), 0.5 * full);
}

TEST(Phaser, FullFeedbackStaysBoundedAndItsTailEndsInExactSilence)
{
    // A value beyond the knob's travel (a hand-edited patch) is held at the maximum.
    for (const float feedback : {5.0f, 0.9f})
    {
        ModuleHarness h("phaser");
        h.setParam("feedback", feedback);
        h.setParam("mix", 1.0f);
        const auto loud = runStereo(h, 48000, sgtest::sineInto(h.input("l"), 300.0, 5.0f));
        EXPECT_LT(sgtest::peak(loud.left), 60.0f) << feedback;
        EXPECT_LT(sgtest::peak(loud.right), 60.0f) << feedback;
    }

    ModuleHarness h("phaser");
    h.setParam("feedback", 0.9f);
    h.setParam("mix", 1.0f);
    sg::Signal& in = h.input("l");
    runStereo(h, 4800, sgtest::sineInto(in, 300.0, 5.0f));
    // The ring-out is long at full feedback, but within two seconds it has reached exact zero.
    const auto tail = runStereo(h, 96000, [&](int, int) { std::fill_n(in.samples[0], sg::maxChunk, 0.0f); });
    EXPECT_GT(sgtest::peak(tail.right, 0, 4800), 0.01f);
    EXPECT_EQ(sgtest::peak(tail.left, 72000), 0.0f);
    EXPECT_EQ(sgtest::peak(tail.right, 72000), 0.0f);
}

TEST(Phaser, RecoversFromANonFiniteInput)
{
    ModuleHarness h("phaser");
    h.setParam("feedback", 0.9f);
    sg::Signal& in = h.input("l");
    auto tone = sgtest::sineInto(in, 300.0, 5.0f);
    runStereo(h, 32, [&](int start, int n) {
        tone(start, n);
        in.samples[0][5] = std::numeric_limits<float>::quiet_NaN();
    });
    h.setParam("rate", std::numeric_limits<float>::infinity());
    runStereo(h, 32, tone);
    h.setParam("rate", 0.4f);
    const auto out = runStereo(h, 4800, tone);
    EXPECT_TRUE(sgtest::allFinite(out.left));
    EXPECT_TRUE(sgtest::allFinite(out.right));
    EXPECT_GT(sgtest::rms(out.left), 1.0);
}

namespace
{

// Plays the same moving signals (three voices on L, two on R, a swaying time input where the kind has one)
// through a stereo effect, cutting the render into chunks of the given sizes in turn.
StereoOut playInChunks(ModuleHarness& h, int numSamples, const std::vector<int>& chunkSizes)
{
    const double rate = h.context.sampleRate;
    const auto wave = [rate](double hz, int sample) { return sgtest::sine(hz, sample, rate); };
    sg::Signal& left = h.input("l", 3);
    sg::Signal& right = h.input("r", 2);
    const auto& ports = h.spec().inputs;
    const bool hasTime = std::any_of(ports.begin(), ports.end(), [](const sg::PortSpec& p) { return p.id == "time"; });
    sg::Signal* time = hasTime ? &h.input("time") : nullptr;
    StereoOut out;
    size_t next = 0;
    for (int start = 0; start < numSamples;)
    {
        const int n = std::min(chunkSizes[next++ % chunkSizes.size()], numSamples - start);
        for (int i = 0; i < n; ++i)
        {
            const int t = start + i;
            // A burst, then silence, so tails and the decay to rest are compared as well.
            const float on = t < numSamples / 2 ? 1.0f : 0.0f;
            left.samples[0][i] = on * 2.0f * wave(220.0, t);
            left.samples[1][i] = on * 1.5f * wave(331.0, t);
            left.samples[2][i] = on * 4.0f * wave(47.0, t) * wave(3.0, t);
            right.samples[0][i] = on * 3.0f * wave(173.0, t);
            right.samples[1][i] = on * (wave(1234.0, t) > 0.0f ? 1.0f : -1.0f);
            if (time != nullptr)
                time->samples[0][i] = 2.0f * wave(1.3, t);
        }
        h.processChunk(n);
        out.left.insert(out.left.end(), h.output("l").samples[0], h.output("l").samples[0] + n);
        out.right.insert(out.right.end(), h.output("r").samples[0], h.output("r").samples[0] + n);
        start += n;
    }
    return out;
}

// The first sample at which two renders differ, or the length when they agree throughout.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t length = std::min(a.size(), b.size());
    for (size_t i = 0; i < length; ++i)
        if (!(a[i] == b[i]))
            return i;
    return length;
}

} // namespace

// The effects work a whole chunk at a time where their lines allow it and sample by sample where a line
// is shorter than the chunk (low rates, very short delays). Either way the sound must not depend on how
// the host cuts its blocks.
TEST(EffectKinds, SoundTheSameWhateverTheChunkSize)
{
    struct Setting
    {
        const char* param;
        float value;
    };
    const struct
    {
        const char* kind;
        float sampleRate;
        std::vector<Setting> settings;
    } cases[] = {
        {"delay", 48000.0f, {{"time", 0.05f}, {"feedback", 0.9f}, {"mix", 0.5f}}},
        {"delay", 48000.0f, {{"time", 0.001f}, {"feedback", 1.05f}, {"mix", 0.5f}, {"pingpong", 1.0f}}},
        {"delay", 8000.0f, {{"time", 0.001f}, {"feedback", 0.8f}, {"mix", 0.5f}}},
        {"reverb", 48000.0f, {{"mix", 0.5f}}},
        {"reverb", 48000.0f, {{"mix", 0.5f}, {"predelay", 0.0f}, {"size", 1.0f}, {"damp", 0.0f}}},
        {"reverb", 1000.0f, {{"mix", 0.5f}, {"width", 0.3f}}},
        {"chorus", 48000.0f, {{"depth", 1.0f}, {"rate", 6.0f}}},
        {"chorus", 300.0f, {{"depth", 1.0f}, {"rate", 6.0f}}},
        {"phaser", 48000.0f, {{"depth", 1.0f}, {"rate", 8.0f}, {"feedback", 0.9f}}},
        {"comp", 48000.0f, {{"attack", 0.0001f}, {"release", 0.01f}, {"threshold", -30.0f}}},
    };
    for (const auto& c : cases)
    {
        const auto render = [&c](const std::vector<int>& chunkSizes) {
            ModuleHarness h(c.kind, c.sampleRate);
            for (const Setting& s : c.settings)
                h.setParam(s.param, s.value);
            return playInChunks(h, static_cast<int>(c.sampleRate) / 2, chunkSizes);
        };
        const StereoOut whole = render({sg::maxChunk});
        const StereoOut ragged = render({1, 5, 32, 17, 3, 29, 32, 2, 31});
        const std::string what = std::string(c.kind) + " at " + std::to_string(static_cast<int>(c.sampleRate)) + " Hz";
        EXPECT_GT(sgtest::rms(whole.left, 0, whole.left.size()), 0.01) << what;
        EXPECT_EQ(firstDifference(whole.left, ragged.left), whole.left.size()) << what << ", left";
        EXPECT_EQ(firstDifference(whole.right, ragged.right), whole.right.size()) << what << ", right";
    }
}
