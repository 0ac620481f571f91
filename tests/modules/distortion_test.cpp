/*
 * Checks four distortion modules, "drive", "folder", "crush" and "ring", through the test harness.
 * Many tests fill inputs with constants, run a few chunks and compare the last output sample with
 * a value worked from the module's curve at 5 V full scale. Others feed ramps or sines to time
 * sample-and-hold steps, measure the tone filter's response or find ring-modulation sidebands.
 * Several tests check per-voice memory: the drive tone filter and the crusher's hold count must
 * carry across chunk boundaries and across chunks where a voice is not rendered. Non-finite inputs
 * or parameters must not leave that memory stuck.
 */
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using sgtest::ModuleHarness;

namespace
{

constexpr float rate48k = 48000.0f;

// The steady output for a constant input, once any filter has settled.
float steadyOutput(ModuleHarness& h, int samples = 512)
{
    // Runs voice 0 and keeps only the final sample; the default of 512 samples lets the tone
    // filter settle, and the folder and crusher tests pass 32.
    return h.run(samples, "out").back();
}

} // namespace

TEST(Distortion, EachKindRendersOneVoicePerChannelOfItsBusiestInput)
{
    const struct
    {
        const char* kind;
        const char* first;
        int firstChannels;
        const char* second;
        int secondChannels;
        int voices;
    } cases[] = {
        {"drive", "in", 3, "drive", 1, 3},   {"drive", nullptr, 0, nullptr, 0, 1}, {"folder", "in", 1, "fold", 4, 4},
        {"crush", "in", 5, nullptr, 0, 5},   {"crush", nullptr, 0, nullptr, 0, 1}, {"ring", "a", 2, "b", 6, 6},
        {"ring", nullptr, 0, nullptr, 0, 1},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h(c.kind);
        if (c.first != nullptr)
            sgtest::fill(h.input(c.first, c.firstChannels), 1.0f, c.firstChannels);
        if (c.second != nullptr)
            sgtest::fill(h.input(c.second, c.secondChannels), 1.0f, c.secondChannels);
        // runAll gives one sample vector per output voice, so its size is the voice count. That
        // count is the largest channel count among the plugged inputs: 1 on folder's in and 4 on
        // fold give 4. With nothing plugged the count is 1.
        const auto out = h.runAll(64, "out");
        EXPECT_EQ(static_cast<int>(out.size()), c.voices) << c.kind;
        if (c.first == nullptr)
        {
            EXPECT_EQ(sgtest::peak(out[0]), 0.0f) << c.kind << " is silent with nothing plugged in";
        }
    }
}

// Tone at its top and level 0 dB, so a constant input shows the bare curve (times 5 V).
TEST(Drive, EachTypeShapesTheInputByItsCurve)
{
    // The curve works on the input divided by 5 V and scaled by the drive gain. That gain is 1 at
    // drive 0, √60 at half drive and 60 at full drive, and 5 V on the drive input adds half the
    // drive range. For example, 0.5 V · √60 / 5 ≈ 0.775, and 5 tanh(0.775) ≈ 3.248. Hart passes
    // the input up to ±5 V and clips beyond it, so −7 V gives −5 V and 0.1 V at gain 60 gives 5 V.
    const struct
    {
        int type;
        float drive;
        float driveInput;
        float inVolts;
        float outVolts;
    } cases[] = {
        {0, 0.0f, 0.0f, 1.0f, 0.9869f},   // Weich: 5 tanh(0.2)
        {0, 0.0f, 0.0f, 5.0f, 3.8080f},   // 5 tanh(1)
        {0, 0.0f, 5.0f, 0.5f, 3.2480f},   // 5 V on the input: half drive, gain √60
        {0, 1.0f, 0.0f, 0.5f, 4.9999f},   // gain 60
        {0, 0.4f, -10.0f, 1.0f, 0.9869f}, // pulled below zero: gain stays 1
        {1, 0.0f, 0.0f, 2.5f, 2.5f},      // Hart: linear up to 5 V
        {1, 0.0f, 0.0f, -7.0f, -5.0f},    {1, 1.0f, 0.0f, 0.1f, 5.0f},
        {2, 0.0f, 0.0f, 0.0f, 0.0f},      // Röhre: silence stays silent
        {2, 0.0f, 0.0f, 2.5f, 1.8636f},   // 5 (tanh 0.8 − tanh 0.3)
        {2, 0.0f, 0.0f, -2.5f, -2.4434f}, // asymmetric
        {3, 0.0f, 0.0f, 1.0f, 2.3961f},   // Fuzz: 5 (0.7 · 0.4 + 0.3 tanh 0.8)
        {3, 0.0f, 0.0f, 5.0f, 4.9990f},   {3, 0.0f, 0.0f, -1.0f, -2.3961f},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("drive");
        h.setParam("type", static_cast<float>(c.type));
        h.setParam("drive", c.drive);
        h.setParam("tone", 18000.0f);
        h.setParam("level", 0.0f);
        sgtest::fill(h.input("in"), c.inVolts);
        sgtest::fill(h.input("drive"), c.driveInput);
        EXPECT_NEAR(steadyOutput(h), c.outVolts, 2e-4f) << "type " << c.type << ", " << c.inVolts << " V";
    }
}

