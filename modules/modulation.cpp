#include "engine/registry.h"

namespace sg
{

void addModulationModules(std::vector<ModuleSpec>&)
{
}

} // namespace sg
