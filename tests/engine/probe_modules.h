#pragma once

// Small module kinds that exist only in the engine tests: they record when they run and what the
// engine handed them, so graph order and per-voice signals can be checked without any real kind.

#include "engine/engine.h"

#include <memory>
#include <string>
#include <vector>

namespace sgtest
{

// Every Probe appends its id here when it runs.
inline std::vector<int>& runLog()
{
    static std::vector<int> log;
    return log;
}

// Two inputs, two outputs. Output 0 = input 0 (as it was read) + 1, so a chain or a loop shows which
// chunk each module saw; output 1 = the value of parameter "level".
class Probe final : public sg::Module
{
public:
    void process(const sg::ProcessContext& context) override
    {
        runLog().push_back(id);
        lastNumSamples = context.numSamples;
        numSamplesSeen.push_back(context.numSamples);
        const sg::Signal* in = inputs[0];
        const float level = param(0);
        outputs[0].channels = 1;
        outputs[1].channels = 1;
        for (int i = 0; i < context.numSamples; ++i)
        {
            outputs[0].samples[0][i] = (in != nullptr ? in->samples[0][i] : 0.0f) + 1.0f;
            outputs[1].samples[0][i] = level;
        }
    }

    int lastNumSamples = 0;
    std::vector<int> numSamplesSeen;
};

// Copies the engine's per-voice signals to its outputs and keeps the last context it saw.
class ContextProbe final : public sg::Module
{
public:
    void process(const sg::ProcessContext& context) override
    {
        const sg::Signal* sources[5] = {context.pitch, context.gate, context.velocity, context.pressure,
                                        context.gateLevel};
        for (int k = 0; k < 5; ++k)
            outputs[static_cast<size_t>(k)] = *sources[k];
        last = context;
        held.assign(context.heldNotes, context.heldNotes + context.numHeldNotes);
        macros.assign(context.macros, context.macros + 8);
        ++chunks;
    }

    sg::ProcessContext last;
    std::vector<int> held;
    std::vector<float> macros;
    int chunks = 0;
};

// Writes one value, set by the test, to every sample of its only output.
class ConstantSource final : public sg::Module
{
public:
    void process(const sg::ProcessContext& context) override
    {
        outputs[0].channels = channels;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < context.numSamples; ++i)
                outputs[0].samples[c][i] = value;
    }

    float value = 0.0f;
    int channels = 1;
};

inline const sg::ModuleSpec& probeSpec()
{
    static const sg::ModuleSpec spec = {
        .id = "probe",
        .name = "Probe",
        .help = "",
        .category = sg::Category::tools,
        .widthHp = 4,
        .paramSpecs =
            {{.id = "level", .name = "Level", .min = -10.0f, .max = 10.0f, .defaultValue = 0.0f},
             {.id = "steps", .name = "Steps", .min = -5.0f, .max = 5.0f, .defaultValue = 1.0f, .stepped = true}},
        .inputs = {{.id = "a", .name = "A"}, {.id = "b", .name = "B"}},
        .outputs = {{.id = "x", .name = "X"}, {.id = "y", .name = "Y"}},
        .factory = [] { return std::make_unique<Probe>(); },
    };
    return spec;
}

inline const sg::ModuleSpec& contextProbeSpec()
{
    static const sg::ModuleSpec spec = {
        .id = "contextprobe",
        .name = "Context",
        .help = "",
        .category = sg::Category::tools,
        .widthHp = 4,
        .outputs = {{.id = "pitch"}, {.id = "gate"}, {.id = "velocity"}, {.id = "pressure"}, {.id = "gatelevel"}},
        .factory = [] { return std::make_unique<ContextProbe>(); },
    };
    return spec;
}

inline const sg::ModuleSpec& constantSpec()
{
    static const sg::ModuleSpec spec = {
        .id = "constant",
        .name = "Constant",
        .help = "",
        .category = sg::Category::tools,
        .widthHp = 4,
        .outputs = {{.id = "out"}},
        .factory = [] { return std::make_unique<ConstantSource>(); },
    };
    return spec;
}

// Puts a module of a test-only kind into the engine under both locks, as the engine's own edits do.
template <typename T = sg::Module>
T* insertModule(sg::Engine& engine, const sg::ModuleSpec& spec, int id)
{
    auto module = spec.factory();
    module->init(spec, id);
    module->prepare(engine.sampleRate);
    T* raw = static_cast<T*>(module.get());
    std::lock_guard edit(engine.editMutex);
    std::lock_guard audio(engine.audioMutex);
    engine.modules.push_back(std::move(module));
    engine.rebuildLocked();
    return raw;
}

inline std::vector<int> orderIds(const sg::Engine& engine)
{
    std::vector<int> ids;
    for (const sg::Module* m : engine.order)
        ids.push_back(m->id);
    return ids;
}

} // namespace sgtest
