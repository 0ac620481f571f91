// How much one patch may hold: a patch at the limit loads whole, quickly and without silencing the audio
// for longer than a block; anything that would build more modules is refused whole, and the engine adds
// no module past the limit.

#include "engine/engine.h"
#include "engine/registry.h"
#include "support/cpu_time.h"
#include "support/full_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using sgtest::fullPatch;

namespace
{

using Clock = std::chrono::steady_clock;

// The kind with the most to check and wire: 37 parameters and 12 inputs. (The echo, which keeps the most
// memory, loads in the time the machine takes to hand out and clear its delay lines, which is no work of
// the loader's.)
const char* const busiestKind = "mixer";

// A block of 512 samples at 48 kHz. Sanitized builds run the edit several times slower while the clock
// keeps real time, so there a hold counts as too long only when it lasts several blocks.
constexpr auto oneBlock = std::chrono::microseconds(10667) * sgtest::sanitizerSlowdown;

// Tries the audio lock as the audio thread does, as often as it can, and keeps the longest stretch in
// which it found the lock taken.
class AudioLockWatch
{
public:
    explicit AudioLockWatch(sg::Engine& engine)
        : watcher([this, &engine] {
              auto lastFree = Clock::now();
              bool sawBusy = false;
              while (!stop.load())
              {
                  if (engine.audioMutex.try_lock())
                  {
                      engine.audioMutex.unlock();
                      const auto now = Clock::now();
                      if (sawBusy)
                          longest = std::max(longest, now - lastFree);
                      lastFree = now;
                      sawBusy = false;
                  }
                  else
                  {
                      sawBusy = true;
                  }
              }
          })
    {
    }

    Clock::duration finish()
    {
        stop = true;
        watcher.join();
        return longest;
    }

private:
    std::atomic<bool> stop{false};
    Clock::duration longest{};
    std::thread watcher;
};

std::vector<int32_t> idsOf(const sg::Engine& engine)
{
    std::vector<int32_t> ids;
    for (const auto& module : engine.modules)
        ids.push_back(module->id);
    return ids;
}

} // namespace

TEST(PatchLimit, APatchAtTheLimitLoadsAndOneModuleMoreIsRefusedWhole)
{
    sg::Engine engine;
    const auto atLimit = fullPatch("vco");
    EXPECT_TRUE(sg::Engine::withinModuleLimit(atLimit));
    EXPECT_FALSE(engine.setPatch(atLimit).empty());
    EXPECT_EQ(engine.modules.size(), static_cast<size_t>(sg::Engine::maxModules) + 1);
    EXPECT_EQ(engine.getPatch(), atLimit);

    auto overLimit = atLimit;
    overLimit.modules.push_back({sg::Engine::maxModules + 1, "noise", 0, 0, {}});
    EXPECT_FALSE(sg::Engine::withinModuleLimit(overLimit));
    const auto modulesBefore = idsOf(engine);
    const auto* outputBefore = engine.outputModule;
    const int32_t nextIdBefore = engine.nextId;
    EXPECT_TRUE(engine.setPatch(overLimit).empty());
    EXPECT_EQ(idsOf(engine), modulesBefore);
    EXPECT_EQ(engine.outputModule, outputBefore);
    EXPECT_EQ(engine.nextId, nextIdBefore);
    EXPECT_EQ(engine.getPatch(), atLimit);
}

TEST(PatchLimit, OnlyModulesThatWouldBeBuiltCount)
{
    const struct Case
    {
        const char* what;
        sg::PatchData::ModuleData extra;
    } cases[] = {
        {"a kind the registry lacks", {sg::Engine::maxModules + 1, "theremin", 0, 0, {}}},
        {"an id taken by an earlier module", {1, "noise", 0, 0, {}}},
        {"id 0", {0, "vco", 0, 0, {}}},
        {"a negative id", {-3, "vco", 0, 0, {}}},
        {"a second output entry", {sg::Engine::maxModules + 1, sg::outputKind, 15, 1, {}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto patch = fullPatch("vco");
        // Hundreds of entries the engine skips, in front of and among the modules it builds.
        for (int i = 0; i < 500; ++i)
            patch.modules.insert(patch.modules.begin() + 1 + i % 7, c.extra);
        EXPECT_TRUE(sg::Engine::withinModuleLimit(patch));
        EXPECT_EQ(sg::Engine::countedModules(patch), static_cast<size_t>(sg::Engine::maxModules));
        sg::Engine engine;
        EXPECT_FALSE(engine.setPatch(patch).empty());
        EXPECT_EQ(engine.modules.size(), static_cast<size_t>(sg::Engine::maxModules) + 1);
    }

    // An id skipped for its unknown kind does not hide a later module that takes it.
    auto patch = fullPatch("vco");
    patch.modules.insert(patch.modules.begin() + 1, {sg::Engine::maxModules + 1, "theremin", 0, 0, {}});
    patch.modules.push_back({sg::Engine::maxModules + 1, "vco", 0, 0, {}});
    EXPECT_FALSE(sg::Engine::withinModuleLimit(patch));
    EXPECT_EQ(sg::Engine::countedModules(patch), static_cast<size_t>(sg::Engine::maxModules) + 1);
}

TEST(PatchLimit, NoModuleIsAddedPastTheLimit)
{
    sg::Engine engine;
    engine.setPatch(fullPatch("vco", sg::Engine::maxModules - 1));
    ASSERT_NE(engine.addModule("noise", 0, 0), nullptr);

    const int32_t nextIdBefore = engine.nextId;
    EXPECT_EQ(engine.addModule("noise", 0, 0), nullptr);
    EXPECT_EQ(engine.modules.size(), static_cast<size_t>(sg::Engine::maxModules) + 1);
    EXPECT_EQ(engine.nextId, nextIdBefore);

    // Room again once a module has gone.
    engine.removeModule(1);
    EXPECT_NE(engine.addModule("noise", 0, 0), nullptr);
}

TEST(PatchLimit, APatchAtTheLimitLoadsWithinASecondAndHoldsTheAudioLockLessThanABlock)
{
    sg::Engine engine;
    const auto patch = fullPatch(busiestKind);

    // The best of three loads, each over the one before: a moment in which the machine runs something
    // else is no fault of the load. The load is work, timed on this thread's CPU clock; how long the audio
    // lock stays taken is real time, which is why this test runs alone.
    double shortestLoadSeconds = 1e9;
    auto shortestHold = Clock::duration::max();
    for (int round = 0; round < 3; ++round)
    {
        AudioLockWatch watch(engine);
        std::vector<std::unique_ptr<sg::Module>> replaced;
        const double loadSeconds = sgtest::cpuSecondsOf([&] { replaced = engine.setPatch(patch); });
        replaced.clear();
        shortestHold = std::min(shortestHold, watch.finish());
        shortestLoadSeconds = std::min(shortestLoadSeconds, loadSeconds);
        ASSERT_EQ(engine.modules.size(), static_cast<size_t>(sg::Engine::maxModules) + 1);
        ASSERT_EQ(engine.order.size(), static_cast<size_t>(sg::Engine::maxModules));
    }
    EXPECT_LT(shortestLoadSeconds, 1.0);
    EXPECT_LT(shortestHold, oneBlock);
}
