/*
 * Drives the engine with MIDI events and host info, then reads back through probe modules what
 * each chunk handed them. The tests cover how blocks are cut into chunks of at most 32 samples,
 * how voices are chosen, stolen, held and reset, and how controllers and host tempo reach the
 * per-voice signals and the context. They also cover how the output stage mixes, ramps, meters and
 * saturates. Played wraps an engine around a ContextProbe whose five outputs mirror pitch, gate,
 * velocity, pressure and gate level, so each voice's signal is read back as one channel of one
 * output.
 */
#include "engine/engine.h"
#include "engine/probe_modules.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sgtest;

namespace
{

// An engine with a context probe (id 1) that shows what the engine hands its modules.
struct Played
{
    // Id 1 is free because a new engine holds only the output module, whose id is 0.
    Played() { probe = insertModule<ContextProbe>(engine, contextProbeSpec(), 1); }

    void play(std::vector<sg::MidiEvent> events, int numSamples = 32, sg::HostInfo host = {})
    {
        // At least one sample is allocated, so a zero-length block still passes valid buffer
        // pointers.
        std::vector<float> left(static_cast<size_t>(std::max(numSamples, 1)));
        std::vector<float> right(left.size());
        engine.process(left.data(), right.data(), numSamples, events.data(), static_cast<int>(events.size()), host);
    }

    // Output 1 is the copied gate signal; the tests expect 10 for a sounding voice and 0
    // otherwise, read at the first sample of that voice's channel.
    float gate(int voice) const { return probe->outputs[1].samples[voice][0]; }
    // Output 0 is the copied pitch signal; the tests expect 0 for note 60, 4/12 for note 64 and
    // 1.0 for note 72.
    float pitch(int voice) const { return probe->outputs[0].samples[voice][0]; }

    sg::Engine engine;
    ContextProbe* probe = nullptr;
};

sg::MidiEvent bend(int lsb, int msb)
{
    // Status 0xE0 is pitch bend on the first channel at sample offset 0. Lsb and msb form a 14-bit
    // value, and the cases below expect 0x3FFF to give 1.99976 semitones, 0x2000 none and 0 a full
    // −2, that is (value − 8192) / 8192 × 2.
    return {0, 0xE0, static_cast<uint8_t>(lsb), static_cast<uint8_t>(msb)};
}

// A constant source (id 1) played into the output's left input.
ConstantSource* constantIntoOutput(sg::Engine& engine, float value)
{
    auto* source = insertModule<ConstantSource>(engine, constantSpec(), 1);
    source->value = value;
    // Wires the source's only output to input 0 of the output module.
    engine.connect(1, 0, sg::outputModuleId, 0, 0);
    return source;
}

} // namespace

TEST(Rendering, CutsBlocksIntoChunksAndAppliesEventsBeforeTheirChunk)
{
    sg::Engine engine;
    auto* probe = insertModule<Probe>(engine, probeSpec(), 1);
    auto* context = insertModule<ContextProbe>(engine, contextProbeSpec(), 2);
    // With one voice the second note takes over the first note's voice, so the pitch output shows
    // which note the last chunk heard.
    engine.voices = 1;

    float left[100];
    float right[100];
    const sg::MidiEvent events[] = {noteOn(60, 100, 40), noteOn(72, 100, 96)};
    // 100 samples make three full 32-sample chunks and a 4-sample tail.
    engine.process(left, right, 100, events, 2, {});
    EXPECT_EQ(probe->numSamplesSeen, (std::vector<int>{32, 32, 32, 4}));
    // The second note lands in the last chunk only.
    EXPECT_FLOAT_EQ(context->outputs[0].samples[0][0], 1.0f);
    // Every chunk runs every module once, so the context probe counts the same four chunks.
    EXPECT_EQ(context->chunks, 4);
}

TEST(Rendering, EmptyBlockAppliesNoEventButTakesTheVoiceCount)
{
    Played p;
    p.engine.voices = 3;
    // A zero-sample block still adopts the requested voice count but runs no chunk, so the note is
    // never applied.
    p.play({noteOn(60)}, 0);
    EXPECT_EQ(p.engine.activeVoices, 3);
    EXPECT_EQ(p.engine.numHeldNotes, 0);
    EXPECT_EQ(p.probe->chunks, 0);
}

