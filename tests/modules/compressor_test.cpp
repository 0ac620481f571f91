/*
 * Drives the "comp" module through the test harness and checks its settled gain, its attack and
 * release timing, which inputs its detector hears, its light, and its recovery from an infinite
 * input. Each check builds a fresh harness, sets parameters by name and fills input ports with
 * constants. It then runs long enough for the reduction to settle and reads the last sample of the
 * output chunk. A 5 V input counts as 0 dB, so at a −18 dB threshold and ratio 4 the input is 18
 * dB over and loses 18 · (1 − 1/4) = 13.5 dB.
 */
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using sgtest::ModuleHarness;

namespace
{

// The last sample of voice 0 of the left and right outputs, once the input has been held long
// enough.
struct Steady
{
    float left;
    float right;
};

// One second of constant input is hundreds of attack times: the reduction has settled.
Steady settle(ModuleHarness& h, int samples = 48000)
{
    // Runs the whole stretch through the left output, then reads index maxChunk − 1, the final
    // sample of the chunk the harness leaves in each output buffer.
    h.run(samples, "l");
    return {h.output("l").samples[0][sg::maxChunk - 1], h.output("r").samples[0][sg::maxChunk - 1]};
}

// The reduction in dB that turns `in` into `out` with makeup 0 and full mix.
double reductionDb(float in, float out)
{
    // Example: 5 V in and 1.0567 V out give 20 log10(5 / 1.0567) ≈ 13.5 dB of reduction.
    return -sgtest::decibels(static_cast<double>(out) / in);
}

} // namespace

// Makeup 4 dB is a factor of 1.58489, and a mix of 0.5 lands halfway between the dry 5 V and the
// compressed 1.67483 V, giving 3.33742 V.
TEST(Compressor, StaticCurveFollowsThresholdRatioMakeupAndMix)
{
    const struct
    {
        float threshold;
        float ratio;
        float makeup;
        float mix;
        float inVolts;
        float outVolts;
        float light;
    } cases[] = {
        {-18.0f, 4.0f, 4.0f, 1.0f, 5.0f, 1.67483f, 1.0f},           // defaults: 13.5 dB off a 0 dB input
        {-18.0f, 4.0f, 4.0f, 1.0f, -5.0f, -1.67483f, 1.0f},         // the detector rectifies
        {-18.0f, 4.0f, 4.0f, 1.0f, 0.316f, 0.50083f, 0.0f},         // −24 dB: below threshold, makeup only
        {-18.0f, 1.0f, 4.0f, 1.0f, 5.0f, 7.92447f, 0.0f},           // ratio 1 never reduces
        {-18.0f, 20.0f, 0.0f, 1.0f, 5.0f, 0.69819f, 1.0f},          // 95 % of 18 dB
        {-18.0f, 20.0f, 0.0f, 1.0f, 0.629825f, 0.629481f, 0.0004f}, // 0.005 dB over: reduced, if only just
        {-18.0f, 2.0f, 0.0f, 1.0f, 5.0f, 1.77407f, 0.75f},          // 9 dB
        {-6.0f, 4.0f, 0.0f, 1.0f, 2.5f, 2.5f, 0.0f},
        {-6.0f, 4.0f, 0.0f, 1.0f, 10.0f, 3.54180f, 0.75129f}, // 12.02 dB over
        {-18.0f, 4.0f, 4.0f, 0.0f, 5.0f, 5.0f, 1.0f},         // mix 0: dry, no makeup
        {-18.0f, 4.0f, 4.0f, 0.5f, 5.0f, 3.33742f, 1.0f},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("comp");
        h.setParam("threshold", c.threshold);
        h.setParam("ratio", c.ratio);
        h.setParam("makeup", c.makeup);
        h.setParam("mix", c.mix);
        sgtest::fill(h.input("l"), c.inVolts);
        const Steady out = settle(h);
        EXPECT_NEAR(out.left, c.outVolts, 2e-4f) << c.threshold << " dB, " << c.ratio << ":1, " << c.inVolts << " V";
        EXPECT_EQ(out.right, out.left) << "a free right input follows the left";
        // The expected lights match the reduction divided by 12 dB and held at 1: ratio 2 at 18 dB
        // over takes 9 dB and lights 0.75, while 13.5 dB lights 1.
        EXPECT_NEAR(h.module().light(0), c.light, 1e-4f);
    }
}

// With a 10 ms attack and a 100 ms release the reduction covers 1 − 1/e of its way in 480 and 4800
// samples at 48 kHz.
TEST(Compressor, AttackAndReleaseTakeTheirTimeInSamples)
{
    ModuleHarness h("comp");
    h.setParam("makeup", 0.0f);
    h.setParam("attack", 0.01f);
    h.setParam("release", 0.1f);
    sg::Signal& in = h.input("l");
    const float settledDb = 13.5f;
    // 1 − 1/e ≈ 0.632, so the attack mark is 0.632 · 13.5 ≈ 8.53 dB of reduction, and the release
    // mark is 13.5 − 8.53 ≈ 4.97 dB still left.
    const double share = 1.0 - std::exp(-1.0);

    sgtest::fill(in, 5.0f);
    const auto attack = h.run(2000, "l");
    int attackSamples = -1;
    for (size_t i = 0; i < attack.size() && attackSamples < 0; ++i)
        if (reductionDb(5.0f, attack[i]) >= share * settledDb)
            attackSamples = static_cast<int>(i) + 1;
    EXPECT_NEAR(attackSamples, 480, 1);

    // 2000 samples are only about four attack times, so the reduction is settled fully before the
    // release is timed from 13.5 dB.
    settle(h);
    sgtest::fill(in, 0.05f); // −40 dB: far below the threshold
    const auto release = h.run(9600, "l");
    int releaseSamples = -1;
    for (size_t i = 0; i < release.size() && releaseSamples < 0; ++i)
        if (reductionDb(0.05f, release[i]) <= (1.0 - share) * settledDb)
            releaseSamples = static_cast<int>(i) + 1;
    EXPECT_NEAR(releaseSamples, 4800, 2);
}

