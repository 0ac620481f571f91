#pragma once

// The largest patch the instrument may hold: as many modules of one kind as a patch may have, every input
// cabled. Shared by the engine, processor and file tests and the load benchmark.

#include "engine/engine.h"
#include "engine/registry.h"

#include <cstdint>
#include <string>

namespace sgtest
{

struct FullPatchNumbers
{
    int32_t firstId = 1;
    int32_t x = 0;
    int32_t row = 0;
    int32_t colour = 0;
};

// `count` modules of `kind`, ids counting up from numbers.firstId; input j of each module is cabled from
// output j (modulo the output count) of the module before it, the first from the last, and the last
// module's first output goes into both sides of the output module. Every parameter keeps its default.
inline sg::PatchData fullPatch(const std::string& kind, int32_t count = sg::Engine::maxModules,
                               FullPatchNumbers numbers = {})
{
    const sg::ModuleSpec& spec = *sg::findSpec(kind);
    sg::PatchData patch;
    patch.modules.push_back({sg::outputModuleId, sg::outputKind, numbers.x, numbers.row, {}});
    for (int32_t i = 0; i < count; ++i)
    {
        sg::PatchData::ModuleData module{numbers.firstId + i, kind, numbers.x, numbers.row, {}};
        for (const auto& param : spec.paramSpecs)
            module.paramValues.emplace_back(param.id, param.defaultValue);
        patch.modules.push_back(std::move(module));
    }
    if (spec.outputs.empty())
        return patch;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t source = numbers.firstId + (i + count - 1) % count;
        for (size_t j = 0; j < spec.inputs.size(); ++j)
            patch.cables.push_back({source, spec.outputs[j % spec.outputs.size()].id, numbers.firstId + i,
                                    spec.inputs[j].id, numbers.colour});
    }
    for (const char* side : {"l", "r"})
        patch.cables.push_back(
            {numbers.firstId + (count - 1), spec.outputs[0].id, sg::outputModuleId, side, numbers.colour});
    return patch;
}

} // namespace sgtest
