#pragma once

// The patch's text reaching up into the processor and the user interface: the layer check must refuse both,
// and let JUCE and the layers below pass.

#include "engine/patch_data.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/Text.h"

#include <juce_core/juce_core.h>
