#pragma once

#include "engine/patch_data.h"

#include <string>
#include <vector>

namespace sg
{

// Factory patch 1..5; any other index gives the empty rack.
PatchData makeTemplate(int index);

// Menu names, index = template index: 0 is the empty rack.
const std::vector<std::string>& templateNames();

} // namespace sg
