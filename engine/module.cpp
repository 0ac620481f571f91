/*
 * Binds a freshly made module to its kind and keeps parameter values inside what the kind allows.
 * init points the module at its spec, sizes the atomic parameter and light arrays from it, loads
 * every parameter's default and sets one input slot and one output Signal per declared port, so it
 * must run before process, param or light are used.
 */
#include "engine/module.h"

#include <algorithm>
#include <cmath>

namespace sg
{

float legalValue(const ParamSpec& spec, float value)
{
    // Checked before the clamp because std::clamp passes a NaN through unchanged, since every
    // comparison with it is false.
    if (!std::isfinite(value))
        return spec.defaultValue;
    const float v = std::clamp(value, spec.min, spec.max);
    // For a stepped range of 0 to 10, 3.6 gives 4 and 12 is clamped to 10.
    return spec.stepped ? std::round(v) : v;
}

void Module::init(const ModuleSpec& spec, int32_t moduleId)
{
    moduleSpec = &spec;
    id = moduleId;

    numParams = static_cast<int32_t>(spec.paramSpecs.size());
    // Always at least one slot, so a kind with no parameters still gets a valid, zeroed array.
    paramValues = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(std::max(numParams, 1)));
    for (int i = 0; i < std::max(numParams, 1); ++i)
        paramValues[i].store(0.0f);
    for (int i = 0; i < numParams; ++i)
        paramValues[i].store(spec.paramSpecs[static_cast<size_t>(i)].defaultValue);

    // numLights can exceed spec.lightCount: a kind that declares no lights still gets lights[0].
    numLights = std::max(spec.lightCount, 1);
    lights = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(numLights));
    for (int i = 0; i < numLights; ++i)
        lights[i].store(0.0f);

    // Every input starts unplugged; cables later point entries at another module's output Signal.
    inputs.assign(spec.inputs.size(), nullptr);
    outputs.resize(spec.outputs.size());
}

int32_t Module::widthHp() const
{
    // Reads 0 before init has bound a spec.
    return moduleSpec != nullptr ? moduleSpec->widthHp : 0;
}

int32_t Module::visibleInputs() const
{
    return static_cast<int32_t>(inputs.size());
}

} // namespace sg
