/*
 * Drives the "delay" (Echo) and "reverb" modules through a ModuleHarness and checks their timing,
 * levels, stereo handling and recovery from bad values against exact sample counts. Where no rate
 * is given, the tables assume 48000 samples per second (0.35 s → 16800). play feeds per-sample
 * sources into "l" and optionally "r". It can be called again on the same harness, so module state
 * carries over between calls, while each call restarts its sources at index 0. makeWetSingleEcho
 * and makeWetReverb set mix and the related parameters so that an impulse's first return can be
 * read from the output alone.
 */
#include "engine/registry.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using sgtest::ModuleHarness;

// A test signal as volts per sample index.
using Source = std::function<float(int sample)>;

// Only sample 0 carries 1 V, and each play call restarts the index, so every call with this source
// sends a fresh impulse at its first sample.
const Source impulse = [](int i) { return i == 0 ? 1.0f : 0.0f; };
const Source silence = [](int) { return 0.0f; };

// A burst of deterministic noise: loud enough to fill a reverb or an echo loop.
Source noiseBurst(int length, float volts)
{
    // Past `length` the burst is silent. Within it each index is hashed on its own, so the same
    // index always gives the same value and a replay reproduces it exactly.
    return [length, volts](int i) {
        if (i >= length)
            return 0.0f;
        uint32_t s = static_cast<uint32_t>(i) * 2654435761u + 12345u;
        s ^= s >> 13;
        s *= 0x5bd1e995u;
        s ^= s >> 15;
        // The low 16 bits divided by 32768, less 1, fall in [-1, 1), so the burst spans ±volts; a
        // negative volts (as the width test uses) flips every sample's sign.
        return volts * (static_cast<float>(s & 0xffffu) / 32768.0f - 1.0f);
    };
}

// Plays sources into "l" (and "r" when given; otherwise "r" stays free) and collects both outputs.
sgtest::Stereo play(ModuleHarness& h, int numSamples, const Source& left, const Source& right = {}, int startSample = 0)
{
    // Taking "l" plugs it; "r" is either plugged to receive the second source or unplugged, and
    // the stereo test shows that a free R repeats L.
    sg::Signal& l = h.input("l");
    sg::Signal* r = nullptr;
    if (right)
        r = &h.input("r");
    else
        h.unplug("r");
    // The lambda fills n samples from position start, on channel 0 only, so each input is a single
    // voice; startSample shifts the source so it can continue past an earlier call instead of
    // restarting at 0.
    auto out = h.runOutputs(numSamples, {"l", "r"}, 0, [&](int start, int n) {
        for (int i = 0; i < n; ++i)
        {
            l.samples[0][i] = left(startSample + start + i);
            if (r != nullptr)
                r->samples[0][i] = right(startSample + start + i);
        }
    });
    return {std::move(out["l"]), std::move(out["r"])};
}

// The first sample whose magnitude exceeds a threshold, or the length when none does.
size_t firstArrival(const std::vector<float>& samples, float threshold = 1e-6f)
{
    // Returns size() for a signal that never exceeds the threshold, so an EXPECT_EQ against a real
    // index fails rather than matching by accident.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > threshold)
            return i;
    return samples.size();
}

// An echo that returns only its first repeat, so the delay can be read off an impulse. (The harness is
// not moved: its context points into it.)
void makeWetSingleEcho(ModuleHarness& h)
{
    // Mix 1 leaves only the delayed path and feedback 0 stops it returning, so an impulse yields
    // exactly one echo whose position is the delay.
    h.setParam("mix", 1.0f);
    h.setParam("feedback", 0.0f);
}

int syncIndex(const std::string& noteValue)
{
    // When noteValue is not among the choices, this returns choices.size(), one past the last
    // valid index.
    const auto& choices = sgtest::byId(sg::findSpec("delay")->paramSpecs, "sync").choices;
    return static_cast<int>(std::find(choices.begin(), choices.end(), noteValue) - choices.begin());
}

} // namespace

