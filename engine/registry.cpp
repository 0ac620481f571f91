/*
 * Builds the table of every module kind once and looks a kind up by its id. buildRegistry appends
 * each category's kinds in turn and the fixed output kind last. registry keeps the result in a
 * function-local static, made on first call, and findSpec returns pointers into that vector, which
 * stay valid because it is never changed.
 */
#include "engine/registry.h"

#include "engine/spec_builder.h"

namespace sg
{

namespace
{

// The engine reads the output module's inputs itself, so the module has nothing to compute.
class OutputModule final : public Module
{
public:
    enum Input { leftIn, rightIn, numInputs };

    static ModuleSpec spec()
    {
        SpecBuilder s(outputKind, "Ausgang", Category::system, 10, 0);
        s.help("Fester Stereo-Ausgang des Instruments.");
        s.input(leftIn, "l", "L / Mono");
        s.input(rightIn, "r", "R", "Frei: wie L");
        // build checks the two declared inputs against numInputs; OutputModule has no numParams or
        // numOutputs enum, so those counts go unchecked.
        return s.build<OutputModule>();
    }

    void process(const ProcessContext&) SG_NONBLOCKING override {}
};

std::vector<ModuleSpec> buildRegistry()
{
    std::vector<ModuleSpec> specs;
    addSourceModules(specs);
    addFilterModules(specs);
    addModulationModules(specs);
    addSequencingModules(specs);
    addEffectModules(specs);
    addUtilityModules(specs);
    specs.push_back(OutputModule::spec());
    return specs;
}

} // namespace

const std::vector<ModuleSpec>& registry()
{
    // If a SpecBuilder throws while the table is built, the static stays unset and the next call
    // tries again.
    static const std::vector<ModuleSpec> specs = buildRegistry();
    return specs;
}

const ModuleSpec* findSpec(const std::string& id)
{
    // Linear scan; with a repeated id the earliest kind wins.
    for (const auto& spec : registry())
        if (spec.id == id)
            return &spec;
    return nullptr;
}

} // namespace sg
