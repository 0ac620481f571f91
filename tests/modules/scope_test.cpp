#include "modules/scope.h"
#include "support/harness.h"
#include "support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{

using sgtest::ModuleHarness;

// Drives a scope sample by sample from functions of the absolute sample index; input "b" carries that
// index unless told otherwise, so a frame shows which samples it was taken from.
struct ScopeRig
{
    explicit ScopeRig(float time, bool trigger, float sampleRate = 48000.0f) : scope("scope", sampleRate)
    {
        scope.setParam("time", time);
        scope.setParam("trigger", trigger ? 1.0f : 0.0f);
    }

    sg::Scope& module() { return dynamic_cast<sg::Scope&>(scope.module()); }

    void render(int numSamples)
    {
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min(sg::maxChunk, numSamples - done);
            for (int i = 0; i < n; ++i)
            {
                a.samples[0][i] = inputA(now + i);
                b.samples[0][i] = static_cast<float>(now + i);
            }
            scope.processChunk(n);
            now += n;
            done += n;
        }
    }

    // Renders until the next frame is published and returns it; fails after `limit` samples.
    sg::Scope::Frame nextFrame(int limit = 200000)
    {
        const int32_t seen = module().frameCounter.load();
        for (int waited = 0; waited < limit && module().frameCounter.load() == seen; ++waited)
            render(1);
        EXPECT_EQ(module().frameCounter.load(), seen + 1);
        return module().readFrame();
    }

    ModuleHarness scope;
    sg::Signal& a = scope.input("a");
    sg::Signal& b = scope.input("b");
    std::function<float(int)> inputA = [](int) { return 0.0f; };
    int now = 0;
};

TEST(Scope, FreeRunningFramesFollowEachOtherWithoutAGap)
{
    ScopeRig rig(0.005f, false); // 240 samples at 48 kHz: shorter than 256 points, so one point per sample
    rig.render(255);
    EXPECT_EQ(rig.module().frameCounter.load(), 0);
    for (int frame = 0; frame < 3; ++frame)
    {
        const sg::Scope::Frame f = rig.nextFrame();
        EXPECT_EQ(rig.now, 256 * (frame + 1)) << "published on the frame's last sample";
        for (int k = 0; k < sg::Scope::framePoints; ++k)
            ASSERT_EQ(f.b[k], static_cast<float>(256 * frame + k)) << "frame " << frame << ", point " << k;
        EXPECT_EQ(f.counter, frame + 1);
        EXPECT_TRUE(f.patchedA);
        EXPECT_TRUE(f.patchedB);
    }
}

TEST(Scope, FrameSpansTheTimeKnob)
{
    struct Case
    {
        float time;
        float sampleRate;
        double spacing;
    };
    const Case cases[] = {
        {0.005f, 48000.0f, 1.0},
        {0.03f, 48000.0f, 5.625},
        {0.03f, 44100.0f, 5.16796875},
        {2.0f, 48000.0f, 375.0},
        // A time that is not a number falls back on the knob's default, one beyond its range stops at its
        // end, instead of a frame that never ends.
        {std::numeric_limits<float>::quiet_NaN(), 48000.0f, 5.625},
        {std::numeric_limits<float>::infinity(), 48000.0f, 375.0},
        {-1.0f, 48000.0f, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.time) + " s at " + std::to_string(c.sampleRate) + " Hz");
        ScopeRig rig(c.time, false, c.sampleRate);
        const sg::Scope::Frame f = rig.nextFrame(400000);
        EXPECT_EQ(f.b[0], 0.0f) << "the first point is the sample that started the frame";
        for (int k = 1; k < sg::Scope::framePoints; ++k)
            ASSERT_NEAR(f.b[k], k * c.spacing, 1.0) << k;
        EXPECT_EQ(static_cast<float>(rig.now - 1), f.b[255]);
    }
}

