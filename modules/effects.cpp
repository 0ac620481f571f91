/*
 * Appends the effect kinds' specs to the caller's list, one adder after another, echo first and
 * compressor last.
 */
#include "modules/effects.h"

#include "engine/registry.h"

namespace sg
{

void addEffectModules(std::vector<ModuleSpec>& specs)
{
    addEchoKind(specs);
    addReverbKind(specs);
    addChorusPhaserKinds(specs);
    addDistortionKinds(specs);
    addCompressorKind(specs);
}

} // namespace sg
