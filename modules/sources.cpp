#include "engine/registry.h"

namespace sg
{

void addSourceModules(std::vector<ModuleSpec>&)
{
}

} // namespace sg
