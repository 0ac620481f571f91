#pragma once

// A module reaching up into the patch's files: the layer check must refuse it.

#include "engine/module.h"
#include "patchtext/PatchFiles.h"
