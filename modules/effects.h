#pragma once

// The effect kinds are declared by several source files; addEffectModules calls them in menu order.

#include "engine/module.h"

#include <vector>

namespace sg
{

void addEchoKind(std::vector<ModuleSpec>& specs);
void addReverbKind(std::vector<ModuleSpec>& specs);
void addChorusPhaserKinds(std::vector<ModuleSpec>& specs);
void addDistortionKinds(std::vector<ModuleSpec>& specs);
void addCompressorKind(std::vector<ModuleSpec>& specs);

} // namespace sg