// Eleven choices sit at indices 0–10, so the sync maximum of 10 reaches "1/1"; index 0 selects the
// free time knob.
TEST(Echo, OffersItsNoteValuesAndATimeInputBesideTheStereoPair)
{
    const sg::ModuleSpec* spec = sg::findSpec("delay");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->name, "Echo");
    EXPECT_EQ(spec->category, sg::Category::effects);
    const sg::ParamSpec& sync = sgtest::byId(spec->paramSpecs, "sync");
    EXPECT_EQ(sync.choices, (std::vector<std::string>{"Frei", "1/32", "1/16", "1/8T", "1/8", "1/8.", "1/4T", "1/4",
                                                      "1/4.", "1/2", "1/1"}));
    EXPECT_EQ(sync.max, 10.0f);
    EXPECT_EQ(sgtest::idsOf(spec->inputs), (std::vector<std::string>{"l", "r", "time"}));
    EXPECT_EQ(sgtest::byId(spec->inputs, "r").help, "Frei: wie L");
    EXPECT_EQ(sgtest::idsOf(spec->outputs), (std::vector<std::string>{"l", "r"}));
}

TEST(Echo, RepeatsAfterTheFreeTimeOrTheNoteValueAtTheHostTempo)
{
    // Free time is seconds × rate (0.001 s → 48). A note value is its length in beats at the
    // tempo: "1/4" at 120 BPM is 0.5 s → 24000, dotted "1/8." is 0.375 s → 18000, triplet "1/8T"
    // is a third of a beat → 8000, and "1/4" at 90 BPM is 0.667 s → 32000. "1/32" at 10 BPM gives
    // 18000, the same as 20 BPM, so slower tempos are held at 20.
    const struct
    {
        const char* noteValue;
        double beatsPerMinute;
        float timeKnob;
        size_t delaySamples;
    } cases[] = {
        {"Frei", 120.0, 0.35f, 16800}, {"Frei", 120.0, 0.001f, 48},  {"1/4", 120.0, 0.35f, 24000},
        {"1/8.", 120.0, 0.35f, 18000}, {"1/8T", 120.0, 0.35f, 8000}, {"1/32", 120.0, 0.35f, 3000},
        {"1/1", 120.0, 0.35f, 96000},  {"1/4", 90.0, 0.35f, 32000},  {"1/32", 10.0, 0.35f, 18000},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("delay");
        makeWetSingleEcho(h);
        h.setParam("sync", static_cast<float>(syncIndex(c.noteValue)));
        h.setParam("time", c.timeKnob);
        h.context.beatsPerMinute = c.beatsPerMinute;
        // Running 100 samples past the expected echo leaves room for loudestSample to find the
        // echo rather than the run's end.
        const auto out = play(h, static_cast<int>(c.delaySamples) + 100, impulse);
        EXPECT_EQ(sgtest::loudestSample(out.left), c.delaySamples) << c.noteValue << " at " << c.beatsPerMinute;
        EXPECT_EQ(sgtest::loudestSample(out.right), c.delaySamples) << c.noteValue << " at " << c.beatsPerMinute;
        // This is what the echo path gives a 1 V impulse: 5·tanh(0.2) ≈ 0.987 V.
        EXPECT_NEAR(out.left[c.delaySamples], 5.0f * std::tanh(0.2f), 1e-3f) << c.noteValue;
        // Everything before the echo must be exactly zero: at mix 1 no dry signal leaks through,
        // and the echo does not start early.
        EXPECT_EQ(sgtest::peak(out.left, 0, c.delaySamples - 1), 0.0f) << "nothing before the echo, " << c.noteValue;
    }
}

