/*
 * Checks the mixer module's gains, pan law, mute, voice routing, meters and panel width through a
 * ModuleHarness, one behaviour per test. Most tests start from SettledMixer, which patches strip 1
 * with a constant voltage, sets its fader to unity and runs one full chunk so that the fade-in
 * from silence is over. The chunk that follows a parameter change then shows only that change's
 * ramp, and the chunk after it shows the value it settled on. Expected samples are worked out by
 * hand from the ramp or the pan law and compared within a small tolerance.
 */
#include "modules/mixer.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{

using sgtest::ModuleHarness;

// One side's gain with the pan fully to that side: with the centre at unity on both sides and
// constant power, the squares of the two gains always sum to 2.
constexpr float sqrt2 = 1.41421356f;

// A mixer with strip 1 at unity and centred, fed a constant, already through its first fade-in.
struct SettledMixer
{
    // Constructing the fixture already runs one chunk, so callers must remember the first chunk
    // they run after changing a parameter is the fixture's second.
    explicit SettledMixer(float volts)
    {
        sgtest::fill(mixer.input("in1"), volts);
        mixer.setParam("level1", 1.0f);
        mixer.processChunk(sg::maxChunk);
    }

    // Reads sample i of one channel of the left output as the last processed chunk left it.
    float left(int i, int channel = 0) const { return mixer.output("l").samples[channel][i]; }
    float right(int i, int channel = 0) const { return mixer.output("r").samples[channel][i]; }

    ModuleHarness mixer{"mixer"};
};

TEST(Mixer, PanKeepsPowerConstantAndTheCentreAtFaderGain)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        {-1.0f, sqrt2, 0.0f}, {-0.5f, 1.3065630f, 0.5411961f}, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5411961f, 1.3065630f},
        {1.0f, 0.0f, sqrt2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("pan " + std::to_string(c.pan));
        SettledMixer m(2.0f);
        m.mixer.setParam("pan1", c.pan);
        // Two chunks run after the pan change, so sample 7 is read once the gains have settled.
        m.mixer.processChunk(sg::maxChunk);
        m.mixer.processChunk(sg::maxChunk);
        EXPECT_NEAR(m.left(7), 2.0f * c.left, 1e-5f);
        EXPECT_NEAR(m.right(7), 2.0f * c.right, 1e-5f);
        // 2 V through gains whose squares sum to 2 gives 4 · 2 = 8, whatever the pan.
        EXPECT_NEAR(m.left(7) * m.left(7) + m.right(7) * m.right(7), 8.0f, 1e-4f);
    }
}

TEST(Mixer, FaderMovesRampLinearlyAcrossOneChunk)
{
    // A new mixer fades a patched strip in from silence over its first chunk.
    ModuleHarness mixer("mixer");
    // The module here is brand new, so the chunk below is its first and is expected to ramp up
    // from 0.
    sgtest::fill(mixer.input("in1"), 2.0f);
    mixer.setParam("level1", 1.0f);
    // With 32 samples from gain 0 to 1 on 2 V, sample i is 2·(i+1)/32: sample 0 is 0.0625 and
    // sample 31 lands exactly on 2 V.
    mixer.processChunk(32);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(mixer.output("l").samples[0][i], 2.0f * static_cast<float>(i + 1) / 32.0f, 1e-5f) << i;

    // The engine's chunks can be shorter; the ramp still lands on the last sample.
    mixer.setParam("level1", 0.5f);
    // A 20-sample chunk from gain 1 to 0.5 on 2 V steps by 1/20 V per sample, so sample 19 is
    // exactly 1 V; the ramp is spread over the chunk's own length.
    mixer.processChunk(20);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(mixer.output("r").samples[0][i], 2.0f - 1.0f * static_cast<float>(i + 1) / 20.0f, 1e-5f) << i;

    // The next chunk holds 0.5 from its first sample, with no leftover ramp.
    mixer.processChunk(32);
    EXPECT_NEAR(mixer.output("l").samples[0][0], 1.0f, 1e-6f);
}

