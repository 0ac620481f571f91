/*
 * Tests the utility module kinds (mixer, vca, atten, cvmix, xfade) in three ways. Registry tests
 * check that their specs sit at the end of the registry in menu order, with numbered records.
 * Harness tests fill inputs, set parameters and run chunks through ModuleHarness, then compare
 * samples, channel counts and lights against hand-worked numbers. Engine tests build patches with
 * sg::Engine, connect cables and render with note events to check outputs and lights over time.
 * Shared tests cover cables that feed a module into its own input and recovery from NaN or
 * infinite input for every kind.
 */
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using sgtest::ModuleHarness;

// Scans engine.modules in order and returns the first module whose spec id equals kind, so if the
// kind appears twice the earlier one wins. It returns nullptr when the kind is absent, which is
// why callers assert non-null before using the result.
const sg::Module* findKind(const sg::Engine& engine, const std::string& kind)
{
    for (const auto& module : engine.modules)
        if (module->moduleSpec->id == kind)
            return module.get();
    return nullptr;
}

// Patches name parameters and ports by id, so the generated numbered records must land where saved
// patches and the mixer panel expect them.
TEST(Utilities, AreDeclaredInMenuOrderWithNumberedStripsAndInputs)
{
    const auto& specs = sg::registry();
    const char* order[] = {"mixer", "vca", "atten", "cvmix", "xfade", "scope", sg::outputKind};
    // Asserting the size first keeps the unsigned subtraction on the next line from wrapping
    // around when the registry is shorter than the seven expected kinds.
    ASSERT_GE(specs.size(), std::size(order));
    const size_t first = specs.size() - std::size(order);
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(specs[first + i].id, order[i]);

    // What each kind declares, in order: the numbered records first, then what follows them.
    struct Record
    {
        std::string id;
        std::string name;
        std::string help;
        // -1 means the record has no light. Mixer level records take light k - 1, so strip 1 uses
        // light 0, and the cvmix offset uses light 0.
        int light = -1;
    };
    std::vector<Record> mixerParams;
    std::vector<Record> mixerInputs;
    std::vector<Record> cvmixParams;
    std::vector<Record> cvmixInputs;
    // Each mixer strip declares level, pan and mute interleaved, so 12 strips give 36 parameters.
    // With master added at the end, the mixer has 37. Inputs are named by number alone.
    for (int k = 1; k <= 12; ++k)
    {
        const std::string number = std::to_string(k);
        mixerParams.push_back({"level" + number, "Pegel " + number, "", k - 1});
        // Brace initialisation leaves help empty and light at -1 for pan and mute, so those are
        // what the spec must declare.
        mixerParams.push_back({"pan" + number, "Pan"});
        mixerParams.push_back({"mute" + number, "Stumm"});
        mixerInputs.push_back({"in" + number, number});
    }
    mixerParams.push_back({"master", "Summe"});
    // The CV mixer has six weighted inputs. Its offset comes after them as the seventh parameter.
    for (int k = 1; k <= 6; ++k)
    {
        const std::string number = std::to_string(k);
        cvmixParams.push_back(
            {"level" + number, "Ein " + number, "Anteil von Eingang " + number + ", negativ = umgepolt"});
        cvmixInputs.push_back({"in" + number, number});
    }
    cvmixParams.push_back({"offset", "Versatz", "Feste Spannung, die zur Summe kommt", 0});

    // The lambda is generic because paramSpecs and inputs may be different types that share id,
    // name, help and light. A failed ASSERT_EQ on the size returns only from the lambda, so the
    // other three record lists are still checked.
    const auto expectRecords = [](const auto& declared, const std::vector<Record>& expected, const std::string& what) {
        ASSERT_EQ(declared.size(), expected.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(what + " " + std::to_string(i));
            EXPECT_EQ(declared[i].id, expected[i].id);
            EXPECT_EQ(declared[i].name, expected[i].name);
            EXPECT_EQ(declared[i].help, expected[i].help);
            EXPECT_EQ(declared[i].light, expected[i].light);
        }
    };
    const sg::ModuleSpec& mixer = *sg::findSpec("mixer");
    expectRecords(mixer.paramSpecs, mixerParams, "mixer parameter");
    expectRecords(mixer.inputs, mixerInputs, "mixer input");
    const sg::ModuleSpec& cvmix = *sg::findSpec("cvmix");
    expectRecords(cvmix.paramSpecs, cvmixParams, "cvmix parameter");
    expectRecords(cvmix.inputs, cvmixInputs, "cvmix input");
}

