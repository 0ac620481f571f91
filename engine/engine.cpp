#include "engine/engine.h"

#include "dsp/fast_math.h"
#include "dsp/lanes.h"
#include "engine/registry.h"
#include "engine/voice_sum.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(SG_REALTIME_CHECKS)
#include <sanitizer/rtsan_interface.h>
#endif

namespace sg
{

namespace
{

// The audio thread only tries the audio lock and never waits for it; releasing a lock it won does not
// wait either. The real-time sanitizer cannot tell that from a blocking unlock, so this one pair is
// exempt from its checks, and nothing else.
class AudioLockAttempt
{
public:
    explicit AudioLockAttempt(std::mutex& audioMutex) : mutex(audioMutex)
    {
#if defined(SG_REALTIME_CHECKS)
        __rtsan::ScopedDisabler exempt;
#endif
        owned = mutex.try_lock();
    }

    ~AudioLockAttempt()
    {
        if (!owned)
            return;
#if defined(SG_REALTIME_CHECKS)
        __rtsan::ScopedDisabler exempt;
#endif
        mutex.unlock();
    }

    AudioLockAttempt(const AudioLockAttempt&) = delete;
    AudioLockAttempt& operator=(const AudioLockAttempt&) = delete;

    bool ownsLock() const { return owned; }

private:
    std::mutex& mutex;
    bool owned = false;
};

bool isReleaseEvent(const MidiEvent& event)
{
    const int kind = event.status & 0xF0;
    if (event.status >= 0xF0)
        return false;
    if (kind == 0x80 || (kind == 0x90 && event.secondData == 0))
        return true;
    if (kind == 0xB0)
        return (event.firstData == 64 && event.secondData < 64) || event.firstData == 120 || event.firstData == 123;
    return false;
}

using dsp::loadQuad;
using dsp::Quad;
using dsp::storeQuad;

using dsp::roundedToQuads;

// The output's soft limit in whole quads. Lanes past the chunk's end come out silent, so that the meters can
// read whole quads too.
void shapeOutput(const float (&sum)[maxChunk], const float (&gains)[maxChunk], float (&out)[maxChunk],
                 int32_t numSamples)
{
    for (int32_t j = 0; j < numSamples; j += 4)
    {
        const Quad shaped = dsp::tanhFast(loadQuad(sum + j) * loadQuad(gains + j));
        // Bounded by one unless not a number, which must not reach the speakers.
        storeQuad(out + j, dsp::onlyWhere(dsp::magnitude(shaped) <= 1.0f, shaped));
    }
    for (int32_t i = numSamples; i < roundedToQuads(numSamples); ++i)
        out[i] = 0.0f;
}

// The larger of a meter's last peak and a chunk's loudest sample. The samples are never NaN, so the
// largest comes out the same whatever the order they are compared in.
float runningPeak(float peak, const float (&out)[maxChunk], int32_t numSamples)
{
    Quad lanes = dsp::splat(peak);
    for (int32_t j = 0; j < numSamples; j += 4)
    {
        const Quad magnitude = dsp::magnitude(loadQuad(out + j));
        lanes = dsp::select(lanes < magnitude, magnitude, lanes);
    }
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

} // namespace

Engine::Engine()
{
    for (auto& macro : macros)
        macro.store(0.5f);
    deferredEvents = std::make_unique<MidiEvent[]>(deferredEventRoom);

    const ModuleSpec* spec = findSpec(outputKind);
    auto output = spec->factory();
    output->init(*spec, outputModuleId);
    output->prepare(48000.0f);
    outputModule = output.get();
    modules.push_back(std::move(output));
    rebuildLocked();
}

Engine::~Engine()
{
    order.clear();
    cables.clear();
    while (!modules.empty())
        modules.pop_back();
}

Engine::ModuleIndex::ModuleIndex(const std::vector<std::unique_ptr<Module>>& modules)
{
    positionsById.reserve(modules.size());
    for (size_t i = 0; i < modules.size(); ++i)
        positionsById.emplace_back(modules[i]->id, static_cast<int32_t>(i));
    // Ids are unique, so the sort leaves nothing to a tie.
    std::sort(positionsById.begin(), positionsById.end());
}

int32_t Engine::ModuleIndex::positionOf(int32_t moduleId) const
{
    const auto found =
        std::lower_bound(positionsById.begin(), positionsById.end(), std::make_pair(moduleId, INT32_MIN));
    if (found == positionsById.end() || found->first != moduleId)
        return -1;
    return found->second;
}

Module* Engine::findModuleLocked(int32_t moduleId) const
{
    for (const auto& module : modules)
        if (module->id == moduleId)
            return module.get();
    return nullptr;
}

int32_t Engine::freeModuleIdLocked() const
{
    // Only reached when a loaded patch used ids up to the top of the int range: the first gap among the
    // ids in use.
    std::vector<int32_t> ids;
    ids.reserve(modules.size());
    for (const auto& module : modules)
        ids.push_back(module->id);
    std::sort(ids.begin(), ids.end());
    int32_t candidate = 1;
    for (const int32_t id : ids)
    {
        if (id > candidate)
            break;
        if (id == candidate && ++candidate == INT32_MAX)
            return -1;
    }
    return candidate;
}

Module* Engine::addModule(const std::string& type, int32_t x, int32_t row)
{
    if (type == outputKind)
        return nullptr;

    std::lock_guard editLock(editMutex);
    const ModuleSpec* spec = findSpec(type);
    if (spec == nullptr)
        return nullptr;
    // The output module is always there and not counted.
    if (modules.size() > static_cast<size_t>(maxModules))
        return nullptr;

    int32_t moduleId = nextId;
    if (moduleId <= 0 || findModuleLocked(moduleId) != nullptr)
        moduleId = freeModuleIdLocked();
    if (moduleId <= 0)
        return nullptr;

    auto module = spec->factory();
    module->init(*spec, moduleId);
    module->prepare(sampleRate);
    nextId = moduleId < INT32_MAX ? moduleId + 1 : INT32_MAX;
    module->x.store(x);
    module->row.store(row);

    Module* added = module.get();
    {
        std::lock_guard audioLock(audioMutex);
        modules.push_back(std::move(module));
        rebuildLocked();
    }
    return added;
}

void Engine::disconnect(int32_t moduleId, int32_t input)
{
    std::lock_guard editLock(editMutex);
    Module* module = findModuleLocked(moduleId);
    if (module == nullptr || input < 0 || input >= static_cast<int32_t>(module->inputs.size()))
        return;

    std::lock_guard audioLock(audioMutex);
    std::erase_if(cables, [&](const Cable& c) { return c.to == moduleId && c.toPort == input; });
    module->inputs[static_cast<size_t>(input)] = nullptr;
    rebuildLocked();
}

void Engine::connect(int32_t from, int32_t fromPort, int32_t to, int32_t toPort, int32_t colour)
{
    std::lock_guard editLock(editMutex);
    Module* source = findModuleLocked(from);
    Module* target = findModuleLocked(to);
    if (source == nullptr || target == nullptr)
        return;
    if (fromPort < 0 || fromPort >= static_cast<int32_t>(source->outputs.size()))
        return;
    if (toPort < 0 || toPort >= static_cast<int32_t>(target->inputs.size()))
        return;

    std::lock_guard audioLock(audioMutex);
    std::erase_if(cables, [&](const Cable& c) { return c.to == to && c.toPort == toPort; });
    cables.push_back({from, fromPort, to, toPort, colour});
    target->inputs[static_cast<size_t>(toPort)] = &source->outputs[static_cast<size_t>(fromPort)];
    rebuildLocked();
}

std::unique_ptr<Module> Engine::removeModule(int32_t moduleId)
{
    if (moduleId == outputModuleId)
        return nullptr;

    std::lock_guard editLock(editMutex);
    std::lock_guard audioLock(audioMutex);
    auto found = std::find_if(modules.begin(), modules.end(), [&](const auto& m) { return m->id == moduleId; });
    if (found == modules.end())
        return nullptr;

    for (const auto& cable : cables)
    {
        if (cable.from != moduleId && cable.to != moduleId)
            continue;
        for (auto& module : modules)
            if (module->id == cable.to && cable.toPort >= 0 &&
                cable.toPort < static_cast<int32_t>(module->inputs.size()))
                module->inputs[static_cast<size_t>(cable.toPort)] = nullptr;
    }
    std::erase_if(cables, [&](const Cable& c) { return c.from == moduleId || c.to == moduleId; });

    std::unique_ptr<Module> removed = std::move(*found);
    modules.erase(found);
    rebuildLocked();
    return removed;
}

std::vector<Cable> Engine::getCables() const
{
    std::lock_guard editLock(editMutex);
    return cables;
}

int32_t Engine::takeNextColour()
{
    return nextColour.fetch_add(1);
}

namespace
{

// Where each cable's source and target stand in the module list, -1 for a module the patch does not hold.
using CableEnds = std::vector<std::pair<int32_t, int32_t>>;

// An output that was skipped holds old samples; a cable just plugged in starts from silence.
void markUsedOutputs(const std::vector<std::unique_ptr<Module>>& modules, const std::vector<Cable>& cables,
                     const CableEnds& ends)
{
    std::vector<uint32_t> used(modules.size(), 0);
    for (size_t c = 0; c < cables.size(); ++c)
    {
        const int32_t source = ends[c].first;
        const int32_t port = cables[c].fromPort;
        if (source >= 0 && port >= 0 && port < 32)
            used[static_cast<size_t>(source)] |= 1u << port;
    }
    for (size_t i = 0; i < modules.size(); ++i)
    {
        Module& module = *modules[i];
        const uint32_t newlyUsed = used[i] & ~module.usedOutputs;
        for (size_t port = 0; port < module.outputs.size() && port < 32; ++port)
            if (((newlyUsed >> port) & 1u) != 0)
                module.outputs[port] = Signal{};
        module.usedOutputs = used[i];
    }
}

// The modules each module feeds, in cable order, packed into one list: module i's run from first[i] to
// first[i + 1]. inDegree counts the cables into each module.
struct Successors
{
    std::vector<size_t> first;
    std::vector<int32_t> targets;
    std::vector<int32_t> inDegree;
};

Successors successorsOf(size_t count, const std::vector<Cable>& cables, const CableEnds& ends)
{
    Successors graph{std::vector<size_t>(count + 1, 0), {}, std::vector<int32_t>(count, 0)};
    std::vector<std::pair<int32_t, int32_t>> edges;
    edges.reserve(cables.size());
    for (size_t c = 0; c < cables.size(); ++c)
    {
        const auto [source, target] = ends[c];
        if (cables[c].from == cables[c].to || source < 0 || target < 0)
            continue;
        edges.emplace_back(source, target);
        graph.first[static_cast<size_t>(source) + 1] += 1;
        graph.inDegree[static_cast<size_t>(target)] += 1;
    }
    for (size_t i = 0; i < count; ++i)
        graph.first[i + 1] += graph.first[i];
    graph.targets.resize(edges.size());
    std::vector<size_t> fill(graph.first.begin(), graph.first.end() - 1);
    for (const auto& [source, target] : edges)
        graph.targets[fill[static_cast<size_t>(source)]++] = target;
    return graph;
}

// Every module after those that feed it; the modules of a feedback loop, which no such order holds, follow
// in patch order. The output module is processed apart and stays out.
void orderByCables(const std::vector<std::unique_ptr<Module>>& modules, Successors graph, std::vector<Module*>& order)
{
    const size_t count = modules.size();
    order.clear();
    // Each module enters the queue at most once, so a list with a moving front serves as the queue.
    std::vector<int32_t> queue;
    queue.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (graph.inDegree[i] == 0 && modules[i]->id != outputModuleId)
            queue.push_back(static_cast<int32_t>(i));

    std::vector<bool> visited(count, false);
    for (size_t front = 0; front < queue.size(); ++front)
    {
        const auto current = static_cast<size_t>(queue[front]);
        order.push_back(modules[current].get());
        visited[current] = true;
        for (size_t s = graph.first[current]; s < graph.first[current + 1]; ++s)
        {
            const auto next = static_cast<size_t>(graph.targets[s]);
            graph.inDegree[next] -= 1;
            if (graph.inDegree[next] == 0 && modules[next]->id != outputModuleId)
                queue.push_back(static_cast<int32_t>(next));
        }
    }

    for (size_t i = 0; i < count; ++i)
        if (modules[i]->id != outputModuleId && !visited[i])
            order.push_back(modules[i].get());
}

} // namespace

void Engine::rebuildLocked()
{
    // Runs under the audio lock, on every edit and load: linear in cables and modules up to the id
    // lookups, so a full patch costs the audio thread no more than a block.
    const ModuleIndex index(modules);
    CableEnds ends;
    ends.reserve(cables.size());
    for (const auto& cable : cables)
        ends.emplace_back(index.positionOf(cable.from), index.positionOf(cable.to));

    markUsedOutputs(modules, cables, ends);
    orderByCables(modules, successorsOf(modules.size(), cables, ends), order);
}

void Engine::prepare(float newSampleRate)
{
    std::lock_guard editLock(editMutex);
    std::lock_guard audioLock(audioMutex);
    sampleRate = newSampleRate;
    for (auto& module : modules)
        module->prepare(newSampleRate);
    resetVoices();
}

void Engine::resetVoices()
{
    resetVoiceStates();
    for (float& level : gateLevelState)
        level = 0.0f;
    // The deferred events belong to the audio thread alone, which fills them exactly while an edit like
    // this one holds the lock; they are played on the next block as notes played during the reset.
}

void Engine::resetVoiceStates()
{
    for (auto& voice : voiceStates)
        voice = Voice{};
    numHeldNotes = 0;
    sustainPedal = false;
}

// ---------------------------------------------------------------------------------------------------------
// Rendering

void Engine::renderSilence(float* left, float* right, int32_t numSamples)
{
    for (int32_t i = 0; i < numSamples; ++i)
    {
        left[i] = 0.0f;
        right[i] = 0.0f;
    }
}

inline void Engine::holdLane(float (&lane)[maxChunk], HeldLane& held, float value, int32_t numSamples)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (held.bits == bits && held.length >= numSamples)
        return;
    for (int32_t i = 0; i < numSamples; ++i)
        lane[i] = value;
    held.bits = bits;
    held.length = numSamples;
}

void Engine::deferEvents(const MidiEvent* events, int32_t numEvents)
{
    for (int32_t e = 0; e < numEvents; ++e)
    {
        MidiEvent event = events[e];
        event.sampleOffset = 0;
        if (numDeferredEvents < deferredEventRoom)
        {
            deferredEvents[numDeferredEvents++] = event;
            continue;
        }
        if (!isReleaseEvent(event))
            continue;
        // Room is full: a release must not be lost, so it takes the place of the newest other event.
        int32_t victim = numDeferredEvents - 1;
        while (victim >= 0 && isReleaseEvent(deferredEvents[victim]))
            --victim;
        if (victim < 0)
            continue; // nothing but releases waiting; dropping a duplicate release loses nothing
        for (int32_t i = victim; i < numDeferredEvents - 1; ++i)
            deferredEvents[i] = deferredEvents[i + 1];
        deferredEvents[numDeferredEvents - 1] = event;
    }
}

void Engine::process(float* left, float* right, int32_t numSamples, const MidiEvent* events, int32_t numEvents,
                     const HostInfo& hostInfo) SG_NONBLOCKING
{
    const AudioLockAttempt audioLock(audioMutex);
    if (!audioLock.ownsLock())
    {
        if (numSamples > 0)
            renderSilence(left, right, numSamples);
        if (events != nullptr && numEvents > 0)
            deferEvents(events, numEvents);
        return;
    }

    followVoiceCount();
    float blockMacros[numMacros];
    for (int i = 0; i < numMacros; ++i)
        blockMacros[i] = macros[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    const float targetGain = std::pow(10.0f, volumeDb.load(std::memory_order_relaxed) * 0.05f);
    ProcessContext context = blockContext(hostInfo, blockMacros);

    if (numSamples <= 0)
        return;

    if (events == nullptr)
        numEvents = 0;

    const GateFollowerRates rates{std::exp(-1.0f / (sampleRate * 0.002f)), std::exp(-1.0f / (sampleRate * 0.03f))};
    int32_t nextEvent = 0;
    for (int32_t start = 0; start < numSamples; start += maxChunk)
    {
        const int32_t n = std::min(numSamples - start, maxChunk);
        nextEvent = takeEvents(events, numEvents, nextEvent, start + n);
        writeVoiceSignals(n, rates);
        runModules(context, n, static_cast<double>(start) * context.ppqPerSample + hostInfo.ppqPosition);
        renderOutput(left + start, right + start, n, targetGain);
    }
}

inline void Engine::followVoiceCount()
{
    const int32_t requestedVoices = std::clamp(voices.load(std::memory_order_relaxed), 1, maxVoices);
    if (requestedVoices != activeVoices)
    {
        activeVoices = requestedVoices;
        resetVoiceStates();
    }
}

inline ProcessContext Engine::blockContext(const HostInfo& hostInfo, const float* blockMacros) const
{
    ProcessContext context;
    context.sampleRate = sampleRate;
    context.sampleTime = 1.0f / sampleRate;
    context.numVoices = activeVoices;
    context.pitch = &pitchSignal;
    context.gate = &gateSignal;
    context.velocity = &velocitySignal;
    context.pressure = &pressureSignal;
    context.gateLevel = &gateLevelSignal;
    context.beatsPerMinute = hostInfo.beatsPerMinute > 1.0 ? hostInfo.beatsPerMinute : 120.0;
    context.playing = hostInfo.playing;
    context.ppqValid = hostInfo.ppqValid;
    context.ppqPerSample = context.beatsPerMinute / 60.0 / static_cast<double>(sampleRate);
    context.heldNotes = heldNotes;
    context.macros = blockMacros;
    return context;
}

inline int32_t Engine::takeEvents(const MidiEvent* events, int32_t numEvents, int32_t nextEvent, int32_t chunkEnd)
{
    if (numDeferredEvents > 0)
    {
        for (int32_t e = 0; e < numDeferredEvents; ++e)
            applyEvent(deferredEvents[e]);
        numDeferredEvents = 0;
    }
    while (nextEvent < numEvents && events[nextEvent].sampleOffset < chunkEnd)
        applyEvent(events[nextEvent++]);
    return nextEvent;
}

inline void Engine::writeVoiceSignals(int32_t numSamples, const GateFollowerRates& rates)
{
    pitchSignal.channels = activeVoices;
    gateSignal.channels = activeVoices;
    velocitySignal.channels = activeVoices;
    pressureSignal.channels = activeVoices;
    gateLevelSignal.channels = activeVoices;
    float gateTargets[maxVoices] = {};
    float gateSteps[maxVoices] = {};
    for (int32_t v = 0; v < activeVoices; ++v)
    {
        Voice& voice = voiceStates[v];
        const float pitch =
            voice.note >= 0 ? static_cast<float>(voice.note - 60) / 12.0f + pitchBend / 12.0f : pitchBend / 12.0f;
        const float gate = voice.gate && !voice.retrigger ? 10.0f : 0.0f;
        const float velocity = voice.velocity * 10.0f;
        const float pressure = std::max(voice.pressure, channelPressure) * 10.0f;
        holdLane(pitchSignal.samples[v], heldPitch[v], pitch, numSamples);
        holdLane(gateSignal.samples[v], heldGate[v], gate, numSamples);
        holdLane(velocitySignal.samples[v], heldVelocity[v], velocity, numSamples);
        holdLane(pressureSignal.samples[v], heldPressure[v], pressure, numSamples);
        voice.retrigger = false;

        gateTargets[v] = gate > 0.0f ? 1.0f : 0.0f;
        gateSteps[v] = 1.0f - (gateTargets[v] > gateLevelState[v] ? rates.rise : rates.fall);
    }
    followGates(gateTargets, gateSteps, numSamples);
}

inline void Engine::followGates(const float (&targets)[maxVoices], const float (&steps)[maxVoices], int32_t numSamples)
{
    // A follower whose next step rounds to nothing stays where it is for the whole chunk: its target and
    // step hold. Held notes and long releases leave every follower there most of the time.
    bool settled = true;
    for (int32_t v = 0; v < activeVoices; ++v)
    {
        const float next = gateLevelState[v] + (targets[v] - gateLevelState[v]) * steps[v];
        settled = settled && std::bit_cast<uint32_t>(next) == std::bit_cast<uint32_t>(gateLevelState[v]);
    }
    if (settled)
    {
        for (int32_t v = 0; v < activeVoices; ++v)
            holdLane(gateLevelSignal.samples[v], heldGateLevel[v], gateLevelState[v], numSamples);
    }
    else
    {
        stepGateLevels(targets, steps, numSamples);
    }
    // A released follower's step rounds to nothing once it is deep in the subnormal range, where it would
    // then stay for good, slowing every kind that reads it; far below hearing it becomes exact zero.
    for (int32_t v = 0; v < activeVoices; ++v)
        if (std::abs(gateLevelState[v]) < 1e-15f)
            gateLevelState[v] = 0.0f;
}

void Engine::stepGateLevels(const float (&targets)[maxVoices], const float (&steps)[maxVoices], int32_t numSamples)
{
    // The followers are one chain per voice; stepping them together overlaps the chains, four voices to a
    // vector. Four samples of four voices at a time turn into four samples of each voice's row, in whole quads;
    // only the chunk's own samples are stored. Lanes beyond the voices in use stand still.
    constexpr int32_t voiceQuads = maxVoices / 4;
    static_assert(maxVoices % 4 == 0);
    const int32_t quadsInUse = (activeVoices + 3) / 4;
    Quad level[voiceQuads];
    Quad target[voiceQuads];
    Quad step[voiceQuads];
    for (int32_t q = 0; q < quadsInUse; ++q)
        for (int32_t lane = 0; lane < 4; ++lane)
        {
            const int32_t v = 4 * q + lane;
            const bool inUse = v < activeVoices;
            level[q][lane] = gateLevelState[v];
            target[q][lane] = inUse ? targets[v] : gateLevelState[v];
            step[q][lane] = inUse ? steps[v] : 0.0f;
        }

    float (&rows)[maxVoices][maxChunk] = gateLevelSignal.samples;
    dsp::forEachQuad(numSamples, [&](int32_t j, int32_t count) {
        for (int32_t q = 0; q < quadsInUse; ++q)
        {
            Quad r0 = level[q] + (target[q] - level[q]) * step[q];
            Quad r1 = r0 + (target[q] - r0) * step[q];
            Quad r2 = r1 + (target[q] - r1) * step[q];
            Quad r3 = r2 + (target[q] - r2) * step[q];
            level[q] = r3;
            dsp::transpose4(r0, r1, r2, r3);
            dsp::storeFirst(rows[4 * q] + j, r0, count);
            dsp::storeFirst(rows[4 * q + 1] + j, r1, count);
            dsp::storeFirst(rows[4 * q + 2] + j, r2, count);
            dsp::storeFirst(rows[4 * q + 3] + j, r3, count);
        }
    });

    // Each follower ends where its row ends; the steps past a short chunk's end are not kept.
    for (int32_t v = 0; v < 4 * quadsInUse; ++v)
    {
        heldGateLevel[v].length = 0;
        if (v < activeVoices)
            gateLevelState[v] = rows[v][numSamples - 1];
    }
}

inline void Engine::runModules(ProcessContext& context, int32_t numSamples, double ppqPosition)
{
    context.numSamples = numSamples;
    context.pitchBend = pitchBend / 12.0f;
    context.modWheel = modWheel;
    context.numHeldNotes = numHeldNotes;
    context.ppqPosition = ppqPosition;

    for (Module* module : order)
        module->process(context);
}

inline void Engine::renderOutput(float* left, float* right, int32_t numSamples, float targetGain)
{
    const Signal* leftIn = outputModule->inputs[0];
    const Signal* rightIn = outputModule->inputs[1] != nullptr ? outputModule->inputs[1] : leftIn;
    const bool mono = rightIn == leftIn;
    // Whole quads throughout: lanes past a short chunk's end are worked out but never stored.
    const int32_t rounded = roundedToQuads(numSamples);
    float sumL[maxChunk];
    float sumR[maxChunk];
    dsp::sumVoices(leftIn, rounded, sumL);
    if (!mono)
        dsp::sumVoices(rightIn, rounded, sumR);

    const float step = (targetGain - currentGain) / static_cast<float>(numSamples);
    float gains[maxChunk];
    if (step == 0.0f)
    {
        // The volume holds: adding a zero step leaves the gain exactly where it is.
        std::fill(gains, gains + rounded, currentGain * 0.08f);
    }
    else
    {
        for (int32_t i = 0; i < rounded; ++i)
        {
            currentGain += step;
            gains[i] = currentGain * 0.08f;
        }
    }
    currentGain = targetGain;

    float outL[maxChunk];
    float outR[maxChunk];
    shapeOutput(sumL, gains, outL, numSamples);
    if (mono)
        std::copy(outL, outL + rounded, outR);
    else
        shapeOutput(sumR, gains, outR, numSamples);
    std::copy(outL, outL + numSamples, left);
    std::copy(outR, outR + numSamples, right);
    peakLeft.store(runningPeak(peakLeft.load(std::memory_order_relaxed), outL, numSamples), std::memory_order_relaxed);
    peakRight.store(runningPeak(peakRight.load(std::memory_order_relaxed), outR, numSamples),
                    std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------------------
// MIDI

void Engine::applyEvent(const MidiEvent& event)
{
    if (event.status < 0x80 || event.status >= 0xF0)
        return;

    switch (event.status & 0xF0)
    {
    case 0x90:
        if (event.secondData > 0)
            noteOn(event.firstData, static_cast<float>(event.secondData) / 127.0f);
        else
            noteOff(event.firstData);
        break;
    case 0x80:
        noteOff(event.firstData);
        break;
    case 0xA0:
        for (auto& voice : voiceStates)
            if (voice.note == event.firstData && voice.gate)
                voice.pressure = static_cast<float>(event.secondData) / 127.0f;
        break;
    case 0xB0:
        if (event.firstData == 1)
            modWheel = static_cast<float>(event.secondData) / 127.0f;
        else if (event.firstData == 64)
            setSustainPedal(event.secondData >= 64);
        else if (event.firstData == 120 || event.firstData == 123)
            allNotesOff();
        break;
    case 0xD0:
        channelPressure = static_cast<float>(event.firstData) / 127.0f;
        break;
    case 0xE0:
        pitchBend = static_cast<float>((event.secondData * 128 + event.firstData) - 8192) / 8192.0f * 2.0f;
        break;
    default:
        break;
    }
}

void Engine::removeHeldNote(int32_t note)
{
    for (int32_t i = 0; i < numHeldNotes; ++i)
    {
        if (heldNotes[i] != note)
            continue;
        for (int32_t k = i; k < numHeldNotes - 1; ++k)
            heldNotes[k] = heldNotes[k + 1];
        --numHeldNotes;
        return;
    }
}

void Engine::noteOn(int32_t note, float velocity)
{
    removeHeldNote(note);
    if (numHeldNotes < maxHeldNotes)
        heldNotes[numHeldNotes++] = note;

    if (activeVoices == 1)
    {
        Voice& voice = voiceStates[0];
        voice.note = note;
        voice.velocity = velocity;
        voice.gate = true;
        voice.sustained = false;
        return;
    }

    int32_t chosen = -1;
    for (int32_t v = 0; v < activeVoices && chosen < 0; ++v)
        if (voiceStates[v].note == note)
            chosen = v;
    if (chosen < 0)
    {
        for (int32_t v = 0; v < activeVoices; ++v)
            if (!voiceStates[v].gate && (chosen < 0 || voiceStates[v].stamp < voiceStates[chosen].stamp))
                chosen = v;
    }
    if (chosen < 0)
    {
        for (int32_t v = 0; v < activeVoices; ++v)
            if (chosen < 0 || voiceStates[v].stamp < voiceStates[chosen].stamp)
                chosen = v;
    }

    Voice& voice = voiceStates[chosen];
    voice.retrigger = voice.gate;
    voice.note = note;
    voice.gate = true;
    voice.sustained = false;
    voice.velocity = velocity;
    voice.pressure = 0.0f;
    voice.stamp = ++stampCounter;
}

void Engine::noteOff(int32_t note)
{
    removeHeldNote(note);

    if (activeVoices == 1)
    {
        Voice& voice = voiceStates[0];
        if (voice.note != note)
            return;
        if (numHeldNotes > 0)
            voice.note = heldNotes[numHeldNotes - 1];
        else if (sustainPedal)
            voice.sustained = true;
        else
            voice.gate = false;
        return;
    }

    for (int32_t v = 0; v < activeVoices; ++v)
    {
        Voice& voice = voiceStates[v];
        if (voice.note != note || !voice.gate || voice.sustained)
            continue;
        if (sustainPedal)
            voice.sustained = true;
        else
            voice.gate = false;
    }
}

void Engine::setSustainPedal(bool down)
{
    if (sustainPedal && !down)
    {
        for (auto& voice : voiceStates)
        {
            if (!voice.sustained)
                continue;
            voice.gate = false;
            voice.sustained = false;
        }
    }
    sustainPedal = down;
}

void Engine::allNotesOff()
{
    for (auto& voice : voiceStates)
    {
        voice.gate = false;
        voice.sustained = false;
    }
    numHeldNotes = 0;
}

} // namespace sg
