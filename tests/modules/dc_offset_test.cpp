// No sound source or effect leaves a steady offset in the output: the plucked string's and the reverb's
// blocking of it, the shared high-pass that does it, and the factory patches played as a musician would.

#include "dsp/dc_blocker.h"
#include "dsp/lanes.h"
#include "engine/engine.h"
#include "engine/templates.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

using sgtest::ModuleHarness;

namespace
{

constexpr int rate = 48000;
constexpr size_t halfSecond = rate / 2;

// The largest mean, in magnitude, of any half second of a signal (windows one chunk apart).
double largestHalfSecondMean(const std::vector<float>& x)
{
    std::vector<double> running(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        running[i + 1] = running[i] + x[i];
    double largest = 0.0;
    for (size_t i = 0; i + halfSecond <= x.size(); i += 32)
        largest = std::max(largest, std::abs(running[i + halfSecond] - running[i]) / halfSecond);
    return largest;
}

// Gain of the high-pass for a sine at `hz`, measured after it has settled.
double dcBlockerGain(float sampleRate, double hz)
{
    const float pole = sg::dsp::dcBlockerPole(sampleRate);
    sg::dsp::DcBlocker<float> filter;
    const auto settle = static_cast<size_t>(sampleRate);
    std::vector<float> in(settle * 3);
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        in[i] = sgtest::sine(hz, static_cast<double>(i), sampleRate);
        out[i] = filter.process(in[i], pole);
    }
    return sgtest::decibels(sgtest::rms(out, settle) / sgtest::rms(in, settle));
}

// One musician's try of a patch: a held chord, a melody over two octaves at changing velocities, fast
// repeated notes, a pedalled chord of nine notes on eight voices (the ninth steals one), bend and wheel
// swept while a note is held, then silence. Sample positions at 48 kHz.
std::vector<sg::MidiEvent> playingScript()
{
    std::vector<sg::MidiEvent> events;
    const auto at = [&events](double seconds, sg::MidiEvent e) {
        e.sampleOffset = static_cast<int>(seconds * rate);
        events.push_back(e);
    };
    using sgtest::controller;
    using sgtest::noteOff;
    using sgtest::noteOn;

    for (const int note : {57, 60, 64, 67})
    {
        at(0.0, noteOn(note, 100));
        at(2.0, noteOff(note));
    }

    const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    double t = 2.5;
    for (int step = 0; step < 29; ++step, t += 0.16)
    {
        const int degree = step <= 14 ? step : 28 - step;
        const int note = 48 + 12 * (degree / 7) + scale[degree % 7];
        at(t, noteOn(note, 20 + (step * 37) % 108));
        at(t + 0.12, noteOff(note));
    }

    t = 7.5;
    for (int k = 0; k < 24; ++k, t += 0.07)
    {
        const int note = k < 12 ? 72 : 96;
        at(t, noteOn(note, k % 2 == 0 ? 127 : 60));
        at(t + 0.04, noteOff(note));
    }

    t = 9.5;
    at(t, controller(64, 127));
    int k = 0;
    for (const int note : {36, 43, 48, 55, 60, 64, 67, 72, 79})
    {
        at(t + 0.05 * k, noteOn(note, 70 + 6 * k));
        at(t + 0.05 * k + 0.1, noteOff(note));
        ++k;
    }
    at(t + 2.5, controller(64, 0));

    t = 12.5;
    at(t, noteOn(55, 100));
    for (int s = 0; s <= 100; ++s)
    {
        const double phase = s / 100.0;
        const int bend = 8192 + static_cast<int>(8191.0 * std::sin(2.0 * std::numbers::pi * phase));
        at(t + 2.0 * phase, {0, 0xE0, static_cast<uint8_t>(bend & 127), static_cast<uint8_t>(bend >> 7)});
        at(t + 2.0 * phase, controller(1, static_cast<int>(127.0 * std::sin(std::numbers::pi * phase))));
    }
    at(t + 2.5, noteOff(55));

    std::stable_sort(events.begin(), events.end(),
                     [](const sg::MidiEvent& a, const sg::MidiEvent& b) { return a.sampleOffset < b.sampleOffset; });
    return events;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The high-pass

TEST(DcBlocker, TakesOutTheOffsetAndLeavesWhatIsHeard)
{
    const struct
    {
        double hz;
        double lowDb, highDb;
    } cases[] = {
        {10.0, -3.1, -2.9}, {20.0, -1.0, -0.9}, {40.0, -0.3, -0.2}, {1000.0, -0.01, 0.01}, {15000.0, -0.01, 0.01}};
    for (const float sampleRate : {44100.0f, 48000.0f, 96000.0f})
        for (const auto& c : cases)
        {
            const double db = dcBlockerGain(sampleRate, c.hz);
            EXPECT_GT(db, c.lowDb) << c.hz << " Hz at " << sampleRate;
            EXPECT_LT(db, c.highDb) << c.hz << " Hz at " << sampleRate;
        }

    // A step of 5 V: through whole at first, gone 0.2 s later.
    const float pole = sg::dsp::dcBlockerPole(48000.0f);
    sg::dsp::DcBlocker<float> filter;
    EXPECT_EQ(filter.process(5.0f, pole), 5.0f);
    float y = 0.0f;
    for (int i = 1; i < rate / 5; ++i)
        y = filter.process(5.0f, pole);
    EXPECT_LT(std::abs(y), 5.0f * 1e-5f);
}

// The string runs four voices side by side through the filter, the reverb a chunk at a time; both must
// give what the filter gives one sample at a time.
TEST(DcBlocker, LanesAndRunsFilterLikeOneSampleAtATime)
{
    const float pole = sg::dsp::dcBlockerPole(48000.0f);
    const auto input = [](int lane, int i) {
        return static_cast<float>(lane + 1) + std::sin(0.01f * static_cast<float>(i * (lane + 1))) +
               (i % 97 == 0 ? 3.0f : 0.0f);
    };

    sg::dsp::DcBlocker<sg::dsp::Quad> lanes;
    sg::dsp::DcBlocker<float> single[4];
    for (int i = 0; i < 2000; ++i)
    {
        sg::dsp::Quad x;
        for (int lane = 0; lane < 4; ++lane)
            x[lane] = input(lane, i);
        const sg::dsp::Quad y = lanes.process(x, pole);
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(y[lane], single[lane].process(x[lane], pole)) << "lane " << lane << ", sample " << i;
    }

    // Runs: within rounding of the filter, and the same to the bit however the signal is cut.
    std::vector<float> firstCut;
    for (const int chunk : {32, 20, 7, 1})
    {
        sg::dsp::DcBlockerRun runs;
        sg::dsp::DcBlocker<float> samples;
        std::vector<float> all;
        for (int start = 0; start < 2000; start += chunk)
        {
            float run[sg::maxChunk];
            for (int i = 0; i < chunk; ++i)
                run[i] = input(0, start + i);
            runs.process(run, chunk, pole);
            for (int i = 0; i < chunk; ++i)
                ASSERT_NEAR(run[i], samples.process(input(0, start + i), pole), 1e-5f)
                    << "chunks of " << chunk << ", sample " << start + i;
            all.insert(all.end(), run, run + chunk);
        }
        all.resize(2000);
        if (firstCut.empty())
            firstCut = all;
        EXPECT_EQ(all, firstCut) << "chunks of " << chunk;
    }
}

// Both forms, a chunk of 32 samples at a time, settled after each chunk as the kinds do.
template <typename Blocker>
void checkSettlesAndRecovers(const char* form)
{
    const float pole = sg::dsp::dcBlockerPole(48000.0f);
    const auto runChunk = [pole](Blocker& blocker, float value) {
        float chunk[32];
        std::fill(std::begin(chunk), std::end(chunk), value);
        if constexpr (std::is_same_v<Blocker, sg::dsp::DcBlockerRun>)
            blocker.process(chunk, 32, pole);
        else
            for (float& x : chunk)
                x = blocker.process(x, pole);
        blocker.settle();
        return std::vector<float>(std::begin(chunk), std::end(chunk));
    };

    // Silence after an offset: exact zeros within a second, never a subnormal number on the way.
    Blocker blocker;
    runChunk(blocker, 3.0f);
    int silentChunks = 0;
    for (int chunk = 0; chunk < rate / 32; ++chunk)
    {
        const auto out = runChunk(blocker, 0.0f);
        for (const float y : out)
            ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << form << ", chunk " << chunk;
        silentChunks = sgtest::peak(out) == 0.0f ? silentChunks + 1 : 0;
    }
    EXPECT_GT(silentChunks, 100) << form;

    for (const float fault : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Blocker faulty;
        runChunk(faulty, 1.0f);
        runChunk(faulty, fault);
        EXPECT_EQ(runChunk(faulty, 2.0f)[0], 2.0f) << form << ", " << fault << ": the next chunk starts afresh";
    }
}

TEST(DcBlocker, SettlesToExactZeroAndRecoversFromNonFiniteInput)
{
    checkSettlesAndRecovers<sg::dsp::DcBlocker<float>>("sample by sample");
    checkSettlesAndRecovers<sg::dsp::DcBlockerRun>("runs");
}

// ---------------------------------------------------------------------------------------------------------
// The plucked string and the reverb

TEST(PluckedString, LeavesNoOffsetWhateverTheNoteAndPluck)
{
    // Short periods hold the least noise per burst, so high notes carry the largest offsets.
    for (const int note : {28, 40, 64, 88, 100, 108})
        for (const float pluck : {0.0f, 0.5f, 1.0f})
        {
            ModuleHarness h("string");
            h.setParam("pluck", pluck);
            h.setNotePitch(0, static_cast<float>(note - 60) / 12.0f);
            h.setNoteGate(0, true);
            const auto out = h.run(rate * 2, "out");
            ASSERT_GT(sgtest::peak(out), 0.2f);
            EXPECT_LT(sgtest::decibels(largestHalfSecondMean(out) / 5.0), -50.0)
                << "note " << note << ", pluck " << pluck;
        }
}

TEST(Reverb, SettlesToNoOffsetFromASteadyInput)
{
    // Without the blocking, 2 V held at the input came out as volts of offset: the tank gains seventeen
    // times at 0 Hz and more in a bigger room. The step itself still rings the room for a while; after
    // twelve seconds even the biggest room is nearly still.
    for (const float mix : {0.3f, 1.0f})
        for (const float size : {0.0f, 0.7f, 1.0f})
        {
            ModuleHarness h("reverb");
            h.setParam("mix", mix);
            h.setParam("size", size);
            sgtest::fill(h.input("l"), 2.0f);
            const auto out = h.run(rate * 12, "r");
            const std::vector<float> last(out.end() - halfSecond, out.end());
            EXPECT_LT(largestHalfSecondMean(last), 0.002) << "mix " << mix << ", size " << size;
            if (size < 1.0f)
            {
                EXPECT_LT(sgtest::peak(last), 1e-6f) << "mix " << mix << ", size " << size;
            }
        }
}

// ---------------------------------------------------------------------------------------------------------
// In the factory patches

TEST(FactoryPatches, LeaveNoOffsetInTheOutputWhenPlayed)
{
    const auto script = playingScript();
    for (int index = 1; index <= 5; ++index)
    {
        SCOPED_TRACE(sg::templateNames()[static_cast<size_t>(index)]);
        sg::Engine engine;
        engine.prepare(static_cast<float>(rate));
        engine.setPatch(sg::makeTemplate(index));
        const auto out = sgtest::render(engine, rate * 18, script, 512, {.beatsPerMinute = 120.0});
        ASSERT_GT(sgtest::rms(out.left), 0.01);
        EXPECT_LT(sgtest::decibels(largestHalfSecondMean(out.left)), -40.0);
        EXPECT_LT(sgtest::decibels(largestHalfSecondMean(out.right)), -40.0);
    }
}
