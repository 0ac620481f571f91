#pragma once

// Test helpers: play an engine with MIDI, or drive one module directly with hand-made input signals,
// and measure what comes out the way a musician would hear it.

#include "engine/engine.h"
#include "engine/module.h"
#include "support/measure.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sgtest
{

sg::MidiEvent noteOn(int note, int velocity = 100, int offset = 0);
sg::MidiEvent noteOff(int note, int offset = 0);
sg::MidiEvent controller(int number, int value, int offset = 0);

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Renders numSamples through Engine::process in blocks; events go into the first block.
Stereo render(sg::Engine& engine, int numSamples, const std::vector<sg::MidiEvent>& events = {}, int blockSize = 512,
              const sg::HostInfo& host = {});

// A sine of amplitude 1 at `hz`, at sample index `sample`: the test tone played into filters and effects.
float sine(double hz, double sample, double sampleRate = 48000.0);
// Fills channel 0 of a signal with a sine of `volts` amplitude, for the `feed` of ModuleHarness::run.
std::function<void(int start, int n)> sineInto(sg::Signal& signal, double hz, float volts = 1.0f,
                                               double sampleRate = 48000.0);

// Drives one module of a registered kind outside the engine. Inputs are plain signals owned by the
// harness; the context carries per-voice note signals that a test can set like the engine would.
class ModuleHarness
{
public:
    explicit ModuleHarness(const std::string& kind, float sampleRate = 48000.0f, int numVoices = 1);

    sg::Module& module() { return *instance; }
    const sg::ModuleSpec& spec() const { return *instance->moduleSpec; }

    // Plugs a signal owned by the harness into the input; the same signal is returned on later calls.
    sg::Signal& input(const std::string& portId, int channels = 1);
    void unplug(const std::string& portId);
    void setParam(const std::string& paramId, float value);
    float param(const std::string& paramId) const;
    const sg::Signal& output(const std::string& portId) const;
    int inputIndex(const std::string& portId) const;
    int outputIndex(const std::string& portId) const;
    int paramIndex(const std::string& paramId) const;

    // Sets every voice's note signals (volts, 10 V gates) as the engine would for held notes.
    void setVoices(int numVoices);
    void setNotePitch(int voice, float volts);
    void setNoteGate(int voice, bool on);

    // Runs numSamples in chunks of at most 32 (or `chunk`); `feed(start, n)` fills the inputs before
    // each chunk. Returns channel `channel` of the output port, concatenated.
    std::vector<float> run(int numSamples, const std::string& outputPort, int channel = 0,
                           const std::function<void(int start, int n)>& feed = {}, int chunk = sg::maxChunk);
    // Runs and collects every channel of an output: result[c] is channel c.
    std::vector<std::vector<float>> runAll(int numSamples, const std::string& outputPort,
                                           const std::function<void(int start, int n)>& feed = {});
    // Runs once and collects channel `channel` of several outputs, by port id.
    std::map<std::string, std::vector<float>> runOutputs(int numSamples, const std::vector<std::string>& outputPorts,
                                                         int channel = 0,
                                                         const std::function<void(int start, int n)>& feed = {});

    void processChunk(int n);

    sg::ProcessContext context;
    sg::Signal pitch;
    sg::Signal gate;
    sg::Signal velocity;
    sg::Signal pressure;
    sg::Signal gateLevel;
    float macros[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    int32_t heldNotes[32] = {};
    double samplesRendered = 0.0;

private:
    // Runs numSamples in chunks of at most `chunk`: feed(start, n) before each, collect(n) after it.
    void runChunks(int numSamples, int chunk, const std::function<void(int start, int n)>& feed,
                   const std::function<void(int n)>& collect);

    std::unique_ptr<sg::Module> instance;
    std::map<std::string, std::unique_ptr<sg::Signal>> ownedInputs;
    float pitchVolts[sg::maxVoices] = {};
    bool gateOn[sg::maxVoices] = {};
};

// Fills every sample of every channel of a signal with one value.
void fill(sg::Signal& signal, float value, int channels = 1);

// The ids of a kind's parameters, inputs or outputs, in the order it declares them.
template <typename Spec>
std::vector<std::string> idsOf(const std::vector<Spec>& specs)
{
    std::vector<std::string> ids;
    for (const Spec& spec : specs)
        ids.push_back(spec.id);
    return ids;
}

// A kind's parameter, input or output by its id; a missing one fails the test that asks for it.
template <typename Spec>
const Spec& byId(const std::vector<Spec>& specs, const std::string& id)
{
    for (const Spec& spec : specs)
        if (spec.id == id)
            return spec;
    throw std::invalid_argument("no \"" + id + "\" declared");
}

// Knob values reach the kinds unchecked from hosts and patch files: a knob set to `set` must sound exactly as
// one set to `actsAs` (the nearest end of its range, or the default for NaN). `play` drives a fresh harness of
// the kind and returns everything heard.
struct KnobCase
{
    const char* kind;
    const char* param;
    float set;
    float actsAs;
};

void expectKnobActsAs(const KnobCase& knob, const std::function<std::vector<float>(ModuleHarness&)>& play,
                      float sampleRate = 48000.0f, int voices = 1);

} // namespace sgtest
