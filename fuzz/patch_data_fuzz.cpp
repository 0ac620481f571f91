// Fuzz bytes drive edits of a factory patch as plain data (modules, parameters, cables, each either
// well-formed or arbitrary); the result is loaded, played and saved again.

#include "fuzz_support.h"

#include "engine/registry.h"
#include "engine/templates.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <limits>
#include <string>

namespace
{

// Caps only modules added in case 0; the template's own modules count toward it.
constexpr size_t maxModules = 40;
// Caps only cables added in case 3, so the edit loop cannot grow the patch without bound.
constexpr size_t maxCables = 80;

// Any registered kind, drawn by index into registry().
const sg::ModuleSpec& pickKind(FuzzedDataProvider& in)
{
    const auto& kinds = sg::registry();
    return kinds[in.ConsumeIntegralInRange<size_t>(0, kinds.size() - 1)];
}

// Half the time, when modules exist, this reuses an existing id so that cables connect and ids
// repeat. Otherwise it draws from -3..60, where dangling and clashing ids are likely, or any
// 32-bit value.
int32_t pickId(FuzzedDataProvider& in, const sg::PatchData& patch)
{
    if (!patch.modules.empty() && in.ConsumeBool())
        return patch.modules[in.ConsumeIntegralInRange<size_t>(0, patch.modules.size() - 1)].id;
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-3, 60) : in.ConsumeIntegral<int32_t>();
}

// Takes the first module with that id, so among duplicates only the earliest counts. It gives
// nullptr when no module has the id.
const sg::ModuleSpec* specOf(const sg::PatchData& patch, int32_t id)
{
    for (const auto& m : patch.modules)
        if (m.id == id)
            return sg::findSpec(m.type);
    return nullptr;
}

// When the module's kind is known, half the picks take a real port id. The rest take a random
// string of up to 12 bytes.
std::string pickPort(FuzzedDataProvider& in, const std::vector<sg::PortSpec>* ports)
{
    if (ports != nullptr && !ports->empty() && in.ConsumeBool())
        return (*ports)[in.ConsumeIntegralInRange<size_t>(0, ports->size() - 1)].id;
    return in.ConsumeRandomLengthString(12);
}

// Case 0 scales a probability into the spec range, for example min 0, max 10 and 0.25 gives 2.5.
// It falls through to any float when there is no spec to scale into.
float pickValue(FuzzedDataProvider& in, const sg::ParamSpec* param)
{
    switch (in.ConsumeIntegralInRange(0, 3))
    {
    case 0:
        if (param != nullptr)
            return param->min + (param->max - param->min) * in.ConsumeProbability<float>();
        [[fallthrough]];
    case 1:
        return in.ConsumeFloatingPoint<float>();
    case 2:
        // Non-finite, extreme, denormal and negative-zero values, plus halves that stepped
        // parameters would have to round.
        return in.PickValueInArray({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f,
                                    0.5f, 2.5f, -2.5f});
    default:
        return in.ConsumeFloatingPointInRange<float>(-100.0f, 100.0f);
    }
}

// Appends rather than replaces, so one module can end up with the same parameter id several times.
void addParam(FuzzedDataProvider& in, sg::PatchData::ModuleData& module)
{
    const sg::ModuleSpec* spec = sg::findSpec(module.type);
    const sg::ParamSpec* param = nullptr;
    std::string id;
    if (spec != nullptr && !spec->paramSpecs.empty() && in.ConsumeBool())
    {
        param = &spec->paramSpecs[in.ConsumeIntegralInRange<size_t>(0, spec->paramSpecs.size() - 1)];
        id = param->id;
    }
    else
        id = in.ConsumeBool() ? std::string(in.PickValueInArray({"tune", "fine", ""}))
                              : in.ConsumeRandomLengthString(12);
    module.paramValues.emplace_back(id, pickValue(in, param));
}

// Starts from one of the six templates, index 0 being the empty rack, and applies edits until the
// bytes run out. Every edit keeps the data well-formed as C++ values but not necessarily as a
// patch.
sg::PatchData patchFrom(FuzzedDataProvider& in)
{
    sg::PatchData patch = sg::makeTemplate(in.ConsumeIntegralInRange(0, 5));
    while (in.remaining_bytes() > 0)
    {
        switch (in.ConsumeIntegralInRange(0, 7))
        {
        case 0:
        {
            if (patch.modules.size() >= maxModules)
                break;
            sg::PatchData::ModuleData module;
            module.id = pickId(in, patch);
            // Either a registered kind or a random string that findSpec will not know.
            module.type = in.ConsumeBool() ? pickKind(in).id : in.ConsumeRandomLengthString(12);
            module.x = in.ConsumeIntegral<int32_t>();
            module.row = in.ConsumeIntegral<int32_t>();
            patch.modules.push_back(std::move(module));
            break;
        }
        case 1:
        case 2:
            if (!patch.modules.empty())
                addParam(in, patch.modules[in.ConsumeIntegralInRange<size_t>(0, patch.modules.size() - 1)]);
            break;
        case 3:
        {
            if (patch.cables.size() >= maxCables)
                break;
            sg::PatchData::CableData cable;
            cable.from = pickId(in, patch);
            cable.to = pickId(in, patch);
            const sg::ModuleSpec* source = specOf(patch, cable.from);
            const sg::ModuleSpec* target = specOf(patch, cable.to);
            cable.fromPort = pickPort(in, source != nullptr ? &source->outputs : nullptr);
            cable.toPort = pickPort(in, target != nullptr ? &target->inputs : nullptr);
            cable.colour = in.ConsumeIntegral<int32_t>();
            patch.cables.push_back(std::move(cable));
            break;
        }
        // Removing a module leaves its cables in place, so they point at an id that may no longer
        // exist.
        case 4:
            if (!patch.modules.empty())
                patch.modules.erase(patch.modules.begin() +
                                    in.ConsumeIntegralInRange<long>(0, static_cast<long>(patch.modules.size()) - 1));
            break;
        case 5:
            if (!patch.cables.empty())
                patch.cables.erase(patch.cables.begin() +
                                   in.ConsumeIntegralInRange<long>(0, static_cast<long>(patch.cables.size()) - 1));
            break;
        case 6:
            if (!patch.modules.empty())
                patch.modules[in.ConsumeIntegralInRange<size_t>(0, patch.modules.size() - 1)].id = pickId(in, patch);
            break;
        // Cases 7 and up swap a module's kind while keeping its parameter values, which may then
        // belong to another kind.
        default:
            if (!patch.modules.empty())
                patch.modules[in.ConsumeIntegralInRange<size_t>(0, patch.modules.size() - 1)].type = pickKind(in).id;
            break;
        }
    }
    return patch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const sg::PatchData patch = patchFrom(in);

    sg::Engine engine;
    // Plays before loading, so setPatch replaces a patch that has already run rather than a fresh
    // engine's.
    sgfuzz::playSomeNotes(engine);
    engine.setPatch(patch);
    sgfuzz::playSomeNotes(engine);
    // Checked on what the engine kept of the patch after loading and playing it.
    sgfuzz::requireRoundTrip(engine);
    return 0;
}
