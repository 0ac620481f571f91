// Editing the patch through the rack while the audio device's thread renders: every note played arrives,
// and no edit keeps the engine's audio lock for as long as a block lasts.

#include "editing_support.h"
#include "support/cpu_time.h"
#include "support/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using editingtest::RackFixture;
using editingtest::runPendingMessages;

namespace
{

constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
constexpr int notesPlayed = 32;
constexpr int firstNote = 40;

// Sanitized builds run the message thread's edits several times slower than a user's build, while the
// device thread keeps real time; a hold counts as long there only when it lasts several blocks.
constexpr int blocksPerLongHold = sgtest::sanitizerSlowdown;

// What the device's blocks met: silent blocks found the engine busy; after a long hold the lock stayed taken
// for a whole period (several in a sanitized build).
struct DeviceLog
{
    std::atomic<int> silentBlocks{0};
    std::atomic<int> longHolds{0};
};

constexpr auto period = std::chrono::microseconds(static_cast<int>(blockSize / sampleRate * 1e6));

// The device's blocks, for a RepeatingThread that pauses a whole period after each, also after one that came
// late (blocks never bunch up): one new note in every other block at first, and a watch on the left output. It
// carries a steady level from a source no edit touches, so a silent block is one that found the engine busy;
// after such a block the device measures how much longer the edit keeps the lock.
auto deviceBlocks(SurrgartenProcessor& processor, DeviceLog& log)
{
    return [&processor, &log, buffer = juce::AudioBuffer<float>(2, blockSize),
            midi = juce::MidiBuffer()](int block) mutable {
        midi.clear();
        if (block % 2 == 0 && block / 2 < notesPlayed)
            midi.addEvent(juce::MidiMessage::noteOn(1, firstNote + block / 2, 0.8f), 17);
        processor.processBlock(buffer, midi);
        if (buffer.getMagnitude(0, 0, blockSize) == 0.0f)
        {
            log.silentBlocks.fetch_add(1);
            const auto busySince = std::chrono::steady_clock::now();
            while (!processor.patchEngine.audioMutex.try_lock())
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            processor.patchEngine.audioMutex.unlock();
            if (std::chrono::steady_clock::now() - busySince >= period * blocksPerLongHold)
                log.longHolds.fetch_add(1);
        }
    };
}

} // namespace

TEST(EditingWhilePlaying, NoNoteIsLostAndNoEditHoldsTheAudioBeyondOneBlock)
{
    // A steady 2 V into the left output from an attenuator's offset; the rest is there to be edited.
    auto patch = editingtest::patchOf({{"atten", 0, 0}, {"vco", 150, 0}, {"vcf", 375, 0}, {"vca", 555, 0}});
    patch.modules[0].paramValues = {{"offset1", 2.0f}};
    patch.cables.push_back({1, "a", sg::outputModuleId, "l", 0});
    RackFixture f(patch);
    f.processor.prepareToPlay(sampleRate, blockSize);

    DeviceLog log;
    sgtest::RepeatingThread device(deviceBlocks(f.processor, log), period);
    auto& area = *f.area;
    // Edits go on until every note has been played and some blocks more.
    int rounds = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (; device.roundsDone() < 2 * notesPlayed + 8 && std::chrono::steady_clock::now() < deadline; ++rounds)
    {
        f.dragCable(f.output(2, "saw"), f.input(3, "in"));
        f.dragCable(f.output(3, "lp"), f.input(4, "in"));
        f.dragCable(f.input(4, "in"), f.input(4, "cv")); // lifted and moved
        f.dragCable(f.output(4, "out"), f.input(sg::outputModuleId, "r"));
        area.addModule("lfo", std::nullopt);
        f.chooseFromModuleMenu(2, "Duplizieren");
        f.dragPanel(f.panel(3), {rounds % 2 == 0 ? 45.0f : -45.0f, 0.0f});
        f.mouse->doubleClick(f.centre(f.output(2, "saw"))); // clear the oscillator's output
        for (auto& panel : area.getPanels())
            if (panel->getModule().id > 4)
                area.moduleRemoveRequested(*panel);
        runPendingMessages();
        f.mouse->popupClick(f.centre(f.input(sg::outputModuleId, "r")));
        runPendingMessages();
    }
    device.stop();

    EXPECT_EQ(f.processor.patchEngine.modules.size(), 5u) << "every added module went again";
    EXPECT_GT(rounds, 1);
    // A loaded machine may now and then pause the message thread while it holds the lock; an edit that
    // holds it too long does so every time.
    EXPECT_LE(log.longHolds.load(), std::max(1, log.silentBlocks.load() / 4))
        << log.silentBlocks.load() << " of " << device.roundsDone() << " blocks met the lock";
    EXPECT_LT(log.silentBlocks.load(), device.roundsDone() / 2);

    auto& engine = f.processor.patchEngine;
    std::vector<int> held(engine.heldNotes, engine.heldNotes + engine.numHeldNotes);
    std::sort(held.begin(), held.end());
    std::vector<int> expected(notesPlayed);
    for (int i = 0; i < notesPlayed; ++i)
        expected[static_cast<size_t>(i)] = firstNote + i;
    EXPECT_EQ(held, expected) << "every note-on arrived, also those of blocks that met the lock";
}
