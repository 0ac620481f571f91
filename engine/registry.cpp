#include "engine/registry.h"

namespace sg
{

namespace
{

// The engine reads the output module's inputs itself, so the module has nothing to compute.
class OutputModule final : public Module
{
public:
    void process(const ProcessContext&) SG_NONBLOCKING override {}
};

ModuleSpec outputSpec()
{
    return {
        .id = "output",
        .name = "Ausgang",
        .help = "Fester Stereo-Ausgang des Instruments.",
        .category = Category::system,
        .widthHp = 10,
        .columns = 0,
        .display = DisplayKind::none,
        .displayHeight = 0,
        .lightCount = 0,
        .paramSpecs = {},
        .inputs = {
            {.id = "l", .name = "L / Mono", .help = "", .light = -1},
            {.id = "r", .name = "R", .help = "Frei: wie L", .light = -1},
        },
        .outputs = {},
        .factory = [] { return std::make_unique<OutputModule>(); },
    };
}

std::vector<ModuleSpec> buildRegistry()
{
    std::vector<ModuleSpec> specs;
    addSourceModules(specs);
    addFilterModules(specs);
    addModulationModules(specs);
    addSequencingModules(specs);
    addEffectModules(specs);
    addUtilityModules(specs);
    specs.push_back(outputSpec());
    return specs;
}

} // namespace

const std::vector<ModuleSpec>& registry()
{
    static const std::vector<ModuleSpec> specs = buildRegistry();
    return specs;
}

const ModuleSpec* findSpec(const std::string& id)
{
    for (const auto& spec : registry())
        if (spec.id == id)
            return &spec;
    return nullptr;
}

} // namespace sg