TEST(Echo, TimeInputDoublesPerFiveVoltsWithinOneMillisecondToFourSeconds)
{
    // Each 5 V doubles the knob time: 0.1 s is 4800 samples, +5 V gives 9600 and −5 V gives 2400.
    // 3 s at +5 V would be 6 s but stops at 4 s (192000). 0.01 s at −50 V would be about 10 µs and
    // rises to 1 ms (48).
    const struct
    {
        float timeKnob;
        float cv;
        size_t delaySamples;
    } cases[] = {
        {0.1f, 0.0f, 4800}, {0.1f, 5.0f, 9600}, {0.1f, -5.0f, 2400}, {3.0f, 5.0f, 192000}, {0.01f, -50.0f, 48},
    };
    for (const auto& c : cases)
    {
        ModuleHarness h("delay");
        makeWetSingleEcho(h);
        h.setParam("time", c.timeKnob);
        sgtest::fill(h.input("time"), c.cv);
        const auto out = play(h, static_cast<int>(c.delaySamples) + 100, impulse);
        EXPECT_EQ(sgtest::loudestSample(out.left), c.delaySamples) << c.timeKnob << " s with " << c.cv << " V";
    }
}

TEST(Echo, LongEchoesKeepTheirSubSampleTimingAt192kHz)
{
    const float rate = 192000.0f;
    ModuleHarness h("delay", rate);
    makeWetSingleEcho(h);
    const float seconds = 3.6458359f;
    h.setParam("time", seconds);
    const double delay = static_cast<double>(seconds) * rate;
    const auto whole = static_cast<size_t>(delay);
    const double fraction = delay - static_cast<double>(whole);
    // At 192 kHz this time is about 700000 samples, and these bounds make sure it falls well
    // between two samples so the split can be measured.
    ASSERT_GT(fraction, 0.2);
    ASSERT_LT(fraction, 0.8);

    const auto out = play(h, static_cast<int>(whole) + 8, impulse);
    const double echo = 5.0 * std::tanh(0.2);
    // Linear interpolation splits the echo between neighbours, weighting the whole sample by 1 −
    // fraction and the next by fraction. Near 700000 a float position resolves only 1/16 sample,
    // which is too coarse for a 2e-3 tolerance.
    EXPECT_NEAR(out.left[whole], echo * (1.0 - fraction), 2e-3);
    EXPECT_NEAR(out.left[whole + 1], echo * fraction, 2e-3);
}

TEST(Echo, TimeChangesGlideAndThenSettleExactlyOnTheNewTime)
{
    ModuleHarness h("delay");
    makeWetSingleEcho(h);
    h.setParam("time", 0.01f);
    // Silence lets the 480-sample time (0.01 s) settle before it changes.
    play(h, 1000, silence);
    h.setParam("time", 0.02f);
    // The impulse plays from the start of this call. An echo landing between 500 and 900, short of
    // the new 960, shows the time moving gradually rather than stepping.
    const size_t arrival = sgtest::loudestSample(play(h, 1200, impulse).left);
    EXPECT_GT(arrival, 500u);
    EXPECT_LT(arrival, 900u) << "from 480 towards 960 samples, the new time glides in rather than jumping";

    // A long time lands on the exact sample, not a few samples short of it.
    ModuleHarness longer("delay");
    makeWetSingleEcho(longer);
    longer.setParam("time", 2.9f);
    play(longer, 1000, silence);
    longer.setParam("time", 3.0f);
    // 40000 silent samples let the change from 139200 to 144000 samples finish before the impulse.
    play(longer, 40000, silence);
    const auto settled = play(longer, 144100, impulse);
    // 3 s × 48000 is exactly 144000, and the peak must land on that sample, not one just short of
    // it.
    EXPECT_EQ(sgtest::loudestSample(settled.left), 144000u);
    EXPECT_NEAR(settled.left[144000], 5.0f * std::tanh(0.2f), 1e-3f);
}