TEST(Drive, LevelScalesBothDryAndWet)
{
    ModuleHarness h("drive"); // level −3 dB by default
    h.setParam("mix", 0.0f);
    sgtest::fill(h.input("in"), 2.0f);
    // Mix 0 leaves only the dry signal, yet it still comes out at the default −3 dB level: 2 V ·
    // 10^(−3/20) ≈ 1.416 V.
    EXPECT_NEAR(steadyOutput(h), 2.0f * 0.70795f, 1e-4f);
}

TEST(Drive, ToneIsAOnePoleLowPass)
{
    // A one-pole low-pass at 500 Hz has gain 1/√(1 + (f/500)²): about 0.981 at 100 Hz, 0.707 at
    // 500 Hz and 0.0995 at 5 kHz, each inside its row's bounds.
    const struct
    {
        double hz;
        double minGain;
        double maxGain;
    } cases[] = {{100.0, 0.97, 0.99}, {500.0, 0.68, 0.73}, {5000.0, 0.09, 0.11}};
    for (const auto& c : cases)
    {
        ModuleHarness h("drive");
        h.setParam("type", 1.0f); // linear below 5 V at drive 0
        h.setParam("drive", 0.0f);
        h.setParam("tone", 500.0f);
        h.setParam("level", 0.0f);
        // Runs voice 0 for 9600 samples, with the sine written into the input chunk by chunk.
        const auto out = h.run(9600, "out", 0, sgtest::sineInto(h.input("in"), c.hz));
        const double gain = sgtest::toneAmplitude(out, c.hz, rate48k, 4800);
        EXPECT_GE(gain, c.minGain) << c.hz << " Hz";
        EXPECT_LE(gain, c.maxGain) << c.hz << " Hz";
    }
}

TEST(Drive, ToneFilterRecoversFromNonFiniteInputAndSettlesToExactZero)
{
    ModuleHarness h("drive", rate48k, 2);
    h.setParam("tone", 500.0f);
    sg::Signal& in = h.input("in", 2);
    sgtest::fill(in, 3.0f, 2);
    // The harness has two voices, and the NaN goes into voice 1 only, in the middle of the chunk.
    in.samples[1][7] = std::numeric_limits<float>::quiet_NaN();
    h.run(32, "out");
    sgtest::fill(in, 0.0f, 2);
    const auto out = h.runAll(4800, "out");
    ASSERT_EQ(out.size(), 2u);
    for (const auto& voice : out)
    {
        EXPECT_TRUE(sgtest::allFinite(voice));
        // After the silence, each voice must read exact zeros from 2400 samples on, rather than a
        // decaying tail of tiny values.
        EXPECT_EQ(sgtest::peak(voice, 2400), 0.0f);
    }
}