TEST(Rendering, ClampsTheVoiceCountAndResetsVoicesWhenItChanges)
{
    const struct
    {
        int requested, active;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {8, 8}, {12, 8}};
    for (const auto& c : cases)
    {
        Played p;
        p.engine.voices = c.requested;
        p.play({});
        EXPECT_EQ(p.engine.activeVoices, c.active) << c.requested;
        // The clamped count reaches both the context and the width of each per-voice signal.
        EXPECT_EQ(p.probe->last.numVoices, c.active);
        EXPECT_EQ(p.probe->outputs[0].channels, c.active);
    }

    Played p;
    // Pedal down, two notes held, mod wheel at 64 and an upward bend, all under the default voice
    // count.
    p.play({controller(64, 127), noteOn(60), noteOn(64), controller(1, 64), bend(0, 0x60)});
    // Changing the count drops notes, gates and the pedal, but leaves the wheel and the bend as
    // they were.
    p.engine.voices = 4;
    p.play({});
    EXPECT_EQ(p.gate(0), 0.0f);
    EXPECT_EQ(p.gate(1), 0.0f);
    EXPECT_EQ(p.engine.numHeldNotes, 0);
    EXPECT_FALSE(p.engine.sustainPedal);
    // The mod wheel is the 7-bit value over 127, so 64 gives about 0.504.
    EXPECT_NEAR(p.engine.modWheel, 64.0f / 127.0f, 1e-6f);
    EXPECT_GT(p.engine.pitchBend, 0.0f);
}

TEST(Rendering, AChunkAfterAShortOneCarriesTheVoiceSignalsInEverySample)
{
    Played p;
    p.play({noteOn(60)});
    // The block's second chunk is 8 samples long and bends; the whole next chunk plays the same bend.
    sg::MidiEvent lateBend = bend(0x7F, 0x7F);
    // A 40-sample block splits into 32 and 8, so offset 35 falls 3 samples into the short second
    // chunk.
    lateBend.sampleOffset = 35;
    p.play({lateBend}, 40);
    p.play({bend(0x7F, 0x7F)});
    const sg::Signal& pitch = p.probe->outputs[0];
    // Note 60 sits at 0, so the pitch is the bend alone: 1.99976 semitones / 12.
    EXPECT_NEAR(pitch.samples[0][0], 1.99976f / 12.0f, 1e-5f);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(pitch.samples[0][i], pitch.samples[0][0]) << i;
}

TEST(Rendering, HandsTheHostTempoAndPositionToEveryChunk)
{
    const struct
    {
        double hostBpm, contextBpm;
    } cases[] = {{0.0, 120.0}, {1.0, 120.0}, {1.5, 1.5}, {140.0, 140.0}, {-5.0, 120.0}};
    for (const auto& c : cases)
    {
        Played p;
        // 64 samples make two chunks.
        p.play({}, 64, {.beatsPerMinute = c.hostBpm, .playing = true, .ppqValid = true, .ppqPosition = 8.0});
        EXPECT_EQ(p.probe->last.beatsPerMinute, c.contextBpm);
        // Quarter notes per sample are beats per second over 48 kHz; at 120 bpm that is 2 / 48000.
        EXPECT_DOUBLE_EQ(p.probe->last.ppqPerSample, c.contextBpm / 60.0 / 48000.0);
        // The probe saw the second chunk last: its position is 32 samples later.
        EXPECT_DOUBLE_EQ(p.probe->last.ppqPosition, 8.0 + 32.0 * p.probe->last.ppqPerSample);
        EXPECT_TRUE(p.probe->last.playing);
        EXPECT_TRUE(p.probe->last.ppqValid);
    }
}

TEST(Rendering, CopiesTheMacrosOncePerBlock)
{
    Played p;
    // Macro 2 is set before the block, while macro 0 keeps its default, which the test expects to
    // be 0.5.
    p.engine.macros[2] = 0.9f;
    p.play({});
    EXPECT_EQ(p.probe->macros[2], 0.9f);
    EXPECT_EQ(p.probe->macros[0], 0.5f);
}

