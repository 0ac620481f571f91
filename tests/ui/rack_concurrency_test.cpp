// The open rack on the message thread against patch loads from a host's thread, landing at any moment of the
// rack's synchronisation. Run under ThreadSanitizer by make tsan.

#include "engine/templates.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/PatchArea.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// The modules a panel may point at: those the engine holds and those waiting for the rack.
std::vector<const sg::Module*> liveModules(SurrgartenProcessor& processor)
{
    std::vector<const sg::Module*> live;
    {
        std::lock_guard editLock(processor.patchEngine.editMutex);
        for (const auto& module : processor.patchEngine.modules)
            live.push_back(module.get());
    }
    {
        std::lock_guard lock(processor.retiredMutex);
        for (const auto& module : processor.retiredModules)
            live.push_back(module.get());
    }
    std::sort(live.begin(), live.end());
    return live;
}

} // namespace

TEST(RackConcurrency, NoPanelIsLeftOnAModuleThatALoadFromAnotherThreadReplaced)
{
    SurrgartenProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    auto& rack = uitest::childOf<rack::PatchArea>(*editor);

    for (int round = 0; round < 80; ++round)
    {
        SCOPED_TRACE(round);
        // A first load waits for the rack's message, so that the rack's next look finds modules without panels.
        std::thread([&] { processor.loadPatch(sg::makeTemplate(1 + round % 5)); }).join();

        // The next load lands somewhere in the rack's synchronisation: each round the rack sets out a little
        // later, so that over the rounds the load comes before, inside and after its copy of the module list.
        std::atomic<bool> started{false};
        std::thread host([&] {
            started = true;
            processor.loadPatch(sg::makeTemplate(1 + (round + 2) % 5));
        });
        while (!started.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(round % 20 * 150));
        rack.syncWithEngine();
        host.join();

        const auto live = liveModules(processor);
        for (const auto& panel : rack.getPanels())
            ASSERT_TRUE(std::binary_search(live.begin(), live.end(), &panel->getModule()));
        // Each panel reads its module as it paints: under AddressSanitizer a destroyed one would be caught.
        for (const auto& panel : rack.getPanels())
            (void) uitest::paintComponent(*panel);

        // The load's message brings the rack in step and lets go of what waited.
        processor.dispatchPendingMessages();
        std::lock_guard lock(processor.retiredMutex);
        EXPECT_TRUE(processor.retiredModules.empty());
    }
}