// Hosts hand over blocks of any length: the tone filter's memory carries from one chunk to the next
// wherever a chunk ends, so chunks of any length give the same signal.
TEST(Drive, SoundsTheSameWhateverTheChunkLength)
{
    const auto render = [&](int chunk) {
        ModuleHarness h("drive", rate48k, 6);
        h.setParam("tone", 900.0f);
        sg::Signal& in = h.input("in", 6);
        sg::Signal& control = h.input("drive", 6);
        return h.run(
            301, "out", 5,
            [&](int start, int n) {
                for (int v = 0; v < 6; ++v)
                    for (int i = 0; i < n; ++i)
                    {
                        // Both signals are computed from the absolute position start + i, so every
                        // chunking feeds the same values to all six voices.
                        const double t = (start + i) / 48.0;
                        in.samples[v][i] = static_cast<float>(4.0 * std::sin((v + 1) * t));
                        control.samples[v][i] = static_cast<float>(25.0 * std::sin(0.3 * t + v));
                    }
            },
            chunk);
    };
    const auto whole = render(sg::maxChunk);
    for (int chunk : {1, 2, 3, 7, 13})
    {
        const auto pieces = render(chunk);
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(pieces[i], whole[i]) << "chunk " << chunk << ", sample " << i;
    }
}

TEST(Drive, AVoiceThatIsNotRenderedKeepsItsToneMemory)
{
    ModuleHarness h("drive", rate48k, 3);
    h.setParam("tone", 500.0f);
    sg::Signal& in = h.input("in", 3);
    sgtest::fill(in, 3.0f, 3);
    const float settled = h.runAll(9600, "out")[2].back();
    // With one channel, voices 1 and 2 are not rendered for 320 samples. When three channels
    // return, voice 2's first sample must equal its settled value, so its filter state was neither
    // cleared nor decayed meanwhile.
    sgtest::fill(in, 0.0f, 1); // one channel: the voices above it are not rendered
    h.run(320, "out");
    sgtest::fill(in, 3.0f, 3);
    EXPECT_EQ(h.runAll(1, "out")[2][0], settled);
}

TEST(Folder, FoldsTheWaveBackAsFoldsRise)
{
    // The output is 5 sin(π/2 · folds · in/5). The fold input adds half a fold per volt, and the
    // total is held between 1 and 12. So 2 folds at 2.5 V give 5 sin(π/2) = 5 V, and 12 + 10 · 0.5
    // is held at 12, so 1 V gives 5 sin(1.2π) ≈ −2.939 V.
    const struct
    {
        float fold;
        float foldInput;
        float symmetry;
        float inVolts;
        float outVolts;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 5.0f, 5.0f}, // one fold: a quarter sine up to full scale
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},      {1.0f, 0.0f, 0.0f, 2.5f, 3.5355f},    // 5 sin(π/4)
        {2.0f, 0.0f, 0.0f, 2.5f, 5.0f},      {2.0f, 0.0f, 0.0f, 5.0f, 0.0f},       // folded back to zero
        {1.0f, 2.0f, 0.0f, 5.0f, 0.0f},                                            // 2 V on the input adds a fold
        {3.0f, 0.0f, 0.0f, 5.0f, -5.0f},     {12.0f, 10.0f, 0.0f, 1.0f, -2.9389f}, // held at 12 folds: 5 sin(1.2 π)
        {1.0f, -10.0f, 0.0f, 2.5f, 3.5355f},                                       // never below one fold
        {1.0f, 0.0f, 1.0f, 0.0f, 5.0f}, // full symmetry lifts silence to the top
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("folder");
        h.setParam("fold", c.fold);
        h.setParam("symmetry", c.symmetry);
        sgtest::fill(h.input("in"), c.inVolts);
        sgtest::fill(h.input("fold"), c.foldInput);
        EXPECT_NEAR(steadyOutput(h, 32), c.outVolts, 2e-4f) << c.fold << " folds, " << c.inVolts << " V";
    }
}

TEST(Folder, MixBlendsDryAndFolded)
{
    ModuleHarness h("folder");
    h.setParam("fold", 2.0f);
    h.setParam("mix", 0.25f);
    sgtest::fill(h.input("in"), 2.5f);
    // Three quarters of the dry 2.5 V plus a quarter of the folded 5 V makes 3.125 V.
    EXPECT_NEAR(steadyOutput(h, 32), 0.75f * 2.5f + 0.25f * 5.0f, 1e-4f);
}

