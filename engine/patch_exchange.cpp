#include "engine/engine.h"
#include "engine/registry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

namespace sg
{

namespace
{

// Positions beyond these are no layout anyone made by hand; keeping them bounded keeps the rack's
// row * 392 + 8 and x + width inside the int range after a save and load.
constexpr int32_t maxStoredX = 1 << 20;
constexpr int32_t maxStoredRow = 4096;

const ParamSpec* findParam(const ModuleSpec& spec, const std::string& id, int* index)
{
    for (size_t i = 0; i < spec.paramSpecs.size(); ++i)
    {
        if (spec.paramSpecs[i].id == id)
        {
            *index = static_cast<int>(i);
            return &spec.paramSpecs[i];
        }
    }
    return nullptr;
}

int findPort(const std::vector<PortSpec>& ports, const std::string& id)
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void applyParams(Module& module, const ModuleSpec& spec, const PatchData::ModuleData& data)
{
    bool hadFine = false;
    for (const auto& [paramId, value] : data.paramValues)
    {
        if (paramId == "fine")
            hadFine = true;
        int index = 0;
        if (const ParamSpec* param = findParam(spec, paramId, &index))
            module.setParam(index, legalValue(*param, value));
    }

    // Older patches kept fractional semitones in "tune"; the cents go to "fine".
    int fineIndex = 0;
    const ParamSpec* fine = findParam(spec, "fine", &fineIndex);
    if (hadFine || fine == nullptr || data.paramValues.empty())
        return;
    for (const auto& [paramId, value] : data.paramValues)
    {
        if (paramId != "tune" || !std::isfinite(value))
            continue;
        // "tune" itself keeps the whole semitones as legalValue rounds them, halves away from zero.
        const float cents = (value - std::round(value)) * 100.0f;
        module.setParam(fineIndex, legalValue(*fine, cents));
    }
}

// A patch's modules built, initialised and prepared off the audio thread, the output module first. What
// cannot be built (an unknown kind, a repeated or missing id) is left out; the rest of the patch stays.
struct BuiltModules
{
    std::vector<std::unique_ptr<Module>> modules;
    std::map<int32_t, Module*> byId;
    Module* output = nullptr;
    int64_t largestId = 0;
};

BuiltModules buildModules(const PatchData& patch, float sampleRate)
{
    BuiltModules built;
    const ModuleSpec* outputSpec = findSpec(outputKind);
    auto output = outputSpec->factory();
    output->init(*outputSpec, outputModuleId);
    output->prepare(sampleRate);
    built.output = output.get();
    built.byId[outputModuleId] = built.output;
    built.modules.push_back(std::move(output));

    for (const auto& data : patch.modules)
    {
        if (data.type == outputKind)
        {
            built.output->x.store(std::clamp(data.x, 0, maxStoredX));
            built.output->row.store(std::clamp(data.row, 0, maxStoredRow));
            continue;
        }
        if (data.id <= 0 || built.byId.contains(data.id))
            continue;
        const ModuleSpec* spec = findSpec(data.type);
        if (spec == nullptr)
            continue;

        auto module = spec->factory();
        module->init(*spec, data.id);
        module->prepare(sampleRate);
        module->x.store(std::clamp(data.x, 0, maxStoredX));
        module->row.store(std::clamp(data.row, 0, maxStoredRow));
        applyParams(*module, *spec, data);

        built.byId[data.id] = module.get();
        built.largestId = std::max<int64_t>(built.largestId, data.id);
        built.modules.push_back(std::move(module));
    }
    return built;
}

// The patch's cables between the built modules, plugged in; a cable to a missing module or port, or into an
// input that already has one, is left out.
std::vector<Cable> plugCables(const PatchData& patch, const std::map<int32_t, Module*>& byId)
{
    std::vector<Cable> cables;
    for (const auto& data : patch.cables)
    {
        const auto source = byId.find(data.from);
        const auto target = byId.find(data.to);
        if (source == byId.end() || target == byId.end())
            continue;
        const int fromPort = findPort(source->second->moduleSpec->outputs, data.fromPort);
        const int toPort = findPort(target->second->moduleSpec->inputs, data.toPort);
        if (fromPort < 0 || toPort < 0)
            continue;
        auto& input = target->second->inputs[static_cast<size_t>(toPort)];
        if (input != nullptr)
            continue;
        input = &source->second->outputs[static_cast<size_t>(fromPort)];
        cables.push_back({data.from, fromPort, data.to, toPort, data.colour});
    }
    return cables;
}

// An entry setPatch builds a module from, unless an earlier one took its id.
bool buildsModule(const PatchData::ModuleData& data)
{
    return data.id > 0 && data.type != outputKind && findSpec(data.type) != nullptr;
}

} // namespace

PatchData Engine::getPatch() const
{
    std::lock_guard editLock(editMutex);
    PatchData patch;
    for (const auto& module : modules)
    {
        PatchData::ModuleData data;
        data.id = module->id;
        data.type = module->moduleSpec->id;
        data.x = module->x.load();
        data.row = module->row.load();
        for (int i = 0; i < module->numParams; ++i)
            data.paramValues.emplace_back(module->moduleSpec->paramSpecs[static_cast<size_t>(i)].id, module->param(i));
        patch.modules.push_back(std::move(data));
    }
    const ModuleIndex index(modules);
    for (const auto& cable : cables)
    {
        const int32_t sourceAt = index.positionOf(cable.from);
        const int32_t targetAt = index.positionOf(cable.to);
        if (sourceAt < 0 || targetAt < 0)
            continue;
        const Module* source = modules[static_cast<size_t>(sourceAt)].get();
        const Module* target = modules[static_cast<size_t>(targetAt)].get();
        patch.cables.push_back({cable.from, source->moduleSpec->outputs[static_cast<size_t>(cable.fromPort)].id,
                                cable.to, target->moduleSpec->inputs[static_cast<size_t>(cable.toPort)].id,
                                cable.colour});
    }
    return patch;
}

bool Engine::withinModuleLimit(const PatchData& patch)
{
    // The ids counted so far, sorted; never more than the limit, so a patch of any length is answered
    // in one pass with little memory.
    std::vector<int32_t> counted;
    counted.reserve(static_cast<size_t>(maxModules));
    for (const auto& data : patch.modules)
    {
        if (!buildsModule(data))
            continue;
        const auto at = std::lower_bound(counted.begin(), counted.end(), data.id);
        if (at != counted.end() && *at == data.id)
            continue;
        if (counted.size() == static_cast<size_t>(maxModules))
            return false;
        counted.insert(at, data.id);
    }
    return true;
}

size_t Engine::countedModules(const PatchData& patch)
{
    std::vector<int32_t> ids;
    for (const auto& data : patch.modules)
        if (buildsModule(data))
            ids.push_back(data.id);
    std::sort(ids.begin(), ids.end());
    return static_cast<size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

std::vector<std::unique_ptr<Module>> Engine::setPatch(const PatchData& patch)
{
    if (!withinModuleLimit(patch))
        return {};

    std::unique_lock editLock(editMutex);
    auto built = buildModules(patch, sampleRate);
    auto newCables = plugCables(patch, built.byId);
    // An id at the top of the int range must not wrap into a negative next id; addModule then
    // looks for a free id instead.
    const int32_t candidateNextId = static_cast<int32_t>(std::min<int64_t>(built.largestId + 1, INT32_MAX));

    {
        std::lock_guard audioLock(audioMutex);
        modules.swap(built.modules);
        cables.swap(newCables);
        outputModule = built.output;
        nextId = candidateNextId;
        nextColour.store(static_cast<int32_t>(cables.size()));
        rebuildLocked();
    }
    editLock.unlock();
    return std::move(built.modules);
}

} // namespace sg
