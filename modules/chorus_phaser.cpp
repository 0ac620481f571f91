#include "modules/effects.h"

namespace sg
{

void addChorusPhaserKinds(std::vector<ModuleSpec>&)
{
}

} // namespace sg