// ---------------------------------------------------------------------------------------------------------
// VCA

TEST(Vca, OpensLinearlyOrCubedWithTenVoltsFullyOpen)
{
    struct Case
    {
        float curve;
        float cvVolts;
        float gain;
    };
    // Input is 2 V. With curve 0, gain is cv / 10 clamped to [0, 1], so 2.5 V gives 0.25, 12 V
    // gives 1 and -3 V gives 0. With curve 1, the same ratio is cubed, so 5 V gives 0.5³ = 0.125.
    const Case cases[] = {
        {0.0f, 5.0f, 0.5f},  {1.0f, 5.0f, 0.125f}, {0.0f, 2.5f, 0.25f}, {0.0f, -3.0f, 0.0f},
        {0.0f, 12.0f, 1.0f}, {1.0f, 10.0f, 1.0f},  {1.0f, -3.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cvVolts) + " V, curve " + std::to_string(c.curve));
        ModuleHarness vca("vca");
        sgtest::fill(vca.input("in"), 2.0f);
        sgtest::fill(vca.input("cv"), c.cvVolts);
        vca.setParam("curve", c.curve);
        const auto out = vca.run(64, "out");
        // The first sample already equals the final gain, so a freshly made VCA at its default
        // level does not ramp in.
        EXPECT_NEAR(out.front(), 2.0f * c.gain, 1e-6f);
        EXPECT_NEAR(out.back(), 2.0f * c.gain, 1e-6f);
        // Light 0 reports the gain itself, not the output voltage.
        EXPECT_NEAR(vca.module().light(0), c.gain, 1e-6f);
    }
}

// A level change ramps linearly across exactly one chunk and reaches the target on the last
// sample. Going from 1 to 0.5 over 32 samples, sample 0 is 2 × (1 − 0.5/32) and sample 31 is 2 ×
// 0.5. The next chunk starts from 0.5.
TEST(Vca, LevelKnobRampsAcrossOneChunkStartingFromFullLevel)
{
    ModuleHarness vca("vca");
    sgtest::fill(vca.input("in"), 2.0f);
    sgtest::fill(vca.input("cv"), 10.0f);
    vca.setParam("level", 0.5f);
    vca.processChunk(32);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(vca.output("out").samples[0][i], 2.0f * (1.0f - 0.5f * static_cast<float>(i + 1) / 32.0f), 1e-5f);

    vca.setParam("level", 0.75f);
    vca.processChunk(16);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(vca.output("out").samples[0][i], 2.0f * (0.5f + 0.25f * static_cast<float>(i + 1) / 16.0f), 1e-5f);
}

TEST(Vca, PatchedCvSetsTheVoicesTogetherWithTheAudio)
{
    ModuleHarness vca("vca");
    // A one-voice 1 V input against a three-voice CV of 2, 4 and 6 V gives three output voices.
    // Each has gain cv / 10: 0.2, 0.4 and 0.6.
    sgtest::fill(vca.input("in"), 1.0f, 1);
    sg::Signal& cv = vca.input("cv", 3);
    for (int v = 0; v < 3; ++v)
        for (float& s : cv.samples[v])
            s = 2.0f * static_cast<float>(v + 1);
    vca.processChunk(32);
    const sg::Signal& out = vca.output("out");
    ASSERT_EQ(out.channels, 3);
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(out.samples[v][9], 0.2f * static_cast<float>(v + 1), 1e-6f) << v;
}