TEST(Voices, NewNotesTakeFreeVoicesAndStealTheOldest)
{
    Played p;
    // Under the default voice count each of the four notes takes its own voice, in order.
    p.play({noteOn(60), noteOn(62), noteOn(64), noteOn(65)});
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(p.gate(v), 10.0f) << v;
    EXPECT_FLOAT_EQ(p.pitch(2), 4.0f / 12.0f);

    p.play({noteOff(60), noteOff(62), noteOff(64), noteOff(65)});
    // Once all four are released, the free voice with the smallest stamp wins; voices 0 to 3 were
    // stamped when played, so voice 4 is chosen.
    p.play({noteOn(67)});
    EXPECT_EQ(p.engine.voiceStates[4].note, 67); // never used: stamp 0

    p.play({noteOn(69), noteOn(71), noteOn(72)});             // voices 5, 6, 7
    p.play({noteOn(74), noteOn(76), noteOn(77), noteOn(79)}); // voices 0..3 (released, oldest stamps)
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(p.gate(v), 10.0f) << v;

    // All eight sound: the ninth note steals the voice with the smallest stamp (67 on voice 4)...
    p.play({noteOn(81)});
    EXPECT_EQ(p.engine.voiceStates[4].note, 81);
    // ...whose gate drops for one chunk so envelopes start again.
    EXPECT_EQ(p.gate(4), 0.0f);
    EXPECT_EQ(p.gate(5), 10.0f);
    p.play({});
    EXPECT_EQ(p.gate(4), 10.0f);
}

TEST(Voices, ReplayingAHeldNoteRetriggersItsVoice)
{
    Played p;
    p.play({noteOn(60), noteOn(64)});
    // Note 60 is still held on voice 0, so it is played again there instead of on a fresh voice.
    // Its gate drops for the chunk and its velocity takes the new value, 50/127 scaled to 10.
    p.play({noteOn(60, 50)});
    EXPECT_EQ(p.engine.voiceStates[0].note, 60);
    EXPECT_EQ(p.gate(0), 0.0f);
    EXPECT_FLOAT_EQ(p.probe->outputs[2].samples[0][0], 50.0f / 127.0f * 10.0f);
    EXPECT_EQ(p.engine.numHeldNotes, 2);
    // The replayed note moves to the end of the held list rather than appearing twice.
    EXPECT_EQ(p.probe->held, (std::vector<int>{64, 60}));
}

TEST(Voices, OneVoicePlaysLegatoAndFallsBackToTheHeldNote)
{
    Played p;
    p.engine.voices = 1;
    p.play({noteOn(60)});
    EXPECT_EQ(p.gate(0), 10.0f);
    // With one voice, a second note moves the same voice to its pitch without dropping the gate.
    p.play({noteOn(64)});
    EXPECT_FLOAT_EQ(p.pitch(0), 4.0f / 12.0f);
    EXPECT_EQ(p.gate(0), 10.0f);
    // Releasing the newer note returns the pitch to the note still held.
    p.play({noteOff(64)});
    EXPECT_FLOAT_EQ(p.pitch(0), 0.0f);
    EXPECT_EQ(p.gate(0), 10.0f);
    // Note 62 was never held, so its release changes nothing.
    p.play({noteOff(62)});
    EXPECT_EQ(p.gate(0), 10.0f);
    p.play({noteOff(60)});
    EXPECT_EQ(p.gate(0), 0.0f);
}

TEST(Voices, SustainPedalHoldsReleasedNotesUntilLifted)
{
    for (int voices : {1, 8})
    {
        Played p;
        p.engine.voices = voices;
        // Controller 64 at 100 holds the pedal and 63 lifts it, so the split lies between those
        // values; this holds for one voice and for eight.
        p.play({controller(64, 100), noteOn(60), noteOff(60)});
        EXPECT_EQ(p.gate(0), 10.0f) << voices;
        p.play({controller(64, 63)});
        EXPECT_EQ(p.gate(0), 0.0f) << voices;
    }
}

TEST(Voices, AllNotesOffReleasesEvenUnderThePedal)
{
    for (int number : {120, 123})
    {
        Played p;
        p.play({controller(64, 127), noteOn(60), noteOn(62), noteOff(62)});
        // Controllers 120 and 123 each release every note and clear the held list, while the pedal
        // stays reported down.
        p.play({controller(number, 0)});
        EXPECT_EQ(p.gate(0), 0.0f);
        EXPECT_EQ(p.gate(1), 0.0f);
        EXPECT_TRUE(p.engine.sustainPedal);
        EXPECT_EQ(p.engine.numHeldNotes, 0);
    }
}

TEST(Voices, HeldNotesKeepEachNoteOnceAndAtMost32)
{
    Played p;
    std::vector<sg::MidiEvent> events;
    for (int note = 20; note < 60; ++note)
        events.push_back(noteOn(note));
    // Forty distinct notes fill the list at 32, keeping notes 20 to 51. The repeated 25 is moved
    // to the end instead of being added, so the count stays 32 and 20 stays first.
    events.push_back(noteOn(25));
    p.play(events);
    EXPECT_EQ(p.engine.numHeldNotes, 32);
    EXPECT_EQ(p.probe->held.front(), 20);
    EXPECT_EQ(p.probe->held.back(), 25);
}