TEST(Crush, QuantisesToTwoToTheBitsMinusOneLevelsPerSide)
{
    // Steps are 5 V / 2^(bits − 1), and the input rounds to the nearest step, clipped at ±5 V; a
    // half step, as with ±2.5 V at 1 bit, rounds away from zero. At 8 bits a step is 0.0390625 V,
    // so 1 V is 25.6 steps and becomes 26 steps, 1.015625 V. At 2.5 bits a step is 5 / 2^1.5 ≈
    // 1.768 V, and 1 V rounds up to one step.
    const struct
    {
        float bits;
        float inVolts;
        float outVolts;
    } cases[] = {
        {1.0f, 2.0f, 0.0f}, {1.0f, 2.5f, 5.0f},  {1.0f, -2.5f, -5.0f},    {1.0f, 3.0f, 5.0f},
        {1.0f, 9.0f, 5.0f}, {3.0f, 1.0f, 1.25f}, {8.0f, 1.0f, 1.015625f}, {2.5f, 1.0f, 1.76777f},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("crush");
        h.setParam("bits", c.bits);
        h.setParam("downsample", 1.0f);
        sgtest::fill(h.input("in"), c.inVolts);
        EXPECT_NEAR(steadyOutput(h, 32), c.outVolts, 1e-4f) << c.bits << " bits, " << c.inVolts << " V";
    }
}

// A rising ramp makes every new held value show: the output changes exactly where a sample is taken.
TEST(Crush, HoldsEachSampleForTheDividerCarryingTheFraction)
{
    // A take falls on index i once i + 1 reaches the next multiple of the divider, with the
    // fraction carried. For 2.5 the multiples 2.5, 5, 7.5 and 10 are first reached on samples 3,
    // 5, 8 and 10, which are indices 2, 4, 7 and 9, so the gaps alternate 2 and 3.
    const struct
    {
        float divider;
        std::vector<int> takes;
    } cases[] = {
        {4.0f, {3, 7, 11, 15}},
        {2.5f, {2, 4, 7, 9, 12, 14}},
        {1.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("crush");
        h.setParam("bits", 16.0f);
        h.setParam("downsample", c.divider);
        sg::Signal& in = h.input("in");
        const auto out = h.run(16, "out", 0, [&](int, int n) {
            for (int i = 0; i < n; ++i)
                in.samples[0][i] = 0.01f * static_cast<float>(i + 1);
        });
        std::vector<int> takes;
        // previous starts at 0 and the ramp at 0.01, so a take on index 0 still counts as a
        // change.
        float previous = 0.0f;
        for (int i = 0; i < 16; ++i)
        {
            if (out[static_cast<size_t>(i)] != previous)
                takes.push_back(i);
            previous = out[static_cast<size_t>(i)];
        }
        EXPECT_EQ(takes, c.takes) << "divider " << c.divider;
    }
}

TEST(Crush, AVoiceThatSatOutKeepsItsOwnHoldPeriod)
{
    ModuleHarness h("crush");
    h.setParam("bits", 16.0f);
    h.setParam("downsample", 4.0f);
    sg::Signal& in = h.input("in", 2);
    sgtest::fill(in, 0.0f, 2);
    h.processChunk(1);
    in.channels = 1; // voice 1 sits out one sample, its count standing still
    h.processChunk(1);
    in.channels = 2;
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 8; ++i)
            in.samples[v][i] = 0.01f * static_cast<float>(i + 1);
    h.processChunk(8);
    // Before the ramp, voice 0 has counted two samples and voice 1 one. With a divider of 4, voice
    // 0 takes on its second new sample, index 1, and voice 1 one sample later; after that both
    // take every four.
    const std::vector<int> expected[] = {{1, 5}, {2, 6}};
    for (int v = 0; v < 2; ++v)
    {
        std::vector<int> takes;
        float previous = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            const float value = h.output("out").samples[v][i];
            if (value != previous)
                takes.push_back(i);
            previous = value;
        }
        EXPECT_EQ(takes, expected[v]) << "voice " << v;
    }
}

