#include "modules/effects.h"

namespace sg
{

void addCompressorKind(std::vector<ModuleSpec>&)
{
}

} // namespace sg