// Master starts at unity, so lowering it to 0.5 on 1 V gives 1 − 0.5·(i+1)/32, ending on 0.5 at
// sample 31.
TEST(Mixer, MasterRampsFromUnityAndAcrossEachChange)
{
    SettledMixer m(1.0f);
    m.mixer.setParam("master", 0.5f);
    m.mixer.processChunk(32);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(m.left(i), 1.0f - 0.5f * static_cast<float>(i + 1) / 32.0f, 1e-5f) << i;
    m.mixer.processChunk(32);
    EXPECT_NEAR(m.right(0), 0.5f, 1e-6f);
}

// A gain held still is kept from chunk to chunk; one that moves away and comes back to a value it held
// before must not find the earlier chunk's gains.
TEST(Mixer, AGainBackAtAnEarlierValueHoldsItAfterItsRamp)
{
    // Each step sets a gain value and gives the chunk's expected first and last samples; a change
    // ramps over the 32 samples, so the first sample has moved one 32nd of the way.
    struct Step
    {
        float value;
        float first; // the chunk's first and last samples for 1 V in
        float last;
    };
    // Sequence: hold 1, drop to 0.5, return to 1, hold 1; the return starts from 0.5 + 0.5/32, so
    // the gain in force at the start of a chunk is the one the previous chunk ended on.
    const Step steps[] = {
        {1.0f, 1.0f, 1.0f}, {0.5f, 1.0f - 0.5f / 32.0f, 0.5f}, {1.0f, 0.5f + 0.5f / 32.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    // The same steps run for a strip fader and for the master, which both ramp this way.
    for (const char* param : {"level1", "master"})
    {
        SCOPED_TRACE(param);
        SettledMixer m(1.0f);
        for (const Step& step : steps)
        {
            m.mixer.setParam(param, step.value);
            m.mixer.processChunk(32);
            EXPECT_NEAR(m.left(0), step.first, 1e-6f) << step.value;
            EXPECT_NEAR(m.right(31), step.last, 1e-6f) << step.value;
            // No interior sample may fall below the lower end of its own ramp, so a ramp starting
            // from any earlier value than the last chunk's shows up here.
            for (int i = 1; i < 31; ++i)
                EXPECT_GE(m.left(i), std::min(step.first, step.last) - 1e-6f) << i;
        }
    }
}

// Meters read a 5 V peak as full, so 3 V settles the strip light at 0.6.
TEST(Mixer, MuteFadesOutOverOneChunkAndDarkensItsLightAtOnce)
{
    SettledMixer m(3.0f);
    EXPECT_NEAR(m.mixer.module().light(0), 0.6f, 1e-6f);

    m.mixer.setParam("mute1", 1.0f);
    m.mixer.processChunk(32);
    // Muting ramps from unity to 0 over the chunk: sample i is 3·(31−i)/32, so sample 15 is half
    // and sample 31 is silence.
    EXPECT_NEAR(m.left(0), 3.0f * 31.0f / 32.0f, 1e-5f);
    EXPECT_NEAR(m.left(15), 3.0f * 16.0f / 32.0f, 1e-5f);
    EXPECT_NEAR(m.left(31), 0.0f, 1e-5f);
    // The light is compared exactly with 0: it goes dark in the same chunk, while the audio is
    // still fading.
    EXPECT_EQ(m.mixer.module().light(0), 0.0f);

    m.mixer.setParam("mute1", 0.0f);
    m.mixer.processChunk(32);
    // Unmuting ramps back up the same way: sample i is 3·(i+1)/32.
    EXPECT_NEAR(m.right(0), 3.0f / 32.0f, 1e-5f);
    EXPECT_NEAR(m.right(31), 3.0f, 1e-5f);
}

// Strip 1 carries three voices of 1, 2 and 3 V, strip 2 one voice of 10 V; both sit at unity and
// centred, so each output voice is a plain sum.
TEST(Mixer, InputVoiceReachesOnlyTheSameOutputVoice)
{
    ModuleHarness mixer("mixer");
    sg::Signal& chord = mixer.input("in1", 3);
    for (int v = 0; v < 3; ++v)
        for (float& s : chord.samples[v])
            s = static_cast<float>(v + 1);
    sgtest::fill(mixer.input("in2"), 10.0f, 1);
    mixer.setParam("level1", 1.0f);
    mixer.setParam("level2", 1.0f);
    // Two chunks so the fade-in of both strips is over before reading.
    mixer.processChunk(32);
    mixer.processChunk(32);

    for (const char* side : {"l", "r"})
    {
        const sg::Signal& out = mixer.output(side);
        ASSERT_EQ(out.channels, 3);
        EXPECT_NEAR(out.samples[0][5], 11.0f, 1e-5f); // the one-voice strip lands on voice 0 alone
        EXPECT_NEAR(out.samples[1][5], 2.0f, 1e-5f);
        EXPECT_NEAR(out.samples[2][5], 3.0f, 1e-5f);
    }
}

// Silence that a strip does not reach stays silence, however absurd the strip's fader.
TEST(Mixer, AFaderOutOfAnyRangeLeavesTheVoicesItsStripDoesNotReachAlone)
{
    // Strip 1 has one voice and an infinite fader; voices 1 and 2 of the output carry only strip
    // 2's 2 V and must still read exactly that.
    ModuleHarness mixer("mixer");
    sgtest::fill(mixer.input("in1"), 1.0f, 1);
    sgtest::fill(mixer.input("in2", 3), 2.0f, 3);
    mixer.setParam("level1", std::numeric_limits<float>::infinity());
    mixer.setParam("level2", 1.0f);
    mixer.processChunk(32);
    mixer.processChunk(32);
    for (const char* side : {"l", "r"})
        for (int v = 1; v < 3; ++v)
            EXPECT_NEAR(mixer.output(side).samples[v][31], 2.0f, 1e-5f) << side << " voice " << v;
}

// The meter shows peak magnitude over 5 V, capped at 1; the strip meter is taken after its fader
// but before master, while the output meters include master: 2.5 V at master 1.4 gives 0.5 on the
// strip and 3.5/5 = 0.7 on the outputs.
TEST(Mixer, MetersShowFiveVoltPeaksAsFull)
{
    struct Case
    {
        float volts;
        float level;
        float master;
        float stripLight;
        float outputLight;
    };
    const Case cases[] = {
        {2.5f, 1.0f, 1.0f, 0.5f, 0.5f},
        {5.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {5.0f, 0.5f, 1.0f, 0.5f, 0.5f},
        {2.5f, 1.0f, 1.4f, 0.5f, 0.7f},
        {10.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {5.0f, -0.5f, 1.0f, 0.0f, 0.0f}, // a fader below its range (only through automation) is held at zero
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.volts) + " V at level " + std::to_string(c.level));
        ModuleHarness mixer("mixer");
        // The input is negated so the meters have to use the magnitude of the sample, not its
        // signed value.
        sgtest::fill(mixer.input("in1"), -c.volts);
        mixer.setParam("level1", c.level);
        mixer.setParam("master", c.master);
        mixer.processChunk(32);
        mixer.processChunk(32);
        EXPECT_NEAR(mixer.module().light(0), c.stripLight, 1e-5f);
        EXPECT_NEAR(mixer.module().light(sg::Mixer::leftMeterLight), c.outputLight, 1e-5f);
        EXPECT_NEAR(mixer.module().light(sg::Mixer::rightMeterLight), c.outputLight, 1e-5f);
    }
}

// A strip's meter finds its loudest sample on any voice and at any position, in a whole chunk or one ending
// inside a quad, and passes over a NaN on a neighbouring voice.
TEST(Mixer, StripMeterFindsTheLoudestSampleOfEveryVoice)
{
    // Each case places a −4 V sample on one voice of strip 2 at a given position, optionally with
    // NaN on the paired voice.
    struct Case
    {
        int channel;
        int sample;
        bool nanBeside;
    };
    const Case cases[] = {{0, 0, false}, {3, 31, false}, {5, 17, false}, {5, 17, true}, {4, 2, true}};
    for (const Case& c : cases)
        for (int n : {32, 31})
        {
            SCOPED_TRACE("voice " + std::to_string(c.channel) + ", sample " + std::to_string(c.sample) +
                         (c.nanBeside ? ", NaN beside" : "") + ", chunk " + std::to_string(n));
            ModuleHarness mixer("mixer");
            // Strip 1 gets eight voices of 1 V at unity, so light 0 settles at 1/5 = 0.2.
            sgtest::fill(mixer.input("in1", 8), 1.0f, 8);
            // Six voices: the second group of four is padded with silence.
            sg::Signal& strip = mixer.input("in2", 6);
            sgtest::fill(strip, 0.5f, 6);
            mixer.setParam("level1", 1.0f);
            // Strip 2's −4 V peak at level 0.5 is 2 V, so light 1 should read 2/5 = 0.4 against
            // its 0.5 V × 0.5 background.
            mixer.setParam("level2", 0.5f);
            mixer.processChunk(n);
            // The modulo keeps the position inside a 31-sample chunk: sample 31 becomes sample 0
            // there.
            strip.samples[c.channel][c.sample % n] = -4.0f;
            if (c.nanBeside)
                strip.samples[c.channel ^ 1][c.sample % n] = std::numeric_limits<float>::quiet_NaN();
            mixer.processChunk(n);
            EXPECT_NEAR(mixer.module().light(1), 0.4f, 1e-6f);
            EXPECT_NEAR(mixer.module().light(0), 0.2f, 1e-6f);
        }
}

TEST(Mixer, WithNothingPatchedGivesOneSilentChannelAndDarkLights)
{
    ModuleHarness mixer("mixer");
    mixer.processChunk(32);
    for (const char* side : {"l", "r"})
    {
        EXPECT_EQ(mixer.output(side).channels, 1);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(mixer.output(side).samples[0][i], 0.0f);
    }
    // Lights 0 to 13 are each checked to stay at exactly 0 with nothing patched.
    for (int light = 0; light < 14; ++light)
        EXPECT_EQ(mixer.module().light(light), 0.0f) << light;
}

TEST(Mixer, PanelShowsOneFreeStripAfterTheHighestPatchedInput)
{
    ModuleHarness mixer("mixer");
    auto& module = dynamic_cast<sg::Mixer&>(mixer.module());
    EXPECT_EQ(module.widthHp(), 12);
    EXPECT_EQ(module.visibleInputs(), 2);

    // Strip 1 stays patched throughout: only the highest patched input counts.
    mixer.input("in1");
    // Width is 12 hp for two strips plus 3 hp per further strip, and one free strip is shown after
    // the highest patched input, up to 12 strips and 42 hp: patching in5 gives 6 strips and 24 hp.
    const int expectedWidth[12] = {12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 42};
    const int expectedStrips[12] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12};
    for (int highest = 0; highest < 12; ++highest)
    {
        // On the first pass the port is in1 itself, which is already patched and still gives two
        // strips.
        const std::string port = "in" + std::to_string(highest + 1);
        mixer.input(port);
        EXPECT_EQ(module.widthHp(), expectedWidth[highest]) << port;
        EXPECT_EQ(module.visibleInputs(), expectedStrips[highest]) << port;
        // Every port but in1 is unplugged again, so each pass has exactly one highest input.
        if (highest > 0)
            mixer.unplug(port);
    }

    // With in1 gone and only in3 patched, the count follows in3 alone: 4 strips, 12 + 2·3 = 18 hp.
    mixer.unplug("in1");
    mixer.input("in3");
    EXPECT_EQ(module.widthHp(), 18);
    EXPECT_EQ(module.visibleInputs(), 4);
}

} // namespace
