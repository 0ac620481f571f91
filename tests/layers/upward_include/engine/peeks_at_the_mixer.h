#pragma once

// An engine header reaching up into the module library: the layer check must refuse it.

#include "dsp/lanes.h"
#include "modules/mixer.h"
