// One audio block: MIDI intake, host tempo, host parameters, channel layouts and the audio thread's rules.

#include "plugin_support.h"
#include "support/allocation_counter.h"

#include "plugin/AudioBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{

// Plays back one fixed answer, or none when the optional is empty, so readHostInfo can be fed each
// kind of host report, including no position at all.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedPlayHead(std::optional<PositionInfo> p) : position(std::move(p)) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (position)
            return *position;
        return {};
    }
    std::optional<PositionInfo> position;
};

// Converts a plain value to the parameter's 0..1 range before setting it, as a host does. The id
// must name one of the processor's parameters.
void setParameter(SurrgartenProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

} // namespace

// The table below shows the rules: the event at -5 lands on offset 0, and those at n and n + 500
// land on n - 1. A note-on on channel 2 becomes status 0x91. The one-byte clock and the two-byte
// program change leave their missing data bytes at 0. A note-off is stored as 0x80 with velocity
// 0. The order is that of the buffer.
TEST(AudioBlock, MidiBecomesEngineEvents)
{
    constexpr int n = 256;
    juce::MidiBuffer midi;
    const juce::uint8 clock[] = {0xF8};
    const juce::uint8 program[] = {0xC0, 0x05};
    midi.addEvent(juce::MidiMessage::noteOn(2, 60, static_cast<juce::uint8>(100)), -5);
    midi.addEvent(clock, 1, 10);
    midi.addEvent(program, 2, 20);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), n - 1);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), n);
    midi.addEvent(juce::MidiMessage::noteOff(1, 61), n + 500);

    std::vector<sg::MidiEvent> events;
    // Capacity is reserved before collecting; the next test shows that the collector fills the
    // list without ever growing it.
    events.reserve(audioblock::maxEventsPerBlock);
    audioblock::collectMidiEvents(midi, n, events);

    struct Expected
    {
        int offset, status, first, second;
    };
    const std::vector<Expected> expected = {
        {0, 0x91, 60, 100},     {10, 0xF8, 0, 0},     {20, 0xC0, 5, 0},
        {n - 1, 0xB0, 64, 127}, {n - 1, 0x80, 60, 0}, {n - 1, 0x80, 61, 0},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].sampleOffset, expected[i].offset);
        EXPECT_EQ(events[i].status, expected[i].status);
        EXPECT_EQ(events[i].firstData, expected[i].first);
        EXPECT_EQ(events[i].secondData, expected[i].second);
    }

    // An empty block still gives valid offsets.
    events.clear();
    // With a block of 0 samples, n - 1 would be -1, yet every offset must still be 0.
    audioblock::collectMidiEvents(midi, 0, events);
    for (const auto& event : events)
        EXPECT_EQ(event.sampleOffset, 0);
}

// 3000 note-ons at offsets i / 10 (0 to 299) all fit in a 512-sample block; only the first 2048
// are kept. The last kept one, i = 2047, has note 2047 % 128 = 127 and offset 204.
TEST(AudioBlock, AtMost2048EventsAndTheListNeverGrows)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 3000; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, static_cast<juce::uint8>(1 + i % 127)), i / 10);

    std::vector<sg::MidiEvent> events;
    events.reserve(audioblock::maxEventsPerBlock);
    // The capacity is read back because reserve may give more than it was asked for; the collector
    // must leave it exactly as it was.
    const auto room = events.capacity();
    audioblock::collectMidiEvents(midi, 512, events);
    ASSERT_EQ(events.size(), 2048u);
    EXPECT_EQ(events.capacity(), room);
    EXPECT_EQ(events.front().firstData, 0);
    EXPECT_EQ(events.back().firstData, 2047 % 128); // the first 2048, in buffer order
    EXPECT_EQ(events.back().sampleOffset, 2047 / 10);

    // With less room than that the list still does not grow.
    std::vector<sg::MidiEvent> small;
    small.reserve(16);
    const auto smallRoom = small.capacity();
    // The collector stops at the vector's capacity rather than at maxEventsPerBlock, so at least
    // 16 of the 3000 events are taken and no more than the room allows.
    audioblock::collectMidiEvents(midi, 512, small);
    EXPECT_EQ(small.size(), smallRoom);
    EXPECT_EQ(small.capacity(), smallRoom);
}

