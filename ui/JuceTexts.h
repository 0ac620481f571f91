#pragma once

// JUCE's own file dialog (used where the desktop has none), the questions it asks and the menu of its text
// fields pass their texts through JUCE's localised strings; these are their German. Nothing else of JUCE's is
// translated: the stand-alone application's frame, its "Options" menu and its settings dialog stay as JUCE
// writes them.

#include <juce_core/juce_core.h>

namespace jucetexts
{

// Makes them JUCE's localised strings, unless the application has set strings of its own.
void install();

} // namespace jucetexts
