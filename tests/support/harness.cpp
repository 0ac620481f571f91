/*
 * Test helpers that build MIDI events, render an engine block by block, and drive a single module
 * of a registered kind through a ProcessContext that the harness fills as the engine would. A
 * ModuleHarness owns the module, the per-voice note signals the context points at, and one Signal
 * per plugged input port. Its run methods go through runChunks, which calls feed, processes one
 * chunk, then appends the chosen output channels, so a test sets inputs and parameters first and
 * reads outputs afterwards. expectKnobActsAs builds two fresh harnesses and compares what they
 * produce sample for sample.
 */
#include "support/harness.h"

#include "engine/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sgtest
{

// Status bytes follow MIDI: 0x90 is note on, 0x80 note off and 0xB0 a controller change, all on
// the first channel.
sg::MidiEvent noteOn(int note, int velocity, int offset)
{
    return {offset, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}

sg::MidiEvent noteOff(int note, int offset)
{
    return {offset, 0x80, static_cast<uint8_t>(note), 0};
}

sg::MidiEvent controller(int number, int value, int offset)
{
    return {offset, 0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value)};
}

Stereo render(sg::Engine& engine, int numSamples, const std::vector<sg::MidiEvent>& events, int blockSize,
              const sg::HostInfo& host)
{
    Stereo out;
    out.left.resize(static_cast<size_t>(numSamples));
    out.right.resize(static_cast<size_t>(numSamples));
    // A copy, so the musical position can advance from block to block without changing the
    // caller's HostInfo.
    sg::HostInfo info = host;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min(blockSize, numSamples - start);
        std::vector<sg::MidiEvent> blockEvents;
        // Each event goes to the block that contains its sample offset, rebased to that block's
        // start; events at or past numSamples are never sent.
        for (const auto& e : events)
            if (e.sampleOffset >= start && e.sampleOffset < start + n)
                blockEvents.push_back({e.sampleOffset - start, e.status, e.firstData, e.secondData});
        engine.process(out.left.data() + start, out.right.data() + start, n, blockEvents.data(),
                       static_cast<int32_t>(blockEvents.size()), info);
        // Advances by beats: 512 samples at 120 bpm and 48000 Hz move the position by 512 * 2 /
        // 48000, about 0.0213 beats.
        if (info.ppqValid)
            info.ppqPosition += n * info.beatsPerMinute / 60.0 / engine.sampleRate;
    }
    return out;
}

float sine(double hz, double sample, double sampleRate)
{
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * sample / sampleRate));
}

std::function<void(int start, int n)> sineInto(sg::Signal& signal, double hz, float volts, double sampleRate)
{
    // The signal is captured by reference, so it must outlive every call of the returned function.
    return [&signal, hz, volts, sampleRate](int start, int n) {
        for (int i = 0; i < n; ++i)
            signal.samples[0][i] = volts * sine(hz, start + i, sampleRate);
    };
}

void fill(sg::Signal& signal, float value, int channels)
{
    signal.channels = channels;
    // Every channel and sample is written whatever `channels` is, so channels past the count also
    // hold the value.
    for (int c = 0; c < sg::maxVoices; ++c)
        for (int i = 0; i < sg::maxChunk; ++i)
            signal.samples[c][i] = value;
}

ModuleHarness::ModuleHarness(const std::string& kind, float sampleRate, int numVoices)
{
    const sg::ModuleSpec* spec = sg::findSpec(kind);
    // An unknown kind throws instead of returning a harness without a module.
    if (spec == nullptr)
        throw std::runtime_error("no such kind: " + kind);
    instance = spec->factory();
    instance->init(*spec, 1);
    instance->prepare(sampleRate);

    // The context points at this harness's own members, so the harness has to stay where it was
    // built for the module to read the right note signals.
    context.sampleRate = sampleRate;
    context.sampleTime = 1.0f / sampleRate;
    context.pitch = &pitch;
    context.gate = &gate;
    context.velocity = &velocity;
    context.pressure = &pressure;
    context.gateLevel = &gateLevel;
    context.beatsPerMinute = 120.0;
    // Beats per sample at 120 bpm: at 48000 Hz this is 1/24000 of a beat.
    context.ppqPerSample = 120.0 / 60.0 / sampleRate;
    context.heldNotes = heldNotes;
    context.macros = macros;
    setVoices(numVoices);
}

namespace
{

// Position of the port or parameter with this id in a kind's list.
template <typename Specs>
int indexOf(const Specs& specs, const std::string& id, const char* what)
{
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return static_cast<int>(i);
    throw std::runtime_error(std::string("no such ") + what + ": " + id);
}

// Appends the first n samples of one channel of a signal; a channel the signal does not carry reads 0.
void appendChannel(std::vector<float>& out, const sg::Signal& signal, int channel, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(channel < signal.channels ? signal.samples[channel][i] : 0.0f);
}

} // namespace

int ModuleHarness::inputIndex(const std::string& portId) const
{
    return indexOf(instance->moduleSpec->inputs, portId, "input");
}

int ModuleHarness::outputIndex(const std::string& portId) const
{
    return indexOf(instance->moduleSpec->outputs, portId, "output");
}

int ModuleHarness::paramIndex(const std::string& paramId) const
{
    return indexOf(instance->moduleSpec->paramSpecs, paramId, "parameter");
}