// The cases show that a missing or infinite tempo falls back to 120, while tempo 0 is passed on
// unchanged. A position that is absent or NaN leaves ppqValid false with ppqPosition 0, even while
// playing.
TEST(AudioBlock, HostTempoAndTransport)
{
    using Info = juce::AudioPlayHead::PositionInfo;
    auto make = [](std::optional<double> bpm, bool playing, std::optional<double> ppq) {
        Info info;
        if (bpm)
            info.setBpm(*bpm);
        info.setIsPlaying(playing);
        if (ppq)
            info.setPpqPosition(*ppq);
        return info;
    };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        std::optional<Info> position;
        double bpm;
        bool playing, ppqValid;
        double ppq;
    };
    const std::vector<Case> cases = {
        {"no position", std::nullopt, 120.0, false, false, 0.0},
        {"nothing reported", make({}, false, {}), 120.0, false, false, 0.0},
        {"tempo 0 is passed on", make(0.0, false, {}), 0.0, false, false, 0.0},
        {"playing host", make(140.0, true, 3.5), 140.0, true, true, 3.5},
        {"infinite tempo", make(inf, true, std::nan("")), 120.0, true, false, 0.0},
    };

    // With no play head at all the result still carries the 120 fallback.
    EXPECT_EQ(audioblock::readHostInfo(nullptr).beatsPerMinute, 120.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FixedPlayHead head(c.position);
        const auto info = audioblock::readHostInfo(&head);
        EXPECT_EQ(info.beatsPerMinute, c.bpm);
        EXPECT_EQ(info.playing, c.playing);
        EXPECT_EQ(info.ppqValid, c.ppqValid);
        EXPECT_EQ(info.ppqPosition, c.ppq);
    }
}

// Values are set through the host side of the parameters, and one processBlock carries them into
// the engine's atomics. The macros are counted from 0, so "makro3" is macros[2]. macros[0], never
// set, reads 0.5.
TEST(AudioBlock, HostParametersReachTheEngineInTheNextBlock)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    setParameter(processor, "voices", 2.0f); // "3"
    setParameter(processor, "volume", -12.5f);
    setParameter(processor, "makro3", 0.25f);

    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    // One block is enough to carry the new values across.
    processor.processBlock(buffer, midi);

    EXPECT_EQ(processor.patchEngine.voices.load(), 3);
    EXPECT_EQ(processor.patchEngine.activeVoices, 3);
    EXPECT_NEAR(processor.patchEngine.volumeDb.load(), -12.5f, 1e-5);
    EXPECT_NEAR(processor.patchEngine.macros[2].load(), 0.25f, 1e-6);
    EXPECT_NEAR(processor.patchEngine.macros[0].load(), 0.5f, 1e-6);
}

// The source writes 1 on the left and 3 on the right, so the two output channels must differ. A
// third channel holds a stale 0.7 that the block must clear.
TEST(AudioBlock, StereoMonoAndExtraChannels)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 64);
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 3.0f);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> stereo(3, 64);
    stereo.clear();
    stereo.setSample(2, 10, 0.7f); // stale data in a third channel must not survive
    processor.processBlock(stereo, midi);
    processor.processBlock(stereo, midi);
    // The last sample of the second block is the settled level that the mono checks below compare
    // against.
    const float left = stereo.getSample(0, 63);
    const float right = stereo.getSample(1, 63);
    ASSERT_NE(left, 0.0f);
    ASSERT_NE(left, right);
    EXPECT_EQ(stereo.getMagnitude(2, 0, 64), 0.0f);

    // A block longer than the announced one and than 4096 samples must still mix down in full.
    for (int length : {64, 5000})
    {
        juce::AudioBuffer<float> mono(1, length);
        mono.clear();
        processor.processBlock(mono, midi);
        for (int i = 0; i < length; i += 97)
            ASSERT_NEAR(mono.getSample(0, i), 0.5f * (left + right), 1e-5) << length << " " << i;
        EXPECT_NEAR(mono.getSample(0, length - 1), 0.5f * (left + right), 1e-5);
    }
}