TEST(Echo, RepeatsFadeByTheFeedbackAndLaterOnesDarkenByTheTone)
{
    ModuleHarness h("delay");
    makeWetSingleEcho(h);
    h.setParam("time", 0.05f); // 2400 samples
    h.setParam("feedback", 0.5f);
    h.setParam("tone", 18000.0f);
    const auto quiet = [](int i) { return i == 0 ? 0.1f : 0.0f; }; // small enough for the saturator to stay linear
    // Four repeats plus 1200 samples leave room for each window from 2400k − 10 to 2400k + 1000.
    const auto out = play(h, 4 * 2400 + 1200, quiet);
    for (int k = 1; k <= 3; ++k)
    {
        // Each window's mean around repeat k is compared with the next one's, and with feedback
        // 0.5 the ratio must be one half within 1 %.
        const double repeat = sgtest::mean(out.left, 2400u * k - 10, 2400u * k + 1000);
        const double next = sgtest::mean(out.left, 2400u * (k + 1) - 10, 2400u * (k + 1) + 1000);
        EXPECT_NEAR(next / repeat, 0.5, 0.01) << "repeat " << k;
    }

    ModuleHarness dark("delay");
    makeWetSingleEcho(dark);
    dark.setParam("time", 0.05f);
    dark.setParam("feedback", 0.5f);
    // At a 300 Hz tone the first echo still arrives untouched, so only passes back through the
    // loop are darkened.
    dark.setParam("tone", 300.0f);
    const auto darkOut = play(dark, 2 * 2400 + 1200, quiet);
    // A 0.1 V impulse comes back as 5·tanh(0.02) ≈ 0.0999 V, nearly linear.
    EXPECT_NEAR(darkOut.left[2400], 5.0f * std::tanh(0.02f), 1e-4f) << "the first echo is not filtered";
    // The window from 4700 to 6000 covers the second repeat at 4800.
    EXPECT_LT(sgtest::peak(darkOut.left, 4700, 6000), 0.005f) << "the second one is (unfiltered: 0.05 V)";
}

TEST(Echo, FullFeedbackStaysBoundedInBothModes)
{
    for (const float pingPong : {0.0f, 1.0f})
    {
        ModuleHarness h("delay");
        // Feedback 1.05 puts the loop gain above one, and a 20 V noise burst overdrives it from
        // the start.
        h.setParam("feedback", 1.05f);
        h.setParam("mix", 1.0f);
        h.setParam("time", 0.01f);
        h.setParam("tone", 18000.0f);
        h.setParam("pingpong", pingPong);
        const auto out = play(h, 48000 * 3, noiseBurst(4800, 20.0f));
        EXPECT_TRUE(sgtest::allFinite(out.left) && sgtest::allFinite(out.right));
        // The left output stays within 5 V, the limit of 5·tanh; the right is allowed up to 5.25
        // V.
        EXPECT_LE(sgtest::peak(out.left), 5.0f) << "ping-pong " << pingPong;
        EXPECT_LE(sgtest::peak(out.right), 5.25f) << "ping-pong " << pingPong;
        // The rms is taken from 2 s on, long after the 0.1 s burst has ended, so it measures the
        // loop sustaining by itself.
        EXPECT_GT(sgtest::rms(out.left, 48000 * 2), 0.1) << "the loop sustains rather than dying";
    }
}

TEST(Echo, PingPongStartsLeftAndAlternatesSides)
{
    ModuleHarness h("delay");
    makeWetSingleEcho(h);
    h.setParam("time", 0.05f);
    h.setParam("feedback", 0.5f);
    h.setParam("tone", 18000.0f);
    h.setParam("pingpong", 1.0f);
    const auto out = play(h, 4 * 2400 + 1200, impulse);
    // Repeat k arrives at 2400k samples. Odd repeats must sound on the left and even ones on the
    // right, and the other side must be exactly zero, so each repeat goes to one side only.
    for (int k = 1; k <= 4; ++k)
    {
        const auto begin = static_cast<size_t>(2400 * k - 10);
        const size_t end = begin + 1000;
        const std::vector<float>& loud = k % 2 == 1 ? out.left : out.right;
        const std::vector<float>& silent = k % 2 == 1 ? out.right : out.left;
        EXPECT_GT(sgtest::peak(loud, begin, end), 0.01f) << "repeat " << k;
        EXPECT_EQ(sgtest::peak(silent, begin, end), 0.0f) << "repeat " << k;
    }
}