TEST(Scope, TriggerStartsEachFrameAtARisingZeroCrossing)
{
    ScopeRig rig(0.005f, true);
    const auto wave = [](int t) { return 2.0f * std::sin(0.0371f * static_cast<float>(t) + 1.0f); };
    rig.inputA = [&wave](int t) { return t < 70 ? std::numeric_limits<float>::quiet_NaN() : wave(t); };
    int previousEnd = -1;
    for (int frame = 0; frame < 4; ++frame)
    {
        const sg::Scope::Frame f = rig.nextFrame();
        const int start = static_cast<int>(f.b[0]);
        EXPECT_GE(wave(start), 0.0f);
        EXPECT_LT(wave(start - 1), 0.0f);
        EXPECT_EQ(f.a[0], wave(start));
        // No earlier crossing was skipped while waiting.
        for (int t = std::max(previousEnd + 2, 71); t < start; ++t)
            ASSERT_FALSE(wave(t) >= 0.0f && wave(t - 1) < 0.0f) << t;
        previousEnd = static_cast<int>(f.b[255]);
    }
}

TEST(Scope, WithoutACrossingAFrameStartsAfterTheTimeOut)
{
    struct Case
    {
        float time;
        int timeout;
    };
    // One frame's length plus 4800 samples.
    const Case cases[] = {{0.005f, 256 + 4800}, {0.03f, 1440 + 4800}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.time) + " s");
        ScopeRig rig(c.time, true);
        rig.inputA = [](int) { return 3.0f; };
        const sg::Scope::Frame first = rig.nextFrame();
        EXPECT_EQ(first.b[0], static_cast<float>(c.timeout));
        EXPECT_EQ(first.a[100], 3.0f);
        const sg::Scope::Frame second = rig.nextFrame();
        EXPECT_EQ(second.b[0], first.b[255] + 1.0f + static_cast<float>(c.timeout));
    }
}

TEST(Scope, FreeChannelOneShowsFlatWhileChannelTwoIsStillCaptured)
{
    ScopeRig rig(0.005f, true);
    rig.scope.unplug("a");
    const sg::Scope::Frame f = rig.nextFrame();
    EXPECT_FALSE(f.patchedA);
    EXPECT_TRUE(f.patchedB);
    EXPECT_EQ(f.b[0], 5056.0f);
    EXPECT_EQ(f.b[255], 5056.0f + 255.0f);
    for (float point : f.a)
        ASSERT_EQ(point, 0.0f);
}

TEST(Scope, DisplayThreadNeverSeesATornFrame)
{
    // Free-running frames of consecutive samples of a ramp: any mix of two frames breaks the ramp.
    ScopeRig rig(0.005f, false);
    rig.inputA = [](int t) { return -static_cast<float>(t); };
    sg::Scope& scope = rig.module();

    std::atomic<int> framesChecked{0};
    int tornFrames = 0;
    int32_t lastCounter = 0;
    sgtest::RepeatingThread display([&](int) {
        const sg::Scope::Frame f = scope.readFrame();
        if (f.counter == lastCounter)
            return;
        lastCounter = f.counter;
        bool whole = f.b[0] == static_cast<float>(256 * (f.counter - 1));
        for (int k = 0; k < sg::Scope::framePoints; ++k)
            whole = whole && f.b[k] == f.b[0] + static_cast<float>(k) && f.a[k] == -f.b[k];
        if (!whole)
            ++tornFrames;
        framesChecked.fetch_add(1);
    });
    // However the two threads get scheduled, the display gets to look at a good number of frames; the
    // audio side never waits for it.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int framesRendered = 0;
    while (framesRendered < 4000 || (framesChecked.load() < 200 && std::chrono::steady_clock::now() < giveUpAt))
    {
        rig.render(256);
        ++framesRendered;
    }
    display.stop();

    EXPECT_EQ(tornFrames, 0);
    EXPECT_GE(framesChecked.load(), 200);
    EXPECT_EQ(scope.frameCounter.load(), framesRendered);
}

} // namespace