TEST(Vca, WithoutCvAOneVoiceInputFollowsTheLoudestHeldNote)
{
    // With CV unpatched, gain comes from the harness's gateLevel rows. A one-voice input takes the
    // highest row at each sample. Voice 2 at 0.2 never wins, because max(t, 1 − t) is at least
    // 0.5.
    ModuleHarness vca("vca", 48000.0f, 4);
    sgtest::fill(vca.input("in"), 2.0f, 1);
    // Two voices cross within the chunk: the VCA takes whichever is higher at each sample.
    for (int i = 0; i < 32; ++i)
    {
        const float t = static_cast<float>(i) / 31.0f;
        vca.gateLevel.samples[0][i] = t;
        vca.gateLevel.samples[1][i] = 1.0f - t;
        vca.gateLevel.samples[2][i] = 0.2f;
        vca.gateLevel.samples[3][i] = 0.0f;
    }
    vca.processChunk(32);
    const sg::Signal& out = vca.output("out");
    ASSERT_EQ(out.channels, 1);
    for (int i = 0; i < 32; ++i)
    {
        const float t = static_cast<float>(i) / 31.0f;
        EXPECT_NEAR(out.samples[0][i], 2.0f * std::max(t, 1.0f - t), 1e-6f) << i;
    }

    // The curve is applied to the gate level as well. At sample 15, t = 15/31, so the higher voice
    // is 16/31 and the gain is (16/31)³. At sample 0 the higher voice is 1, which gives full
    // output.
    vca.setParam("curve", 1.0f);
    vca.processChunk(32);
    EXPECT_NEAR(out.samples[0][0], 2.0f, 1e-6f);
    EXPECT_NEAR(out.samples[0][15], 2.0f * std::pow(16.0f / 31.0f, 3.0f), 1e-5f);
}

TEST(Vca, WithoutCvEachVoiceOfAPolyphonicInputFollowsItsOwnNote)
{
    ModuleHarness vca("vca", 48000.0f, 4);
    // A four-voice input pairs voice v with gateLevel row v, so voice 1, whose gate is 0, is
    // silenced. The light shows the largest of the four levels, 1.0.
    sgtest::fill(vca.input("in"), 2.0f, 4);
    const float levels[4] = {1.0f, 0.0f, 0.5f, 0.25f};
    for (int v = 0; v < 4; ++v)
        for (float& s : vca.gateLevel.samples[v])
            s = levels[v];
    vca.processChunk(32);
    const sg::Signal& out = vca.output("out");
    ASSERT_EQ(out.channels, 4);
    for (int v = 0; v < 4; ++v)
        EXPECT_NEAR(out.samples[v][20], 2.0f * levels[v], 1e-6f) << v;
    EXPECT_NEAR(vca.module().light(0), 1.0f, 1e-6f);
}

TEST(Vca, DroneThroughAFreeCvVcaSoundsOnlyWhileAKeyIsHeld)
{
    sg::Engine engine;
    // The attenuverter has nothing patched, so it outputs a steady voltage and acts as a drone
    // source for the VCA's audio input.
    sg::Module* drone = engine.addModule("atten", 0, 0);
    sg::Module* vca = engine.addModule("vca", 120, 0);
    ASSERT_NE(drone, nullptr);
    ASSERT_NE(vca, nullptr);
    drone->setParam(1, 5.0f);
    engine.connect(drone->id, 0, vca->id, 0, 0);
    engine.connect(vca->id, 0, sg::outputModuleId, 0, 1);

    // With no key held and no CV patched, the gate level is 0. Both the output and the light stay
    // exactly zero.
    auto silent = sgtest::render(engine, 4800);
    EXPECT_EQ(sgtest::peak(silent.left), 0.0f);
    EXPECT_EQ(vca->light(0), 0.0f);

    // The gate level rises in about 2 ms: 20 ms in, the VCA is fully open.
    auto held = sgtest::render(engine, 960, {sgtest::noteOn(60)});
    EXPECT_GT(vca->light(0), 0.99f);
    // The rendered left channel settles at tanh(0.08 × 5 V), which is the value the output path
    // gives for the 5 V drone at full VCA gain. Right must match left to 1e-6.
    EXPECT_NEAR(held.left.back(), std::tanh(0.08f * 5.0f), 2e-3f);
    EXPECT_NEAR(held.right.back(), held.left.back(), 1e-6f);

    // After the note-off the gate level falls, so the last of the 24000 samples must be under 1e-4
    // and every sample finite.
    auto released = sgtest::render(engine, 24000, {sgtest::noteOff(60)});
    EXPECT_LT(std::abs(released.left.back()), 1e-4f);
    EXPECT_TRUE(sgtest::allFinite(released.left));
}

