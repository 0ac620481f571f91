#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Builds with the real-time sanitizer mark the render path; anything on it that allocates, locks or
// calls into the system then fails the run.
#if defined(SG_REALTIME_CHECKS)
#define SG_NONBLOCKING [[clang::nonblocking]]
#else
#define SG_NONBLOCKING
#endif

namespace sg
{

inline constexpr int maxVoices = 8;
inline constexpr int maxChunk = 32;
// The patch-wide macro knobs the engine holds and hands to every module with each chunk.
inline constexpr int numMacros = 8;

// The stereo output every patch has: its kind id and its module id, which no other module of a patch takes.
inline constexpr char outputKind[] = "output";
inline constexpr int32_t outputModuleId = 0;

// One module output for one chunk: a channel per voice, or one channel that stands for every voice.
struct Signal
{
    int32_t channels = 1;
    float samples[maxVoices][maxChunk] = {};
};

enum class Category : int32_t {
    soundSources = 0,
    filters = 1,
    modulation = 2,
    control = 3,
    effects = 4,
    tools = 5,
    system = 6,
};

enum class DisplayKind : int32_t {
    none = 0,
    scope = 1,
    envelope = 2,
    wave = 3,
};

enum class ControlStyle : int32_t {
    largeKnob = 0,
    smallKnob = 1,
    choiceButton = 2,
    verticalFader = 3,
};

enum class ParamUnit : int32_t {
    plain = 0,
    percent = 1,
    frequency = 2,
    time = 3,
    decibels = 4,
    semitones = 5,
    octaves = 6,
    volts = 7,
    choice = 8,
    integer = 9,
    tempo = 10,
    ratio = 11,
    divider = 12,
    faderLevel = 13,
    pan = 14,
    waveShape = 15,
    cents = 16,
};

struct PortSpec
{
    std::string id;
    std::string name;
    std::string help;
    int32_t light = -1;
};

struct ParamSpec
{
    std::string id;
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    float skewCentre = 0.0f;
    ParamUnit unit = ParamUnit::plain;
    ControlStyle style = ControlStyle::largeKnob;
    std::vector<std::string> choices;
    int32_t light = -1;
    int32_t macro = -1;
    bool stepped = false;
    std::string help;
};

// A value the parameter can hold: inside its range, a stepped one rounded half away from zero; a value that
// is not a number (a damaged file may hold "nan" or "inf") is no setting anyone chose and gives the default.
float legalValue(const ParamSpec& spec, float value);

class Module;

struct ModuleSpec
{
    std::string id;
    std::string name;
    std::string help;
    Category category = Category::soundSources;
    int32_t widthHp = 0;
    int32_t columns = 0;
    DisplayKind display = DisplayKind::none;
    int32_t displayHeight = 0;
    int32_t lightCount = 0;
    std::vector<ParamSpec> paramSpecs;
    std::vector<PortSpec> inputs;
    std::vector<PortSpec> outputs;
    std::function<std::unique_ptr<Module>()> factory;
};

// Everything a module needs to render one chunk. Built on the audio thread's stack for each chunk;
// modules must not keep pointers into it.
struct ProcessContext
{
    float sampleRate = 48000.0f;
    float sampleTime = 1.0f / 48000.0f;
    int32_t numSamples = 0;
    int32_t numVoices = 1;
    const Signal* pitch = nullptr;
    const Signal* gate = nullptr;
    const Signal* velocity = nullptr;
    const Signal* pressure = nullptr;
    const Signal* gateLevel = nullptr;
    float pitchBend = 0.0f; // volts
    float modWheel = 0.0f;
    double beatsPerMinute = 120.0;
    bool playing = false;
    bool ppqValid = false;
    double ppqPosition = 0.0;
    double ppqPerSample = 0.0;
    const int32_t* heldNotes = nullptr;
    int32_t numHeldNotes = 0;
    // The macro knobs' values, numMacros of them.
    const float* macros = nullptr;
};

class Module
{
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    virtual ~Module() = default;

    // Binds a module fresh from its factory to its kind: ports, parameter defaults, lights.
    void init(const ModuleSpec& spec, int32_t moduleId);

    virtual void prepare(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void process(const ProcessContext& context) SG_NONBLOCKING = 0;
    virtual int32_t widthHp() const;
    virtual int32_t visibleInputs() const;

    float param(int index) const { return paramValues[index].load(std::memory_order_relaxed); }
    void setParam(int index, float value) { paramValues[index].store(value, std::memory_order_relaxed); }
    float light(int index) const { return lights[index].load(std::memory_order_relaxed); }
    void setLight(int index, float value) { lights[index].store(value, std::memory_order_relaxed); }

    const ModuleSpec* moduleSpec = nullptr;
    int32_t id = 0;
    std::atomic<int32_t> x{0};
    std::atomic<int32_t> row{0};
    std::vector<const Signal*> inputs;
    std::vector<Signal> outputs;
    // One bit per output that some cable reads. Kinds may skip the work of an output nobody hears; the
    // engine keeps it current, and a module outside an engine has every output in use.
    uint32_t usedOutputs = ~0u;
    bool outputUsed(int port) const { return port >= 32 || ((usedOutputs >> port) & 1u) != 0; }
    float sampleRate = 48000.0f;
    std::unique_ptr<std::atomic<float>[]> paramValues;
    std::unique_ptr<std::atomic<float>[]> lights;
    int32_t numParams = 0;
    int32_t numLights = 0;
};

} // namespace sg
