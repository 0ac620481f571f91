#include "support/harness.h"

#include "engine/registry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sgtest
{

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
    sg::HostInfo info = host;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min(blockSize, numSamples - start);
        std::vector<sg::MidiEvent> blockEvents;
        for (const auto& e : events)
            if (e.sampleOffset >= start && e.sampleOffset < start + n)
                blockEvents.push_back({e.sampleOffset - start, e.status, e.firstData, e.secondData});
        engine.process(out.left.data() + start, out.right.data() + start, n, blockEvents.data(),
                       static_cast<int32_t>(blockEvents.size()), info);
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
    return [&signal, hz, volts, sampleRate](int start, int n) {
        for (int i = 0; i < n; ++i)
            signal.samples[0][i] = volts * sine(hz, start + i, sampleRate);
    };
}

void fill(sg::Signal& signal, float value, int channels)
{
    signal.channels = channels;
    for (int c = 0; c < sg::maxVoices; ++c)
        for (int i = 0; i < sg::maxChunk; ++i)
            signal.samples[c][i] = value;
}

ModuleHarness::ModuleHarness(const std::string& kind, float sampleRate, int numVoices)
{
    const sg::ModuleSpec* spec = sg::findSpec(kind);
    if (spec == nullptr)
        throw std::runtime_error("no such kind: " + kind);
    instance = spec->factory();
    instance->init(*spec, 1);
    instance->prepare(sampleRate);

    context.sampleRate = sampleRate;
    context.sampleTime = 1.0f / sampleRate;
    context.pitch = &pitch;
    context.gate = &gate;
    context.velocity = &velocity;
    context.pressure = &pressure;
    context.gateLevel = &gateLevel;
    context.beatsPerMinute = 120.0;
    context.ppqPerSample = 120.0 / 60.0 / sampleRate;
    context.heldNotes = heldNotes;
    context.macros = macros;
    setVoices(numVoices);
}

int ModuleHarness::inputIndex(const std::string& portId) const
{
    const auto& ports = instance->moduleSpec->inputs;
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].id == portId)
            return static_cast<int>(i);
    throw std::runtime_error("no such input: " + portId);
}

int ModuleHarness::outputIndex(const std::string& portId) const
{
    const auto& ports = instance->moduleSpec->outputs;
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].id == portId)
            return static_cast<int>(i);
    throw std::runtime_error("no such output: " + portId);
}

int ModuleHarness::paramIndex(const std::string& paramId) const
{
    const auto& params = instance->moduleSpec->paramSpecs;
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == paramId)
            return static_cast<int>(i);
    throw std::runtime_error("no such parameter: " + paramId);
}

sg::Signal& ModuleHarness::input(const std::string& portId, int channels)
{
    const int index = inputIndex(portId);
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
    for (sg::Signal* s : {&pitch, &gate, &velocity, &pressure, &gateLevel})
        s->channels = numVoices;
    for (int v = 0; v < sg::maxVoices; ++v)
        for (int i = 0; i < sg::maxChunk; ++i)
        {
            pitch.samples[v][i] = pitchVolts[v];
            gate.samples[v][i] = gateOn[v] ? 10.0f : 0.0f;
            velocity.samples[v][i] = gateOn[v] ? 10.0f : 0.0f;
            gateLevel.samples[v][i] = gateOn[v] ? 1.0f : 0.0f;
        }
}

void ModuleHarness::setNotePitch(int voice, float volts)
{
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
    if (context.ppqValid)
        context.ppqPosition += n * context.ppqPerSample;
    samplesRendered += n;
}

std::vector<float> ModuleHarness::run(int numSamples, const std::string& outputPort, int channel,
                                      const std::function<void(int, int)>& feed, int chunk)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(numSamples));
    const int port = outputIndex(outputPort);
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min(chunk, numSamples - start);
        if (feed)
            feed(start, n);
        processChunk(n);
        const sg::Signal& s = instance->outputs[static_cast<size_t>(port)];
        const float* samples = channel < s.channels ? s.samples[channel] : nullptr;
        for (int i = 0; i < n; ++i)
            out.push_back(samples != nullptr ? samples[i] : 0.0f);
    }
    return out;
}

std::vector<std::vector<float>> ModuleHarness::runAll(int numSamples, const std::string& outputPort,
                                                      const std::function<void(int, int)>& feed)
{
    std::vector<std::vector<float>> out(sg::maxVoices);
    const int port = outputIndex(outputPort);
    int channels = 1;
    for (int start = 0; start < numSamples; start += sg::maxChunk)
    {
        const int n = std::min(sg::maxChunk, numSamples - start);
        if (feed)
            feed(start, n);
        processChunk(n);
        const sg::Signal& s = instance->outputs[static_cast<size_t>(port)];
        channels = s.channels;
        for (int c = 0; c < sg::maxVoices; ++c)
            for (int i = 0; i < n; ++i)
                out[static_cast<size_t>(c)].push_back(c < s.channels ? s.samples[c][i] : 0.0f);
    }
    out.resize(static_cast<size_t>(channels));
    return out;
}

} // namespace sgtest
