#pragma once

#include "engine/module.h"

#include <juce_core/juce_core.h>

namespace rack
{

// The short German text of a parameter value as value boxes and choice buttons show it, by the parameter's
// unit. Pure; every float, NaN and infinities included, gives a text.
juce::String formatValue(const sg::ParamSpec& spec, float value);

} // namespace rack