TEST(Vca, LightFollowsTheKeysEvenWithNothingPatched)
{
    sg::Engine engine;
    // The VCA light follows held keys through the gate level even when none of its ports is
    // patched.
    sg::Module* vca = engine.addModule("vca", 0, 0);
    ASSERT_NE(vca, nullptr);
    sgtest::render(engine, 480);
    EXPECT_EQ(vca->light(0), 0.0f);
    sgtest::render(engine, 480, {sgtest::noteOn(64)});
    EXPECT_GT(vca->light(0), 0.99f);
}

// ---------------------------------------------------------------------------------------------------------
// Attenuverter

TEST(Attenuverter, ScalesShiftsAndLimitsToTwelveVoltsInBothSections)
{
    struct Case
    {
        int channels; // 0: nothing patched
        float input;
        float scale;
        float offset;
        float expected;
    };
    // Each section computes in × scale + offset and limits the result to ±12 V. Unpatched inputs
    // count as 0 V, so the offset alone comes out. Two cases hit the limit: 8 + 10 = 18 clamps to
    // 12, and 30 × −1 clamps to −12.
    const Case cases[] = {
        {0, 0.0f, 1.0f, 7.0f, 7.0f},     {0, 0.0f, -1.0f, -10.0f, -10.0f}, {2, 3.0f, -1.0f, 0.0f, -3.0f},
        {3, 4.0f, 0.5f, 1.0f, 3.0f},     {1, 8.0f, 1.0f, 10.0f, 12.0f},    {1, -8.0f, 1.0f, -10.0f, -12.0f},
        {1, 30.0f, -1.0f, 0.0f, -12.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + std::to_string(c.input) + " V");
        ModuleHarness atten("atten");
        // Both sections a and b get identical settings, so one expected value covers both outputs.
        for (const auto& [in, scale, offset] : {std::tuple{"a", "scale1", "offset1"}, {"b", "scale2", "offset2"}})
        {
            if (c.channels > 0)
                sgtest::fill(atten.input(in), c.input, c.channels);
            atten.setParam(scale, c.scale);
            atten.setParam(offset, c.offset);
        }
        atten.processChunk(32);
        for (const char* out : {"a", "b"})
        {
            const sg::Signal& signal = atten.output(out);
            // Output voice count follows the input's voice count, with a minimum of one voice when
            // nothing is patched.
            ASSERT_EQ(signal.channels, std::max(c.channels, 1));
            for (int v = 0; v < signal.channels; ++v)
                EXPECT_NEAR(signal.samples[v][31], c.expected, 1e-6f);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// CV mixer

TEST(CvMixer, AddsWeightedInputsAndOffsetWithinTwelveVolts)
{
    struct Case
    {
        float in1;
        float in2;
        float level1;
        float level2;
        float offset;
        float sum;
        float light;
    };
    // sum = Σ in × level + offset, limited to ±12 V; inv is its negation and the light is |sum| /
    // 10, capped at 1. For example, 2 × 0.5 + 3 × −1 = −2 gives light 0.2, and 12 V gives light
    // 1.0, not 1.2.
    const Case cases[] = {
        {NAN, NAN, 1.0f, 1.0f, -4.0f, -4.0f, 0.4f}, // nothing patched: the offset alone
        {10.0f, 10.0f, 1.0f, 1.0f, 0.0f, 12.0f, 1.0f}, {-10.0f, -10.0f, 1.0f, 1.0f, 0.0f, -12.0f, 1.0f},
        {2.0f, 3.0f, 0.5f, -1.0f, 0.0f, -2.0f, 0.2f},  {5.0f, NAN, -1.0f, 1.0f, 2.0f, -3.0f, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.in1) + " V + " + std::to_string(c.in2) + " V");
        ModuleHarness mix("cvmix");
        // NaN marks an input left unpatched, so it adds nothing to the sum.
        if (!std::isnan(c.in1))
            sgtest::fill(mix.input("in1"), c.in1);
        if (!std::isnan(c.in2))
            sgtest::fill(mix.input("in4"), c.in2);
        mix.setParam("level1", c.level1);
        mix.setParam("level4", c.level2);
        mix.setParam("offset", c.offset);
        mix.processChunk(32);
        EXPECT_NEAR(mix.output("sum").samples[0][0], c.sum, 1e-5f);
        EXPECT_NEAR(mix.output("inv").samples[0][31], -c.sum, 1e-5f);
        EXPECT_NEAR(mix.module().light(0), c.light, 1e-6f);
    }
}

TEST(CvMixer, OneVoiceModulationReachesEveryVoiceOfAChord)
{
    // Output takes the widest input, three voices. The one-voice in1 reaches every voice, and the
    // two-voice in2 adds 0 to voice 2. The chord on in6 is 10, 20 and 30 V scaled by 0.1 to 1, 2
    // and 3 V; in1 and in2 keep their default level, which must be 1 for these sums.
    ModuleHarness mix("cvmix");
    sgtest::fill(mix.input("in1"), 1.0f, 1);
    sg::Signal& twoVoices = mix.input("in2", 2);
    sgtest::fill(twoVoices, 2.0f, 2);
    for (float& s : twoVoices.samples[1])
        s = 3.0f;
    sg::Signal& chord = mix.input("in6", 3);
    for (int v = 0; v < 3; ++v)
        for (float& s : chord.samples[v])
            s = 10.0f * static_cast<float>(v + 1);
    mix.setParam("level6", 0.1f);
    mix.processChunk(32);

    const sg::Signal& sum = mix.output("sum");
    ASSERT_EQ(sum.channels, 3);
    ASSERT_EQ(mix.output("inv").channels, 3);
    EXPECT_NEAR(sum.samples[0][4], 1.0f + 2.0f + 1.0f, 1e-5f);
    EXPECT_NEAR(sum.samples[1][4], 1.0f + 3.0f + 2.0f, 1e-5f);
    EXPECT_NEAR(sum.samples[2][4], 1.0f + 0.0f + 3.0f, 1e-5f); // beyond the two-voice input: 0
}

// ---------------------------------------------------------------------------------------------------------
// Crossfader

TEST(Crossfader, BlendsLinearlyFromAToBByKnobAndCv)
{
    // out = A + (B − A) × clamp(fade + depth × cv / 10, 0, 1). Some cases reach the clamp: 0.5 + 1
    // = 1.5 gives B (6 V), 0.2 − 0.5 = −0.3 gives A (2 V), and 1 − 0.5 = 0.5 gives the midpoint, 4
    // V.
    struct Case
    {
        float fade;
        float depth;
        float cv; // NaN: nothing patched
        float expected;
    };
    // A is 2 V, B is 6 V.
    const Case cases[] = {
        {0.5f, 1.0f, NAN, 4.0f},   {0.0f, 1.0f, NAN, 2.0f},   {1.0f, 1.0f, NAN, 6.0f},
        {0.25f, 1.0f, NAN, 3.0f},  {0.0f, 1.0f, 10.0f, 6.0f}, {0.0f, 1.0f, 5.0f, 4.0f},
        {0.5f, 1.0f, 10.0f, 6.0f}, {0.2f, -1.0f, 5.0f, 2.0f}, {1.0f, -0.5f, 10.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("fade " + std::to_string(c.fade) + ", cv " + std::to_string(c.cv));
        ModuleHarness fader("xfade");
        sgtest::fill(fader.input("a"), 2.0f);
        sgtest::fill(fader.input("b"), 6.0f);
        if (!std::isnan(c.cv))
            sgtest::fill(fader.input("cv"), c.cv);
        fader.setParam("fade", c.fade);
        fader.setParam("depth", c.depth);
        const auto out = fader.run(32, "out");
        EXPECT_NEAR(out[0], c.expected, 1e-5f);
        EXPECT_NEAR(out[31], c.expected, 1e-5f);
    }
}

TEST(Crossfader, FadesEachVoiceOfAPolyphonicInput)
{
    // At the default fade, each voice is the midpoint of the one-voice A (2 V) and B's voice v
    // (4(v + 1) V), which gives 1 + 2(v + 1). A one-voice input is therefore spread across B's
    // three voices.
    ModuleHarness fader("xfade");
    sgtest::fill(fader.input("a"), 2.0f, 1);
    sg::Signal& b = fader.input("b", 3);
    for (int v = 0; v < 3; ++v)
        for (float& s : b.samples[v])
            s = 4.0f * static_cast<float>(v + 1);
    fader.processChunk(32);
    const sg::Signal& out = fader.output("out");
    ASSERT_EQ(out.channels, 3);
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(out.samples[v][0], 1.0f + 2.0f * static_cast<float>(v + 1), 1e-5f) << v;
}

// ---------------------------------------------------------------------------------------------------------
// Shared behaviour of the kinds with outputs

struct FeedbackCase
{
    // kind is the module to build, output is the port cabled back, and input is the port it feeds.
    // drivenInput receives a sine, with one voice on even chunks and drivenChannels voices on odd
    // ones.
    const char* kind;
    const char* output;
    const char* input;
    const char* drivenInput;
    int drivenChannels;
};

// A cable from a module's output into its own input delivers the previous chunk, like every feedback
// cable: the self-fed module must sound exactly like a twin that is handed a copy of that chunk.
TEST(Utilities, CableIntoTheirOwnInputCarriesThePreviousChunk)
{
    const FeedbackCase cases[] = {
        {"mixer", "l", "in2", "in1", 3}, {"mixer", "r", "in1", "in3", 1},   {"atten", "a", "b", "a", 2},
        {"atten", "b", "a", "b", 3},     {"cvmix", "sum", "in1", "in2", 3}, {"cvmix", "inv", "in3", "in1", 4},
        {"xfade", "out", "a", "b", 3},   {"xfade", "out", "cv", "a", 2},
    };
    for (const FeedbackCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.output + " into " + c.input);
        ModuleHarness selfFed(c.kind);
        ModuleHarness twin(c.kind);
        if (std::string(c.kind) == "atten")
            for (ModuleHarness* h : {&selfFed, &twin})
                h->setParam("scale2", -0.5f);
        // The input pointer is aimed straight at the module's own output Signal, so it sees
        // whatever that output held before the current chunk is processed.
        selfFed.module().inputs[static_cast<size_t>(selfFed.inputIndex(c.input))] =
            &selfFed.module().outputs[static_cast<size_t>(selfFed.outputIndex(c.output))];

        // Inside a lambda, a failed assertion ends this case only, so every case reports.
        [&] {
            for (int chunk = 0; chunk < 12; ++chunk)
            {
                // The twin's copy must be taken before selfFed processes, so it holds the previous
                // chunk's output. Copying after processing would hand the twin the current chunk
                // instead.
                twin.input(c.input) = selfFed.output(c.output);
                for (ModuleHarness* h : {&selfFed, &twin})
                {
                    // The voice count changes under the loop, so a one-voice chunk comes back into a chord.
                    sg::Signal& driven = h->input(c.drivenInput, chunk % 2 == 0 ? 1 : c.drivenChannels);
                    // Every voice row and sample is written, even beyond the active channel count.
                    // Leftover data in unused rows is therefore the same for both harnesses.
                    for (int v = 0; v < sg::maxVoices; ++v)
                        for (int i = 0; i < sg::maxChunk; ++i)
                            driven.samples[v][i] = std::sin(0.1f * static_cast<float>(chunk * 32 + i)) * (3.0f + v);
                    h->processChunk(sg::maxChunk);
                }
                for (size_t o = 0; o < twin.module().outputs.size(); ++o)
                {
                    const sg::Signal& expected = twin.module().outputs[o];
                    const sg::Signal& actual = selfFed.module().outputs[o];
                    ASSERT_EQ(actual.channels, expected.channels) << "chunk " << chunk;
                    for (int v = 0; v < expected.channels; ++v)
                        for (int i = 0; i < sg::maxChunk; ++i)
                            ASSERT_EQ(actual.samples[v][i], expected.samples[v][i])
                                << "chunk " << chunk << ", voice " << v << ", sample " << i;
                }
            }
        }();
    }
}

TEST(Utilities, RecoverOnTheChunkAfterNonFiniteInput)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Every input port of each kind gets NaN, +∞ or −∞ for one chunk, then 1 V for two chunks.
    // Only outputs and lights after the second good chunk are checked, so no non-finite value may
    // linger in module state beyond that.
    for (const char* kind : {"mixer", "vca", "atten", "cvmix", "xfade"})
        for (float value : bad)
        {
            SCOPED_TRACE(std::string(kind) + " fed " + std::to_string(value));
            ModuleHarness h(kind);
            const auto& ports = h.spec().inputs;
            for (const auto& port : ports)
                sgtest::fill(h.input(port.id), value);
            h.processChunk(32);
            for (const auto& port : ports)
                sgtest::fill(h.input(port.id), 1.0f);
            h.processChunk(32);
            h.processChunk(32);
            for (const auto& out : h.module().outputs)
                for (int v = 0; v < out.channels; ++v)
                    for (int i = 0; i < 32; ++i)
                        ASSERT_TRUE(std::isfinite(out.samples[v][i]));
            for (int light = 0; light < h.module().numLights; ++light)
                EXPECT_TRUE(std::isfinite(h.module().light(light)));
        }
}

TEST(Utilities, FactoryPatchOnePlaysThroughMixerAndVca)
{
    sg::Engine engine;
    // Template 1 must contain a mixer and a VCA with a cable into the VCA's first input. The VCA's
    // first output must feed the mixer's first input.
    engine.setPatch(sg::makeTemplate(1));
    const sg::Module* mixer = findKind(engine, "mixer");
    const sg::Module* vca = findKind(engine, "vca");
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(vca, nullptr);
    ASSERT_NE(vca->inputs[0], nullptr);
    EXPECT_EQ(mixer->inputs[0], &vca->outputs[0]);

    // Holding two notes for 9600 samples must open the VCA and light the mixer. The RMS from
    // sample 4800 onwards must exceed 0.01 on both channels.
    const auto held = sgtest::render(engine, 9600, {sgtest::noteOn(57), sgtest::noteOn(64)});
    EXPECT_GT(vca->light(0), 0.1f);
    EXPECT_GT(mixer->light(0), 0.01f);
    EXPECT_GT(sgtest::rms(held.left, 4800), 0.01);
    EXPECT_GT(sgtest::rms(held.right, 4800), 0.01);

    // After 96000 samples of release, the gate level has fallen far enough for both lights to drop
    // below their thresholds. Every rendered sample must be finite.
    const auto released = sgtest::render(engine, 96000, {sgtest::noteOff(57), sgtest::noteOff(64)});
    EXPECT_TRUE(sgtest::allFinite(held.left) && sgtest::allFinite(held.right));
    EXPECT_TRUE(sgtest::allFinite(released.left) && sgtest::allFinite(released.right));
    EXPECT_LT(vca->light(0), 0.05f);
    EXPECT_LT(mixer->light(0), 0.001f);
}

} // namespace
