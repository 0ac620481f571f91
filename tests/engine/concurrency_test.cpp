#include "engine/engine.h"
#include "engine/probe_modules.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "modules/scope.h"
#include "support/harness.h"
#include "support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace sgtest;

namespace
{

// The audio device's blocks, with notes, for a RepeatingThread: each block is checked for samples no block may
// hold (not finite, or beyond full scale).
auto deviceBlocks(sg::Engine& engine, std::atomic<int>& badSamples)
{
    return [&engine, &badSamples](int block) {
        float left[256];
        float right[256];
        const sg::MidiEvent events[] = {noteOn(48 + block % 24, 100, 0), noteOff(48 + (block + 12) % 24, 100),
                                        controller(1, block % 128, 200)};
        engine.voices = 1 + block % 8;
        engine.process(left, right, 256, events, 3, {});
        for (int i = 0; i < 256; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::abs(left[i]) > 1.0f)
                badSamples.fetch_add(1);
    };
}

std::vector<std::string> insertableKinds()
{
    std::vector<std::string> kinds;
    for (const auto& spec : sg::registry())
        if (spec.id != sg::outputKind)
            kinds.push_back(spec.id);
    return kinds;
}

} // namespace

TEST(Concurrency, EditsWhileTheAudioThreadRendersNeverStopIt)
{
    sg::Engine engine;
    const auto kinds = insertableKinds();
    std::atomic<int> badSamples{0};
    RepeatingThread audio(deviceBlocks(engine, badSamples), devicePeriod);
    // A fixed number of edit rounds, however slow the machine; the audio thread renders throughout.
    int round = 0;
    while (round < 12)
    {
        std::vector<int> ids;
        for (size_t k = 0; k < kinds.size(); ++k)
            if (sg::Module* m = engine.addModule(kinds[(k + static_cast<size_t>(round)) % kinds.size()], 0, 0))
                ids.push_back(m->id);
        ids.push_back(insertModule(engine, probeSpec(), 10000 + round)->id);
        for (size_t i = 0; i + 1 < ids.size(); ++i)
            engine.connect(ids[i], 0, ids[i + 1], 0, static_cast<int>(i));
        engine.connect(ids.back(), 0, ids.front(), 0, 0); // a loop
        engine.connect(ids.front(), 0, sg::outputModuleId, 0, 1);
        engine.disconnect(ids[ids.size() / 2], 0);
        for (size_t i = 0; i < ids.size(); i += 2)
            engine.removeModule(ids[i]);
        auto old = engine.setPatch(sg::makeTemplate(1 + round % 5));
        (void) engine.getPatch();
        ++round;
    }
    EXPECT_GT(audio.roundsDone(), 0);
    EXPECT_EQ(badSamples.load(), 0);
}

TEST(Concurrency, LoadingPatchesHoldsTheAudioLockOnlyForTheSwap)
{
    sg::Engine engine;
    std::atomic<long long> longestWaitUs{0};
    sgtest::RepeatingThread loader([&](int round) {
        auto old = engine.setPatch(sg::makeTemplate(1 + round % 5));
        old.clear();
    });

    // The render thread tries the lock as the audio callback does: a block never waits for it.
    float left[64];
    float right[64];
    for (int block = 0; block < 3000; ++block)
    {
        const auto start = std::chrono::steady_clock::now();
        engine.process(left, right, 64, nullptr, 0, {});
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        longestWaitUs = std::max<long long>(longestWaitUs.load(), us);
    }
    loader.stop();
    // Generous for a loaded CI machine; a blocking lock would wait for a whole patch build.
    EXPECT_LT(longestWaitUs.load(), 200000);
}

// What the rack's timer reads (on a sgtest::RepeatingThread of its own) while the audio thread renders and the
// patch changes: lights, knob values and positions under the edit lock as the rack's synchronisation does, whole
// scope frames, and the output peaks by exchange.
struct DisplayReadings
{
    std::atomic<int> scopeFrames{0};
    std::atomic<int> badValues{0};
};

void readModule(const sg::Module& module, DisplayReadings& readings)
{
    for (int i = 0; i < module.numLights; ++i)
        if (!std::isfinite(module.light(i)))
            readings.badValues.fetch_add(1);
    for (int i = 0; i < module.numParams; ++i)
        (void) module.param(i);
    (void) module.x.load();
    (void) module.row.load();
    if (const auto* scope = dynamic_cast<const sg::Scope*>(&module))
    {
        const sg::Scope::Frame frame = scope->readFrame();
        for (int k = 0; k < sg::Scope::framePoints; ++k)
            if (!std::isfinite(frame.a[k]) || !std::isfinite(frame.b[k]))
                readings.badValues.fetch_add(1);
        if (frame.counter > 0)
            readings.scopeFrames.fetch_add(1);
    }
}

void readDisplays(sg::Engine& engine, DisplayReadings& readings)
{
    {
        std::lock_guard editLock(engine.editMutex);
        for (const auto& module : engine.modules)
            readModule(*module, readings);
    }
    const float peaks[] = {engine.peakLeft.exchange(0.0f), engine.peakRight.exchange(0.0f)};
    for (float p : peaks)
        if (!(p >= 0.0f && p <= 1.0f))
            readings.badValues.fetch_add(1);
    (void) engine.getCables();
}

TEST(Concurrency, DisplaysReadWhileTheAudioThreadRendersAndThePatchIsEdited)
{
    sg::Engine engine;
    engine.setPatch(sg::makeTemplate(1));
    std::atomic<int> badSamples{0};
    RepeatingThread audio(deviceBlocks(engine, badSamples), devicePeriod);
    DisplayReadings readings;
    RepeatingThread display([&](int) { readDisplays(engine, readings); });

    for (int round = 0; round < 20; ++round)
    {
        sg::Module* vco = engine.addModule("vco", 10 * round, 1);
        sg::Module* scope = engine.addModule("scope", 10 * round + 100, 1);
        ASSERT_NE(vco, nullptr);
        ASSERT_NE(scope, nullptr);
        engine.connect(vco->id, 0, scope->id, 0, round);
        engine.connect(vco->id, 1, scope->id, 1, round);
        engine.connect(vco->id, 0, sg::outputModuleId, round % 2, round);
        // Knobs and positions move as the user drags them; the values are atomics, read without a lock.
        for (const auto& module : engine.modules)
        {
            module->x.store(module->x.load() + 1);
            if (module->numParams > 0)
            {
                const auto& spec = module->moduleSpec->paramSpecs[static_cast<size_t>(round % module->numParams)];
                module->setParam(round % module->numParams, round % 2 == 0 ? spec.min : spec.max);
            }
        }
        if (round % 5 == 4)
        {
            auto old = engine.setPatch(engine.getPatch());
            old.clear();
        }
        else if (round % 3 == 2)
            (void) engine.removeModule(vco->id);
    }
    // Leave the last scope playing until the display has seen a frame of it.
    for (int wait = 0; wait < 400 && readings.scopeFrames.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(readings.scopeFrames.load(), 0);
    EXPECT_EQ(readings.badValues.load(), 0);
    EXPECT_EQ(badSamples.load(), 0);
}