// Notes from the processor's keyboard state are merged into the engine's events even when the host
// buffer is empty, and the host buffer stays empty afterwards.
TEST(AudioBlock, OnScreenKeyboardNotesReachTheEngineWithoutDeviceMidi)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.keyboardState.noteOn(1, 64, 0.8f);

    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    bool found = false;
    for (const auto& voice : processor.patchEngine.voiceStates)
        found = found || (voice.note == 64 && voice.gate);
    EXPECT_TRUE(found);
    EXPECT_TRUE(midi.isEmpty()); // the instrument produces no MIDI

    processor.keyboardState.noteOff(1, 64, 0.0f);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.patchEngine.numHeldNotes, 0);
}

// The test clears the flush-to-zero bits before the block. The module must see them set while it
// runs, which is checked only where MXCSR exists, and the thread's mode must be exactly the
// cleared one afterwards.
TEST(AudioBlock, FlushesDenormalsOnlyForTheBlock)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 64);
    auto* source = sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);

    const uint32_t before = sgtest::currentFloatMode();
    sgtest::setFloatMode(before & ~sgtest::flushToZeroBits);
    const uint32_t mode = sgtest::currentFloatMode();

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    const uint32_t after = sgtest::currentFloatMode();
    // The caller's mode is restored before any expectation, so a failing check cannot leave later
    // tests with a changed mode.
    sgtest::setFloatMode(before);

    ASSERT_GT(source->processCalls, 0);
#if defined(__SSE__) || defined(__x86_64__)
    EXPECT_EQ(source->floatModeSeen & sgtest::flushToZeroBits, sgtest::flushToZeroBits);
#endif
    EXPECT_EQ(after, mode);
}

// A block with no channels still passes its note-on to the engine. A block with no samples
// consumes its buffer, and its note-off at 3 still takes effect: after the next block only note 69
// is held, and the output is finite and not silent.
TEST(AudioBlock, BlocksWithoutChannelsOrSamplesKeepTheEngineHealthy)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);

    juce::AudioBuffer<float> none(0, 128);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 67, 0.8f), 5);
    processor.processBlock(none, midi);
    EXPECT_EQ(processor.patchEngine.numHeldNotes, 1); // the note was heard, not lost

    // A block of no samples cannot play its events; they must not be lost (a lost release hangs a note).
    juce::AudioBuffer<float> empty(2, 0);
    midi.addEvent(juce::MidiMessage::noteOff(1, 67), 3);
    processor.processBlock(empty, midi);
    EXPECT_TRUE(midi.isEmpty());
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), 40);
    juce::AudioBuffer<float> buffer(2, 128);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.patchEngine.numHeldNotes, 1);
    EXPECT_EQ(processor.patchEngine.heldNotes[0], 69);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
    EXPECT_GT(buffer.getMagnitude(0, 0, 128), 0.0f);
}

// The first block, outside the loop, runs before any counting. Then 64 blocks alternate stereo and
// mono and take keyboard notes on and off, each counted only around processBlock. Filling the MIDI
// buffer happens outside the counter.
TEST(AudioBlock, UsualPathDoesNotAllocate)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 2.0f);

    juce::AudioBuffer<float> stereo(2, 512);
    juce::AudioBuffer<float> mono(1, 512);
    juce::MidiBuffer midi;
    midi.ensureSize(8192); // hosts hand over MIDI buffers with room
    processor.processBlock(stereo, midi);

    std::size_t allocations = 0;
    for (int block = 0; block < 64; ++block)
    {
        // Filling the buffers is the host's and the keyboard's business, not the audio block's.
        midi.addEvent(juce::MidiMessage::noteOn(1, 40 + block % 24, 0.7f), block % 512);
        midi.addEvent(juce::MidiMessage::noteOff(1, 40 + (block + 12) % 24), 300);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 4096 + block * 100), 17);
        if (block % 3 == 0)
            processor.keyboardState.noteOn(1, 72, 0.5f);
        if (block % 3 == 1)
            processor.keyboardState.noteOff(1, 72, 0.0f);

        sgtest::CountAllocations counter;
        processor.processBlock(block % 2 == 0 ? stereo : mono, midi);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
