#include "engine/registry.h"

namespace sg
{

void addFilterModules(std::vector<ModuleSpec>&)
{
}

} // namespace sg