TEST(StereoEffects, SumVoicesAndLetAFreeRightInputFollowTheLeft)
{
    // Each effect against a twin of itself fed the sums it should hear, one channel on each side: at mix 0
    // the echo passes them unchanged, the reverb less the offset it takes out at its input.
    for (const char* kind : {"delay", "reverb"})
    {
        // The twin is fed the plain sums as single voices, so equal outputs show how h combines
        // its voices.
        ModuleHarness h(kind);
        ModuleHarness twin(kind);
        h.setParam("mix", 0.0f);
        twin.setParam("mix", 0.0f);
        // Runs one 32-sample chunk on both harnesses, then compares one sample of each output,
        // which must stay single-voiced however many voices come in.
        const auto expectSame = [&](int sample, const char* what) {
            h.processChunk(32);
            twin.processChunk(32);
            for (const char* side : {"l", "r"})
            {
                EXPECT_EQ(h.output(side).channels, 1) << kind;
                EXPECT_EQ(h.output(side).samples[0][sample], twin.output(side).samples[0][sample])
                    << kind << " " << side << ": " << what;
            }
        };

        // Three voices of 5, 5 and −2 V sum to 8 V. The twin gets 8 V on both sides, because h's R
        // is free and follows L.
        sg::Signal& left = h.input("l", 3);
        for (int i = 0; i < sg::maxChunk; ++i)
        {
            left.samples[0][i] = 5.0f;
            left.samples[1][i] = 5.0f;
            left.samples[2][i] = -2.0f;
        }
        sgtest::fill(twin.input("l"), 8.0f);
        sgtest::fill(twin.input("r"), 8.0f);
        expectSame(31, "three voices are added, not averaged, and a free R plays L");

        // Two voices of 1.5 V on R sum to 3 V.
        sgtest::fill(h.input("r", 2), 1.5f, 2);
        sgtest::fill(twin.input("r"), 3.0f);
        expectSame(5, "two voices on R");

        // With L unplugged its sum is 0 V, and R, still patched, keeps its 3 V.
        h.unplug("l");
        sgtest::fill(twin.input("l"), 0.0f);
        expectSame(5, "a free L is silence even with R patched");
    }
}

