// The processor as a running instrument uses it: the audio device's thread renders blocks while the
// message thread loads patches, saves and restores the state, edits the patch and moves host parameters,
// and the rack's timer reads scope frames, lights and peaks. Run under ThreadSanitizer by make tsan.

#include "plugin_support.h"
#include "support/threads.h"

#include "engine/templates.h"
#include "modules/scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{

// The audio device's blocks, with notes, for a RepeatingThread: each block is checked for samples no block may
// hold (not finite, or beyond full scale).
auto deviceBlocks(SurrgartenProcessor& processor, std::atomic<int>& badSamples)
{
    return [&processor, &badSamples, buffer = juce::AudioBuffer<float>(2, 512),
            midi = juce::MidiBuffer()](int block) mutable {
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, 0.8f), 0);
        midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (block + 12) % 24), 300);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite(buffer.getSample(c, i)) || std::abs(buffer.getSample(c, i)) > 1.0f)
                    badSamples.fetch_add(1);
    };
}

// The rack's timer, for a RepeatingThread: module lists under the edit lock, as its synchronisation reads them.
void readRack(sg::Engine& engine, std::atomic<int>& scopeFrames)
{
    {
        std::lock_guard editLock(engine.editMutex);
        for (const auto& module : engine.modules)
        {
            for (int i = 0; i < module->numLights; ++i)
                (void) module->light(i);
            if (const auto* scope = dynamic_cast<const sg::Scope*>(module.get()))
                if (scope->readFrame().counter > 0)
                    scopeFrames.fetch_add(1);
        }
    }
    (void) engine.peakLeft.exchange(0.0f);
    (void) engine.peakRight.exchange(0.0f);
}

} // namespace

TEST(ProcessorConcurrency, StateAndPatchChangesWhileTheDeviceRenders)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::atomic<int> badSamples{0};
    sgtest::RepeatingThread device(deviceBlocks(processor, badSamples), sgtest::devicePeriod);
    std::atomic<int> scopeFrames{0};
    sgtest::RepeatingThread rack([&](int) { readRack(processor.patchEngine, scopeFrames); });

    juce::MemoryBlock saved;
    for (int round = 0; round < 12; ++round)
    {
        processor.loadPatch(sg::makeTemplate(1 + round % 5));
        sg::Module* vco = processor.patchEngine.addModule("vco", 0, 2);
        sg::Module* scope = processor.patchEngine.addModule("scope", 200, 2);
        ASSERT_NE(vco, nullptr);
        ASSERT_NE(scope, nullptr);
        processor.patchEngine.connect(vco->id, 0, scope->id, 0, 0);
        processor.patchEngine.connect(vco->id, 0, sg::outputModuleId, 1, 1);

        processor.getStateInformation(saved);
        auto* volume = processor.parameters.getParameter("volume");
        volume->setValueNotifyingHost(static_cast<float>(round % 4) / 4.0f);
        auto* voices = processor.parameters.getParameter("voices");
        voices->setValueNotifyingHost(static_cast<float>(round % 8) / 7.0f);

        if (round % 3 == 0)
            processor.patchEngine.disconnect(sg::outputModuleId, 1);
        if (round % 4 == 1)
            (void) processor.patchEngine.removeModule(vco->id);
        // Restoring replaces every module: the pointers above are gone from here on.
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    }
    for (int wait = 0; wait < 400 && scopeFrames.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_GT(device.roundsDone(), 0);
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GT(scopeFrames.load(), 0);
}
