#include "engine/registry.h"

namespace sg
{

void addUtilityModules(std::vector<ModuleSpec>&)
{
}

} // namespace sg