TEST(Crush, HoldsAgainAtOnceAfterANonFiniteDivider)
{
    ModuleHarness h("crush");
    h.setParam("bits", 16.0f);
    sg::Signal& in = h.input("in");
    h.setParam("downsample", std::numeric_limits<float>::quiet_NaN());
    sgtest::fill(in, 1.0f);
    EXPECT_TRUE(sgtest::allFinite(h.run(4096, "out")));
    h.setParam("downsample", 4.0f);
    const auto out = h.run(64, "out", 0, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
            in.samples[0][i] = 0.01f * static_cast<float>(start + i);
    });
    int changes = 0;
    for (size_t i = 1; i < out.size(); ++i)
        changes += out[i] != out[i - 1] ? 1 : 0;
    // The ramp changes on every sample, so a divider of 4 can show at most 16 new values in 64
    // samples; the NaN must not leave the hold taking every sample.
    EXPECT_LE(changes, 16);
}

TEST(Ring, MultipliesByItsOwnSineWhenTheCarrierIsFree)
{
    ModuleHarness h("ring"); // 220 Hz carrier
    sgtest::fill(h.input("a"), 5.0f);
    const auto carrier = h.run(48000, "out");
    EXPECT_NEAR(sgtest::zeroCrossingHz(carrier, rate48k), 220.0, 0.05);
    EXPECT_NEAR(sgtest::peak(carrier), 5.0f, 1e-3f) << "5 V times a 5 V sine, scaled by 0.2";

    // A 1 kHz tone comes out as its sum and difference with the carrier, the tone itself gone.
    ModuleHarness tone("ring");
    const auto out = tone.run(48000, "out", 0, sgtest::sineInto(tone.input("a"), 1000.0, 5.0f));
    // 5 V times the 5 V carrier times 0.2 makes a 5 V product, which splits into two 2.5 V
    // sidebands at 1000 − 220 and 1000 + 220 Hz.
    EXPECT_NEAR(sgtest::toneAmplitude(out, 780.0, rate48k), 2.5, 0.01);
    EXPECT_NEAR(sgtest::toneAmplitude(out, 1220.0, rate48k), 2.5, 0.01);
    EXPECT_LT(sgtest::toneAmplitude(out, 1000.0, rate48k), 0.01);
    EXPECT_LT(sgtest::toneAmplitude(out, 220.0, rate48k), 0.01);
}

TEST(Ring, APatchedCarrierMultipliesVoiceByVoice)
{
    ModuleHarness h("ring");
    h.setParam("mix", 0.5f);
    sgtest::fill(h.input("a", 3), 2.0f, 3);
    sgtest::fill(h.input("b", 2), 3.0f, 2);
    auto out = h.runAll(32, "out");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0].back(), 1.0f + 0.6f); // half dry, half 2 V × 3 V × 0.2
    EXPECT_FLOAT_EQ(out[1].back(), 1.6f);
    EXPECT_FLOAT_EQ(out[2].back(), 1.0f) << "a voice the carrier lacks keeps only its dry part";

    // Replugged with one channel, b's single channel now reaches all three voices.
    sgtest::fill(h.input("b", 1), 3.0f, 1);
    out = h.runAll(32, "out");
    EXPECT_FLOAT_EQ(out[2].back(), 1.6f) << "a one-channel carrier reaches every voice";
}

TEST(Ring, InternalCarrierRunsOnWhileACableIsPlugged)
{
    ModuleHarness free("ring");
    ModuleHarness patched("ring");
    sgtest::fill(free.input("a"), 5.0f);
    sgtest::fill(patched.input("a"), 5.0f);
    sgtest::fill(patched.input("b"), 1.0f);
    free.run(1000, "out");
    patched.run(1000, "out");
    patched.unplug("b");
    // Both harnesses ran 1000 samples, one with its carrier patched; equal output after unplugging
    // shows the internal sine kept advancing while b was patched.
    EXPECT_EQ(free.run(64, "out"), patched.run(64, "out"));
}

TEST(Ring, RecoversFromANonFiniteCarrierFrequency)
{
    ModuleHarness h("ring");
    sgtest::fill(h.input("a"), 5.0f);
    // One chunk at an infinite frequency must not leave the oscillator phase non-finite: back at
    // 220 Hz the output is finite and again peaks at 5 V.
    h.setParam("freq", std::numeric_limits<float>::infinity());
    h.run(32, "out");
    h.setParam("freq", 220.0f);
    const auto out = h.run(4800, "out");
    EXPECT_TRUE(sgtest::allFinite(out));
    EXPECT_NEAR(sgtest::peak(out), 5.0f, 1e-3f);
}
