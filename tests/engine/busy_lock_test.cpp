/*
 * Checks what sg::Engine::process does when an edit holds both the edit and audio locks. Such a
 * block comes out silent, and its MIDI events are applied at the start of the next unlocked block.
 * When more events arrive than sg::Engine::deferredEventRoom holds, note releases, the sustain
 * pedal and all-notes-off still take effect. Each test holds the locks with LocksHeld in a scope,
 * then plays an unlocked block to see the deferred result.
 */
#include "engine/engine.h"
#include "engine/probe_modules.h"
#include "support/harness.h"
#include "support/threads.h"

#include <gtest/gtest.h>

using namespace sgtest;

namespace
{

void play(sg::Engine& engine, const std::vector<sg::MidiEvent>& events, int numSamples = 64)
{
    // Buffers start at 1.0, so a zero peak afterwards shows the block wrote silence rather than
    // leaving them untouched.
    std::vector<float> left(static_cast<size_t>(numSamples), 1.0f);
    std::vector<float> right(left.size(), 1.0f);
    engine.process(left.data(), right.data(), numSamples, events.data(), static_cast<int>(events.size()), {});
}

// Compares only note, gate and sustained per voice, plus the held-note list and pedal, which is
// the state the deferred events change.
void expectSameVoices(const sg::Engine& a, const sg::Engine& b)
{
    for (int v = 0; v < sg::maxVoices; ++v)
    {
        EXPECT_EQ(a.voiceStates[v].note, b.voiceStates[v].note) << v;
        EXPECT_EQ(a.voiceStates[v].gate, b.voiceStates[v].gate) << v;
        EXPECT_EQ(a.voiceStates[v].sustained, b.voiceStates[v].sustained) << v;
    }
    EXPECT_EQ(a.numHeldNotes, b.numHeldNotes);
    for (int i = 0; i < a.numHeldNotes; ++i)
        EXPECT_EQ(a.heldNotes[i], b.heldNotes[i]);
    EXPECT_EQ(a.sustainPedal, b.sustainPedal);
}

} // namespace

TEST(BusyLock, BlockIsSilentButItsEventsArriveWithTheNextBlock)
{
    const std::vector<sg::MidiEvent> busyEvents = {noteOn(60, 100, 3), noteOn(64, 90, 10), controller(64, 127, 12),
                                                   noteOff(60, 20), noteOn(67, 80, 30)};
    const std::vector<sg::MidiEvent> laterEvents = {noteOff(64, 5), controller(64, 0, 40)};

    sg::Engine edited;
    sg::Engine reference;
    for (sg::Engine* e : {&edited, &reference})
    {
        // Both engines get the same constant source at id 1 wired to the output, so a silent busy
        // block cannot be blamed on an empty patch.
        auto* source = insertModule<ConstantSource>(*e, constantSpec(), 1);
        source->value = 3.0f;
        e->connect(1, 0, sg::outputModuleId, 0, 0);
    }

    {
        LocksHeld edit(edited.editMutex, edited.audioMutex); // an edit in progress
        std::vector<float> left(64, 1.0f);
        std::vector<float> right(64, 1.0f);
        edited.process(left.data(), right.data(), 64, busyEvents.data(), static_cast<int>(busyEvents.size()), {});
        EXPECT_EQ(peak(left), 0.0f);
        EXPECT_EQ(peak(right), 0.0f);
        EXPECT_EQ(edited.numHeldNotes, 0); // nothing applied yet
    }

    // The reference receives the same events at the start of the later block, in their order.
    std::vector<sg::MidiEvent> combined;
    // Offsets become 0 because deferred events are expected at the start of the next block,
    // whatever their offset was in the busy block.
    for (auto e : busyEvents)
        combined.push_back({0, e.status, e.firstData, e.secondData});
    combined.insert(combined.end(), laterEvents.begin(), laterEvents.end());

    play(edited, {noteOff(64, 5)}, 32);
    // Drops the final pedal release at offset 40, which the edited engine has not received yet.
    play(reference, {combined.begin(), combined.end() - 1}, 32);
    expectSameVoices(edited, reference);
    EXPECT_TRUE(edited.sustainPedal);

    play(edited, {controller(64, 0)}, 32);
    play(reference, {controller(64, 0)}, 32);
    expectSameVoices(edited, reference);
    EXPECT_FALSE(edited.voiceStates[0].gate); // 60 was released under the pedal, and the pedal is up
}

TEST(BusyLock, AFloodBeyondTheRoomStillReleasesEveryNote)
{
    sg::Engine engine;
    std::vector<sg::MidiEvent> flood;
    // Exactly fills the room, so the note-ons and pedal before it plus the releases after it
    // overflow it by six events.
    for (int i = 0; i < sg::Engine::deferredEventRoom; ++i)
        flood.push_back({0, 0xB0, 1, static_cast<uint8_t>(i % 128)}); // wheel moves
    {
        LocksHeld edit(engine.editMutex, engine.audioMutex); // an edit in progress
        play(engine, {noteOn(60), noteOn(62), controller(64, 127)});
        play(engine, flood);
        play(engine, {noteOff(60), noteOff(62), controller(64, 0)});
    }
    play(engine, {});
    for (int v = 0; v < sg::maxVoices; ++v)
        EXPECT_FALSE(engine.voiceStates[v].gate) << v;
    EXPECT_EQ(engine.numHeldNotes, 0);
    EXPECT_FALSE(engine.sustainPedal);
}

TEST(BusyLock, AllNotesOffIsKeptWhenTheRoomIsFull)
{
    sg::Engine engine;
    play(engine, {noteOn(60), noteOn(61)});
    // Channel-pressure events overflow the room before all-notes-off (controller 123) arrives.
    std::vector<sg::MidiEvent> flood(sg::Engine::deferredEventRoom + 10, {0, 0xD0, 64, 0});
    {
        LocksHeld edit(engine.editMutex, engine.audioMutex); // an edit in progress
        play(engine, flood);
        play(engine, {controller(123, 0)});
    }
    play(engine, {});
    EXPECT_FALSE(engine.voiceStates[0].gate);
    EXPECT_FALSE(engine.voiceStates[1].gate);
}