TEST(Controllers, BendWheelAndPressureReachTheirSignals)
{
    const struct
    {
        int lsb, msb;
        float semitones;
    } bends[] = {{0x7F, 0x7F, 1.99976f}, {0x00, 0x40, 0.0f}, {0x00, 0x00, -2.0f}};
    for (const auto& b : bends)
    {
        Played p;
        p.play({noteOn(60), bend(b.lsb, b.msb)});
        EXPECT_NEAR(p.engine.pitchBend, b.semitones, 1e-4f);
        EXPECT_NEAR(p.probe->last.pitchBend, b.semitones / 12.0f, 1e-5f);
        EXPECT_NEAR(p.pitch(0), b.semitones / 12.0f, 1e-5f);
        EXPECT_NEAR(p.pitch(1), b.semitones / 12.0f, 1e-5f); // a voice that never played
    }

    Played p;
    // 0xA0 gives note 60 (voice 0) polyphonic pressure 25. 0xD5 is channel pressure at 127 on a
    // channel other than the first, and controller 1 puts the mod wheel at full.
    p.play({noteOn(60), noteOn(64), {0, 0xA0, 60, 25}, {0, 0xD5, 127, 0}, controller(1, 127)});
    EXPECT_FLOAT_EQ(p.engine.voiceStates[0].pressure, 25.0f / 127.0f);
    // While channel pressure is full, voice 0's pressure signal reads 10.
    EXPECT_FLOAT_EQ(p.probe->outputs[3].samples[0][0], 10.0f);
    EXPECT_FLOAT_EQ(p.probe->last.modWheel, 1.0f);
    p.play({{0, 0xD0, 0, 0}});
    // With channel pressure back at 0, voice 0 falls back to its own 25/127, and voice 1, which
    // has no poly pressure, reads 0.
    EXPECT_FLOAT_EQ(p.probe->outputs[3].samples[0][0], 25.0f / 127.0f * 10.0f);
    EXPECT_FLOAT_EQ(p.probe->outputs[3].samples[1][0], 0.0f);
}

TEST(Controllers, EveryStatusByteIsHandledOrIgnoredWithoutHarm)
{
    Played p;
    for (int status = 0; status < 256; ++status)
        for (int data : {0, 1, 64, 127, 128, 255})
            p.play({{0, static_cast<uint8_t>(status), static_cast<uint8_t>(data), static_cast<uint8_t>(data)}});
    // Program changes, system messages and stray data bytes change nothing a musician would notice.
    Played q;
    // A program change, a clock byte, a data byte in the status position and a system-exclusive
    // start, each followed by note-like data.
    q.play({{0, 0xC0, 5, 0}, {0, 0xF8, 0, 0}, {0, 0x45, 60, 100}, {0, 0xF0, 60, 100}});
    EXPECT_EQ(q.engine.numHeldNotes, 0);
    EXPECT_EQ(q.gate(0), 0.0f);
    EXPECT_EQ(q.engine.pitchBend, 0.0f);
}

TEST(Voices, GateLevelRisesIn2msAndFallsIn30ms)
{
    Played p;
    p.engine.voices = 1;
    // After one time constant the follower has covered 1 - 1/e of the way.
    const int rise = static_cast<int>(48000 * 0.002);
    p.play({noteOn(60)}, rise);
    // (96 − 1) % 32 = 31 picks the last sample of the third chunk, where 1 − 1/e ≈ 0.632 is
    // expected.
    EXPECT_NEAR(p.probe->outputs[4].samples[0][(rise - 1) % 32], 1.0f - std::exp(-1.0f), 0.01f);
    // Another 4800 samples, fifty time constants, leave the follower above 0.999.
    p.play({}, 48000 / 10);
    EXPECT_GT(p.engine.gateLevelState[0], 0.999f);
    // 30 ms is 1440 samples, after which the released level has fallen to about 1/e ≈ 0.368.
    p.play({noteOff(60)}, static_cast<int>(48000 * 0.03));
    EXPECT_NEAR(p.engine.gateLevelState[0], std::exp(-1.0f), 0.01f);
}

