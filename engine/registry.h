#pragma once

#include "engine/module.h"

#include <string>
#include <vector>

namespace sg
{

// Every module kind, in menu order, with the fixed output kind last. Built once on first use.
const std::vector<ModuleSpec>& registry();

// The kind whose id matches byte for byte, or null.
const ModuleSpec* findSpec(const std::string& id);

// The module library's declaration tables, one per category.
void addSourceModules(std::vector<ModuleSpec>& specs);
void addFilterModules(std::vector<ModuleSpec>& specs);
void addModulationModules(std::vector<ModuleSpec>& specs);
void addSequencingModules(std::vector<ModuleSpec>& specs);
void addEffectModules(std::vector<ModuleSpec>& specs);
void addUtilityModules(std::vector<ModuleSpec>& specs);

} // namespace sg
