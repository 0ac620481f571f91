#include "modules/effects.h"

namespace sg
{

void addReverbKind(std::vector<ModuleSpec>&)
{
}

} // namespace sg