TEST(Compressor, DetectorHearsTheLouderSideOrTheSideChainAlone)
{
    // 10^(−9.5/20): 13.5 dB taken off and 4 dB put back, while makeup alone is 10^(4/20).
    const float reduced = 0.33497f; // 13.5 dB of reduction with 4 dB of makeup
    const float makeup = 1.58489f;
    // With both sides plugged, the louder side sets one reduction for both. A plugged side-chain
    // alone sets it, so 0 V there, or two voices of ±5 V that sum to zero, leaves only makeup. Two
    // 2.5 V left voices act as 5 V in the detector and in the output alike.
    const struct
    {
        const char* what;
        std::vector<float> left;
        std::vector<float> right;
        std::vector<float> side;
        float outLeft;
        float outRight;
    } cases[] = {
        {"mono", {5.0f}, {}, {}, 5.0f * reduced, 5.0f * reduced},
        {"linked: loud left", {5.0f}, {0.5f}, {}, 5.0f * reduced, 0.5f * reduced},
        {"linked: loud right", {0.5f}, {5.0f}, {}, 0.5f * reduced, 5.0f * reduced},
        {"voices are added", {2.5f, 2.5f}, {}, {}, 5.0f * reduced, 5.0f * reduced},
        {"silent side-chain", {5.0f}, {5.0f}, {0.0f}, 5.0f * makeup, 5.0f * makeup},
        {"loud side-chain", {0.5f}, {}, {5.0f}, 0.5f * reduced, 0.5f * reduced},
        {"side-chain voices cancel", {5.0f}, {}, {5.0f, -5.0f}, 5.0f * makeup, 5.0f * makeup},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("comp");
        // An empty list leaves the port unplugged; otherwise the port gets one channel per listed
        // voice, each filled with its constant for the whole chunk.
        const auto plug = [&h](const char* port, const std::vector<float>& voices) {
            if (voices.empty())
                return;
            sg::Signal& s = h.input(port, static_cast<int>(voices.size()));
            for (size_t v = 0; v < voices.size(); ++v)
                std::fill_n(s.samples[v], sg::maxChunk, voices[v]);
        };
        plug("l", c.left);
        plug("r", c.right);
        plug("side", c.side);
        const Steady out = settle(h);
        EXPECT_NEAR(out.left, c.outLeft, 2e-4f) << c.what;
        EXPECT_NEAR(out.right, c.outRight, 2e-4f) << c.what;
    }
}

TEST(Compressor, LightShowsTheDeepestReductionOfTheLastChunk)
{
    ModuleHarness h("comp");
    h.setParam("ratio", 2.0f);
    h.setParam("makeup", 0.0f);
    sg::Signal& in = h.input("l");
    sgtest::fill(in, 5.0f);
    settle(h);
    // Ratio 2 takes 9 dB off the 18 dB excess, shown as 0.75.
    EXPECT_NEAR(h.module().light(0), 0.75f, 1e-4f);

    // The input drops away: the light follows the release, one chunk at a time.
    sgtest::fill(in, 0.0f);
    // 32 samples of silence let the reduction fall only a little, so the light sits just under
    // 0.75.
    h.run(32, "l");
    const float afterOneChunk = h.module().light(0);
    EXPECT_LT(afterOneChunk, 0.75f);
    EXPECT_GT(afterOneChunk, 0.7f);

    // A chunk of zero samples has no reduction to show, so the light reads 0 although the release
    // has barely begun.
    h.processChunk(0);
    EXPECT_EQ(h.module().light(0), 0.0f) << "a chunk without samples shows nothing";
}

TEST(Compressor, RecoversFromAnInfiniteInputAndItsReleaseEndsInExactZero)
{
    ModuleHarness h("comp");
    h.setParam("release", 0.01f);
    sg::Signal& in = h.input("l");
    sgtest::fill(in, std::numeric_limits<float>::infinity());
    // The infinite stretch must not leave the detector stuck: afterwards 5 V gives the same
    // 1.67483 V and full light as the default row of the static-curve test.
    h.run(64, "l");

    sgtest::fill(in, 5.0f);
    const Steady out = settle(h);
    EXPECT_NEAR(out.left, 1.67483f, 2e-4f);
    EXPECT_EQ(h.module().light(0), 1.0f);

    sgtest::fill(in, 0.0f);
    // Two seconds at a 10 ms release is 200 release times, and the light must then read exactly 0.
    h.run(96000, "l");
    EXPECT_EQ(h.module().light(0), 0.0f) << "no reduction lingers as a denormal";
}
