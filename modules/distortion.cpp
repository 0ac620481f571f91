#include "modules/effects.h"

namespace sg
{

void addDistortionKinds(std::vector<ModuleSpec>&)
{
}

} // namespace sg