TEST(StereoEffects, RecoverFromNonFiniteInputsAndParameters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Fault
    {
        const char* what;
        const char* param; // null: the fault is on the inputs
        float value;
    };
    const Fault faults[] = {
        {"NaN input", nullptr, nan},
        {"infinite input", nullptr, inf},
        {"NaN mix", "mix", nan},
        {"infinite mix", "mix", inf},
    };
    const Fault echoFaults[] = {
        {"NaN feedback", "feedback", nan}, {"NaN tone", "tone", nan},   {"NaN time", "time", nan},
        {"NaN sync", "sync", nan},         {"huge sync", "sync", 1e9f}, {"NaN ping-pong", "pingpong", nan},
    };
    const Fault reverbFaults[] = {
        {"NaN size", "size", nan},         {"NaN damping", "damp", nan},           {"infinite width", "width", inf},
        {"NaN predelay", "predelay", nan}, {"infinite predelay", "predelay", inf},
    };

    // Applies the fault for 4800 samples (0.1 s) and then restores the parameter's prior value.
    // Five seconds of clean noise must then be finite and still audible between 0.1 s and 2 s.
    const auto check = [](const char* kind, const Fault& fault) {
        ModuleHarness h(kind);
        const float normal = fault.param != nullptr ? h.param(fault.param) : 0.0f;
        if (fault.param != nullptr)
            h.setParam(fault.param, fault.value);
        // For input faults every seventh sample carries the bad value and the rest 1 V. Parameter
        // faults use a 3 V noise burst instead, so there is signal passing through while the
        // parameter is bad.
        const Source faulty = [&fault](int i) { return fault.param == nullptr && i % 7 == 0 ? fault.value : 1.0f; };
        play(h, 4800, fault.param == nullptr ? faulty : noiseBurst(4800, 3.0f));
        if (fault.param != nullptr)
            h.setParam(fault.param, normal);

        // Five seconds: every repeat and tail that the faulty stretch could have left behind.
        const auto after = play(h, 48000 * 5, noiseBurst(4800, 3.0f));
        EXPECT_TRUE(sgtest::allFinite(after.left) && sgtest::allFinite(after.right)) << kind << ", " << fault.what;
        EXPECT_GT(sgtest::rms(after.left, 4800, 96000), 0.01) << kind << " still sounds after " << fault.what;
    };
    for (const Fault& f : faults)
    {
        check("delay", f);
        check("reverb", f);
    }
    for (const Fault& f : echoFaults)
        check("delay", f);
    for (const Fault& f : reverbFaults)
        check("reverb", f);

    ModuleHarness h("delay");
    makeWetSingleEcho(h);
    // "1/32" at a NaN tempo must land on 18000, which is 60/20/8 = 0.375 s at 20 BPM.
    h.context.beatsPerMinute = std::numeric_limits<double>::quiet_NaN();
    h.setParam("sync", static_cast<float>(syncIndex("1/32")));
    EXPECT_EQ(sgtest::loudestSample(play(h, 18100, impulse).left), 18000u) << "an unreadable tempo counts as 20 BPM";

    ModuleHarness cv("delay");
    makeWetSingleEcho(cv);
    cv.setParam("time", 0.1f);
    sg::Signal& timeInput = cv.input("time");
    // A NaN time input for 0.1 s, then 0 V: the next echo must still be the knob's 0.1 s, 4800
    // samples.
    sgtest::fill(timeInput, nan);
    play(cv, 4800, silence);
    sgtest::fill(timeInput, 0.0f);
    EXPECT_EQ(sgtest::loudestSample(play(cv, 4900, impulse).left), 4800u) << "a NaN time input leaves the time intact";

    // A sample rate that is not a number makes every delay time NaN: the echo must not turn that into a
    // position in its line, and keeps its time once the rate is back.
    ModuleHarness rate("delay");
    makeWetSingleEcho(rate);
    rate.setParam("time", 0.1f);
    rate.context.sampleRate = nan;
    play(rate, 4800, noiseBurst(4800, 3.0f));
    rate.context.sampleRate = 48000.0f;
    // Five silent seconds let the delay settle after the rate is restored and before the impulse.
    play(rate, 48000 * 5, silence);
    EXPECT_EQ(sgtest::loudestSample(play(rate, 4900, impulse).left), 4800u) << "the time after a NaN sample rate";
}

namespace
{

// A reverb that lets only its tank through, with no predelay: an impulse shows each comb's first return.
void makeWetReverb(ModuleHarness& h)
{
    // Mix 1 removes the dry path and predelay 0 feeds the tank at once, so the first nonzero
    // output sample is the shortest comb's return.
    h.setParam("mix", 1.0f);
    h.setParam("predelay", 0.0f);
}

} // namespace

TEST(Reverb, FirstReflectionsArriveAtTheCombLengths)
{
    // The 48 kHz and 96 kHz lengths are the 44.1 kHz ones scaled by rate/44100 and truncated (1116
    // × 48000 / 44100 ≈ 1214.7 → 1214). At 44.1 kHz each right comb is 23 samples longer than the
    // matching left one.
    const struct
    {
        float sampleRate;
        size_t left[3];
        size_t right[3];
    } cases[] = {
        {44100.0f, {1116, 1188, 1277}, {1139, 1211, 1300}},
        {48000.0f, {1214, 1293, 1389}, {1239, 1318, 1414}},
        {96000.0f, {2429, 2586, 2779}, {2479, 2636, 2829}},
    };
    // 1 V on "l" alone enters twice (R follows L), scaled into the tank by 0.006 and out of it by 15. The
    // input's offset blocking lets the impulse through whole, then a faint undershoot that the later
    // reflections carry from the earlier combs.
    const float reflection = 2.0f * 0.006f * 15.0f;
    for (const auto& c : cases)
    {
        ModuleHarness h("reverb", c.sampleRate);
        makeWetReverb(h);
        const auto out = play(h, 3000, impulse);
        EXPECT_EQ(firstArrival(out.left), c.left[0]) << c.sampleRate;
        EXPECT_EQ(firstArrival(out.right), c.right[0]) << c.sampleRate;
        for (int k = 0; k < 3; ++k)
        {
            // Each comb's first return must be 2 × 0.006 × 15 = 0.18 V.
            EXPECT_NEAR(out.left[c.left[k]], reflection, 1e-3f) << c.sampleRate << " left comb " << k;
            EXPECT_NEAR(out.right[c.right[k]], reflection, 1e-3f) << c.sampleRate << " right comb " << k;
        }
    }
}