sg::Signal& ModuleHarness::input(const std::string& portId, int channels)
{
    const int index = inputIndex(portId);
    // The map keeps one Signal per port id, so a second call returns and replugs the same object,
    // with only its channel count updated.
    auto& owned = ownedInputs[portId];
    if (!owned)
        owned = std::make_unique<sg::Signal>();
    owned->channels = channels;
    instance->inputs[static_cast<size_t>(index)] = owned.get();
    return *owned;
}

void ModuleHarness::unplug(const std::string& portId)
{
    instance->inputs[static_cast<size_t>(inputIndex(portId))] = nullptr;
}

void ModuleHarness::setParam(const std::string& paramId, float value)
{
    instance->setParam(paramIndex(paramId), value);
}

float ModuleHarness::param(const std::string& paramId) const
{
    return instance->param(paramIndex(paramId));
}

const sg::Signal& ModuleHarness::output(const std::string& portId) const
{
    return instance->outputs[static_cast<size_t>(outputIndex(portId))];
}

void ModuleHarness::setVoices(int numVoices)
{
    context.numVoices = numVoices;
    // Pressure gets only the channel count here; its samples keep whatever a test wrote into them.
    for (sg::Signal* s : {&pitch, &gate, &velocity, &pressure, &gateLevel})
        s->channels = numVoices;
    // All maxVoices voices are written, not only numVoices, so raising the voice count later still
    // finds consistent values.
    for (int v = 0; v < sg::maxVoices; ++v)
        for (int i = 0; i < sg::maxChunk; ++i)
        {
            pitch.samples[v][i] = pitchVolts[v];
            // A held voice gets a 10 V gate and velocity and a gate level of 1; a released voice
            // gets 0 in all three.
            gate.samples[v][i] = gateOn[v] ? 10.0f : 0.0f;
            velocity.samples[v][i] = gateOn[v] ? 10.0f : 0.0f;
            gateLevel.samples[v][i] = gateOn[v] ? 1.0f : 0.0f;
        }
}

void ModuleHarness::setNotePitch(int voice, float volts)
{
    // Re-running setVoices copies the new pitch into every sample of the pitch signal.
    pitchVolts[voice] = volts;
    setVoices(context.numVoices);
}

void ModuleHarness::setNoteGate(int voice, bool on)
{
    gateOn[voice] = on;
    setVoices(context.numVoices);
}

void ModuleHarness::processChunk(int n)
{
    context.numSamples = n;
    instance->process(context);
    // The musical position moves only when the test has marked it valid, in the same way render
    // does.
    if (context.ppqValid)
        context.ppqPosition += n * context.ppqPerSample;
    samplesRendered += n;
}

void ModuleHarness::runChunks(int numSamples, int chunk, const std::function<void(int start, int n)>& feed,
                              const std::function<void(int n)>& collect)
{
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min(chunk, numSamples - start);
        // feed is optional; collect is always called, after the chunk is processed.
        if (feed)
            feed(start, n);
        processChunk(n);
        collect(n);
    }
}

std::vector<float> ModuleHarness::run(int numSamples, const std::string& outputPort, int channel,
                                      const std::function<void(int, int)>& feed, int chunk)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(numSamples));
    // The reference is taken once before running: the module writes each chunk into that same
    // output Signal.
    const sg::Signal& s = output(outputPort);
    runChunks(numSamples, chunk, feed, [&](int n) { appendChannel(out, s, channel, n); });
    return out;
}

std::vector<std::vector<float>> ModuleHarness::runAll(int numSamples, const std::string& outputPort,
                                                      const std::function<void(int, int)>& feed)
{
    std::vector<std::vector<float>> out(sg::maxVoices);
    const sg::Signal& s = output(outputPort);
    runChunks(numSamples, sg::maxChunk, feed, [&](int n) {
        for (int c = 0; c < sg::maxVoices; ++c)
            appendChannel(out[static_cast<size_t>(c)], s, c, n);
    });
    // The channel count is read after processing, since the module sets it; with no samples run,
    // one empty channel is kept.
    out.resize(static_cast<size_t>(numSamples > 0 ? s.channels : 1));
    return out;
}

std::map<std::string, std::vector<float>> ModuleHarness::runOutputs(int numSamples,
                                                                    const std::vector<std::string>& outputPorts,
                                                                    int channel,
                                                                    const std::function<void(int, int)>& feed)
{
    std::map<std::string, std::vector<float>> out;
    // Pointers into the map stay valid while other ports are inserted, so each chunk appends
    // straight into the result.
    std::vector<std::pair<const sg::Signal*, std::vector<float>*>> collected;
    for (const auto& port : outputPorts)
        collected.emplace_back(&output(port), &out[port]);
    runChunks(numSamples, sg::maxChunk, feed, [&](int n) {
        for (auto& [signal, samples] : collected)
            appendChannel(*samples, *signal, channel, n);
    });
    return out;
}

void expectKnobActsAs(const KnobCase& knob, const std::function<std::vector<float>(ModuleHarness&)>& play,
                      float sampleRate, int voices)
{
    std::vector<float> heard[2];
    for (int k = 0; k < 2; ++k)
    {
        ModuleHarness h(knob.kind, sampleRate, voices);
        // Run 0 uses the value under test and run 1 the value it should behave as; everything else
        // starts the same.
        h.setParam(knob.param, k == 0 ? knob.set : knob.actsAs);
        heard[k] = play(h);
    }
    EXPECT_TRUE(allFinite(heard[0])) << knob.kind << " " << knob.param;
    // Exact equality of every sample: any difference at all, however small, fails the test.
    EXPECT_TRUE(heard[0] == heard[1]) << knob.kind << " " << knob.param << " at " << knob.set;
}

} // namespace sgtest