TEST(Voices, GateLevelsFollowTheSameCurveWhateverTheBlockSize)
{
    // Six voices fill one group of four and part of the next; blocks of 7 make every chunk a short one.
    auto play = [](int blockSize) {
        sg::Engine engine;
        engine.voices = 6;
        std::vector<sg::MidiEvent> on;
        std::vector<sg::MidiEvent> off;
        for (int v = 0; v < 6; ++v)
        {
            on.push_back(noteOn(60 + v));
            off.push_back(noteOff(60 + v));
        }
        // 224 samples are seven chunks of 32, or thirty-two blocks of 7.
        render(engine, 224, on, blockSize);
        render(engine, 224, off, blockSize);
        return std::vector<float>(std::begin(engine.gateLevelState), std::end(engine.gateLevelState));
    };
    const auto whole = play(512);
    const auto shortChunks = play(7);
    // From the time constants above, voice 5 rises to about 0.9 and then falls by a factor near
    // 0.86, ending near 0.77, still mid-curve.
    EXPECT_GT(whole[5], 0.0f);
    EXPECT_LT(whole[5], 0.99f);
    // The comparison is exact: splitting the same samples into short chunks must not change a
    // single float.
    EXPECT_EQ(shortChunks, whole);
}

TEST(OutputStage, MixesScalesAndSaturatesTheOutputInputs)
{
    sg::Engine engine;
    auto* source = constantIntoOutput(engine, 5.0f);
    source->channels = 3;
    auto out = render(engine, 64);
    // Three voices of 5 V add up; 0.08 per volt into tanh.
    EXPECT_NEAR(out.left[63], std::tanh(0.08f * 15.0f), 1e-6f);
    EXPECT_EQ(out.right[63], out.left[63]); // a free right input plays the left
    // exchange reads the left peak and resets it to 0 for the next check.
    EXPECT_NEAR(engine.peakLeft.exchange(0.0f), std::tanh(1.2f), 1e-6f);

    // A NaN on the left input is silenced to 0 and keeps the left meter at 0. A second source on
    // the right input now plays there instead of the left.
    source->value = std::numeric_limits<float>::quiet_NaN();
    auto* other = insertModule<ConstantSource>(engine, constantSpec(), 2);
    other->value = 1.0f;
    engine.connect(2, 0, sg::outputModuleId, 1, 0);
    out = render(engine, 32);
    EXPECT_EQ(out.left[5], 0.0f);
    EXPECT_NEAR(out.right[5], std::tanh(0.08f), 1e-6f);
    EXPECT_EQ(engine.peakLeft.load(), 0.0f);

    // A huge value drives tanh to exactly 1.
    source->value = 1e30f;
    out = render(engine, 32);
    EXPECT_FLOAT_EQ(out.left[0], 1.0f);
}

TEST(OutputStage, AShortChunkPlaysAndMetersOnlyItsOwnSamples)
{
    sg::Engine engine;
    auto* source = constantIntoOutput(engine, 5.0f);
    // The first block fills the source's 32-sample row with 5 V.
    render(engine, 32);
    engine.peakLeft = 0.0f;
    engine.peakRight = 0.0f;
    // The source's row keeps 5 V past the five samples it writes now.
    source->value = 1.0f;
    const auto out = render(engine, 5);
    for (float sample : out.left)
        EXPECT_NEAR(sample, std::tanh(0.08f), 1e-6f);
    // The meters see only the five 1 V samples, not the stale 5 V ones.
    EXPECT_NEAR(engine.peakLeft.load(), std::tanh(0.08f), 1e-6f);
    EXPECT_NEAR(engine.peakRight.load(), std::tanh(0.08f), 1e-6f);
}

TEST(OutputStage, RampsTheVolumeLinearlyAcrossOneChunk)
{
    sg::Engine engine;
    constantIntoOutput(engine, 1.0f);
    render(engine, 32);
    // −36 dB is 10^(−36/20) = 10^−1.8 ≈ 0.0158.
    engine.volumeDb = -36.0f;
    const auto out = render(engine, 64);
    const float target = std::pow(10.0f, -1.8f);
    for (int i = 0; i < 32; ++i)
    {
        // The ramp is linear and reaches the target at the chunk's last sample: i = 0 gives 1 −
        // 0.984/32 ≈ 0.969, and i = 31 gives the target.
        const float gain = 1.0f + (target - 1.0f) * static_cast<float>(i + 1) / 32.0f;
        EXPECT_NEAR(out.left[static_cast<size_t>(i)], std::tanh(0.08f * gain), 1e-5f) << i;
    }
    // The second chunk plays at the target gain throughout.
    EXPECT_NEAR(out.left[40], std::tanh(0.08f * target), 1e-6f);
    EXPECT_FLOAT_EQ(engine.currentGain, target);
}