TEST(Reverb, PredelayHoldsBackTheTank)
{
    // Predelay pushes back the 1214-sample first return: 0.02 s adds 959 samples, 0.2 s adds 9599,
    // and 0.00001 s, under half a sample, adds none.
    const struct
    {
        float seconds;
        size_t firstReflection;
    } cases[] = {{0.0f, 1214}, {0.00001f, 1214}, {0.02f, 1214 + 959}, {0.2f, 1214 + 9599}};
    for (const auto& c : cases)
    {
        ModuleHarness h("reverb", 48000.0f);
        makeWetReverb(h);
        h.setParam("predelay", c.seconds);
        // The run lasts 10 samples past the expected return, so the return falls inside it.
        const auto out = play(h, static_cast<int>(c.firstReflection) + 10, impulse);
        EXPECT_EQ(firstArrival(out.left), c.firstReflection) << c.seconds << " s";
    }
}

TEST(Reverb, TailDecaysAndLastsLongerInABiggerRoom)
{
    const int rate = 48000;
    double tailAtOneSecond[2] = {};
    for (const int big : {0, 1})
    {
        ModuleHarness h("reverb", static_cast<float>(rate));
        makeWetReverb(h);
        // damp 0 keeps damping from shortening either tail, so only size differs between the two
        // runs.
        h.setParam("size", big != 0 ? 1.0f : 0.0f);
        h.setParam("damp", 0.0f);
        // A 0.2 s burst of 5 V noise, followed by silence up to 4 s.
        const auto out = play(h, rate * 4, noiseBurst(rate / 5, 5.0f));
        ASSERT_TRUE(sgtest::allFinite(out.left) && sgtest::allFinite(out.right));
        // The half-second windows starting at 1, 2 and 3 s must each be quieter than the one
        // before, beginning from the window at 0.5–1 s.
        double previous = sgtest::rms(out.left, rate / 2, rate);
        for (int second = 1; second < 4; ++second)
        {
            const auto begin = static_cast<size_t>(rate * second);
            const double now = sgtest::rms(out.left, begin, begin + rate / 2);
            EXPECT_LT(now, previous) << "size " << big << " at " << second << " s";
            previous = now;
        }
        tailAtOneSecond[big] = sgtest::rms(out.left, rate, rate + rate / 2);
    }
    // Between 1 s and 1.5 s, the size-1 tail must be more than ten times as loud as the size-0
    // tail.
    EXPECT_GT(tailAtOneSecond[1], 10.0 * tailAtOneSecond[0]);
}

TEST(Reverb, WidthZeroIsMonoAndFullWidthKeepsTheSidesApart)
{
    for (const float width : {0.0f, 1.0f})
    {
        ModuleHarness h("reverb", 48000.0f);
        makeWetReverb(h);
        h.setParam("width", width);
        // The two sides get different bursts (5 V for 2400 samples on the left, −3 V for 4800 on
        // the right), so the outputs have a stereo difference that width can keep or remove.
        const auto out = play(h, 9600, noiseBurst(2400, 5.0f), noiseBurst(4800, -3.0f));
        double difference = 0.0;
        for (size_t i = 0; i < out.left.size(); ++i)
            difference = std::max(difference, static_cast<double>(std::abs(out.left[i] - out.right[i])));
        // At width 0 the sides must match exactly at every sample; at full width they must differ
        // by more than 0.1 V somewhere.
        if (width == 0.0f)
            EXPECT_EQ(difference, 0.0);
        else
            EXPECT_GT(difference, 0.1);
    }
}
