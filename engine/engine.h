#pragma once

#include "engine/module.h"
#include "engine/patch_data.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sg
{

struct Cable
{
    int32_t from = 0;
    int32_t fromPort = 0;
    int32_t to = 0;
    int32_t toPort = 0;
    int32_t colour = 0;
};

struct MidiEvent
{
    int32_t sampleOffset = 0;
    uint8_t status = 0;
    uint8_t firstData = 0;
    uint8_t secondData = 0;
};

struct HostInfo
{
    double beatsPerMinute = 120.0;
    bool playing = false;
    bool ppqValid = false;
    double ppqPosition = 0.0;
};

// One patch: its modules, cables and processing order, the voices played by MIDI, and the output stage.
//
// Lock order: editMutex, then audioMutex. Readers on the message thread take editMutex alone; every
// change of the lists takes both. The audio thread only ever tries audioMutex.
class Engine
{
public:
    struct Voice
    {
        int32_t note = -1;
        bool gate = false;
        bool sustained = false;
        bool retrigger = false;
        float velocity = 0.0f;
        float pressure = 0.0f;
        uint64_t stamp = 0;
    };

    static constexpr int maxHeldNotes = 32;
    // The most modules one patch may hold besides the output module, whichever way it comes in (a patch
    // file, a saved state, patch data, the rack's menus), so that memory and load time stay bounded. An
    // echo, the largest kind, keeps 2 MB of delay line at 48 kHz (4 MB at 96 kHz, 8 MB at 192 kHz), all of
    // it written when the module is prepared: this many echoes, and as many more built while they still
    // play, keep the whole application far below 1 GiB up to 96 kHz and load within a second at 48 kHz.
    static constexpr int32_t maxModules = 64;
    // Events of blocks that met a busy audio lock wait here for the next block that runs.
    static constexpr int deferredEventRoom = 2048;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A new module of the given kind, owned by the engine; null for the output kind, an unknown kind, or when the
    // patch holds maxModules modules already.
    Module* addModule(const std::string& type, int32_t x, int32_t row);

    // Removes the cable into the given input, if any.
    void disconnect(int32_t moduleId, int32_t input);

    // Joins an output to an input, replacing any cable into that input. Bad ids or ports change nothing.
    void connect(int32_t from, int32_t fromPort, int32_t to, int32_t toPort, int32_t colour);

    // Unlinks a module (never the output module) and hands it back, so that the caller destroys it after
    // the locks are released; null when there is no such module.
    std::unique_ptr<Module> removeModule(int32_t moduleId);

    std::vector<Cable> getCables() const;

    // The colour counter's value for a new cable, moving the counter on. The rack takes colours on the message
    // thread while a host may restore a state, which resets the counter, on its own.
    int32_t takeNextColour();

    // Recomputes the processing order; the caller holds both locks (or the engine is not shared yet).
    void rebuildLocked();

    PatchData getPatch() const;

    // Replaces the whole patch and returns every module it replaced, for the caller to destroy; the old
    // output module is always among them. A patch that would hold more than maxModules modules is refused
    // as a whole: the engine stays as it was and the list comes back empty.
    std::vector<std::unique_ptr<Module>> setPatch(const PatchData& patch);

    // Whether setPatch would take the patch: it counts what would be built (entries of a known kind other
    // than the output, with an id above 0 that no earlier such entry has), so entries it would skip never
    // make a patch too large. Needs no engine and no lock.
    static bool withinModuleLimit(const PatchData& patch);
    // How many modules setPatch would build of the patch (the output module not counted), to tell how far
    // a refused patch lies over maxModules.
    static size_t countedModules(const PatchData& patch);

    // Sets the rate and prepares every module under both locks, then resets the voices.
    void prepare(float newSampleRate);

    // Forgets every voice, held note, the pedal and the gate-level followers.
    void resetVoices();

    void process(float* left, float* right, int32_t numSamples, const MidiEvent* events, int32_t numEvents,
                 const HostInfo& hostInfo) SG_NONBLOCKING;

    std::atomic<int32_t> voices{8};
    std::atomic<float> volumeDb{0.0f};
    std::array<std::atomic<float>, numMacros> macros{};
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    mutable std::mutex editMutex;
    std::mutex audioMutex;
    std::vector<std::unique_ptr<Module>> modules;
    std::vector<Cable> cables;
    std::vector<Module*> order;
    Module* outputModule = nullptr;
    int32_t nextId = 1;
    std::atomic<int32_t> nextColour{0};
    float sampleRate = 48000.0f;
    Voice voiceStates[maxVoices];
    int32_t activeVoices = 8;
    int32_t heldNotes[maxHeldNotes] = {};
    int32_t numHeldNotes = 0;
    bool sustainPedal = false;
    float pitchBend = 0.0f;
    float modWheel = 0.0f;
    float channelPressure = 0.0f;
    uint64_t stampCounter = 0;
    Signal pitchSignal;
    Signal gateSignal;
    Signal velocitySignal;
    Signal pressureSignal;
    Signal gateLevelSignal;
    float gateLevelState[maxVoices] = {};
    float currentGain = 1.0f;

private:
    // Positions in `modules` sorted by module id, for the operations that look up many ids at once (a
    // whole patch in or out, the processing order): each lookup is a binary search, not a walk.
    class ModuleIndex
    {
    public:
        explicit ModuleIndex(const std::vector<std::unique_ptr<Module>>& modules);
        // Position of the module with this id in the list indexed, or -1.
        int32_t positionOf(int32_t moduleId) const;

    private:
        std::vector<std::pair<int32_t, int32_t>> positionsById;
    };

    Module* findModuleLocked(int32_t moduleId) const;
    int32_t freeModuleIdLocked() const;
    void renderSilence(float* left, float* right, int32_t numSamples);
    void deferEvents(const MidiEvent* events, int32_t numEvents);
    void applyEvent(const MidiEvent& event);
    void noteOn(int32_t note, float velocity);
    void noteOff(int32_t note);
    void setSustainPedal(bool down);
    void allNotesOff();
    void removeHeldNote(int32_t note);
    void resetVoiceStates();

    // The steps of process(): once a block, the voice count and the context; then, chunk by chunk, the MIDI
    // into the voices, the voices into their signals, the modules in order, and the output stage with its
    // meters. Defined inline in engine.cpp, so that they cost no calls of their own (stepping the gate levels
    // is the one out-of-line step: most chunks do not reach it).
    struct GateFollowerRates
    {
        float rise = 0.0f;
        float fall = 0.0f;
    };
    void followVoiceCount();
    ProcessContext blockContext(const HostInfo& hostInfo, const float* blockMacros) const;
    int32_t takeEvents(const MidiEvent* events, int32_t numEvents, int32_t nextEvent, int32_t chunkEnd);
    void writeVoiceSignals(int32_t numSamples, const GateFollowerRates& rates);
    void followGates(const float (&targets)[maxVoices], const float (&steps)[maxVoices], int32_t numSamples);
    void stepGateLevels(const float (&targets)[maxVoices], const float (&steps)[maxVoices], int32_t numSamples);
    void runModules(ProcessContext& context, int32_t numSamples, double ppqPosition);
    void renderOutput(float* left, float* right, int32_t numSamples, float targetGain);

    // One voice's lane of a signal the engine makes, held at a single value: the value's bits and how many
    // samples from the start hold it. Only the engine writes these signals, so a chunk that holds the same
    // value again need not write anything.
    struct HeldLane
    {
        uint32_t bits = 0;
        int32_t length = 0;
    };
    static void holdLane(float (&lane)[maxChunk], HeldLane& held, float value, int32_t numSamples);
    HeldLane heldPitch[maxVoices];
    HeldLane heldGate[maxVoices];
    HeldLane heldVelocity[maxVoices];
    HeldLane heldPressure[maxVoices];
    HeldLane heldGateLevel[maxVoices];

    // Filled only by the audio thread; sized at construction and never grown.
    std::unique_ptr<MidiEvent[]> deferredEvents;
    int32_t numDeferredEvents = 0;
};

} // namespace sg
