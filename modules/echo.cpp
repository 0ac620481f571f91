#include "modules/effects.h"

namespace sg
{

void addEchoKind(std::vector<ModuleSpec>&)
{
}

} // namespace sg
