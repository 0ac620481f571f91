#include "engine/registry.h"

namespace sg
{

void addSequencingModules(std::vector<ModuleSpec>&)
{
}

} // namespace sg
