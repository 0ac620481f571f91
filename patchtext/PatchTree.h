#pragma once

#include "engine/patch_data.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// The patch tree, the element tree that patch files and saved states carry, and the names of its elements and
// properties and of the saved state's own, which are what files and hosts keep.
namespace patchtree
{

// The patch tree's root, and a patch file's.
extern const juce::Identifier patchType;
// The saved state's root, which is also the parameter state's type.
extern const juce::Identifier stateType;
extern const juce::Identifier moduleType;
// A module's parameter value in the patch tree, and a host parameter's under the saved state's root.
extern const juce::Identifier paramType;
extern const juce::Identifier cableType;

extern const juce::Identifier versionProp;
extern const juce::Identifier idProp;
extern const juce::Identifier typeProp;
extern const juce::Identifier xProp;
extern const juce::Identifier rowProp;
extern const juce::Identifier valueProp;
extern const juce::Identifier fromProp;
extern const juce::Identifier fromPortProp;
extern const juce::Identifier toProp;
extern const juce::Identifier toPortProp;
extern const juce::Identifier colourProp;
// The saved state's root's own properties.
extern const juce::Identifier editorWidthProp;
extern const juce::Identifier editorHeightProp;
extern const juce::Identifier editorZoomProp;

juce::ValueTree toTree(const sg::PatchData& patch);
// Validates nothing but the numbers: what the engine cannot use it skips as the patch is set.
sg::PatchData toPatch(const juce::ValueTree& tree);

// The value of a text that is wholly a number, white space around it aside: the host parameters' values and
// every number of the patch tree are read with this. A number beyond a double's range is the infinity or
// zero it stands for, whatever the length of its exponent. Anything else ("1,5", "0x10", "1e+", "abc") is
// no number at all, rather than the number its first characters spell.
std::optional<double> numberIn(const juce::String& text);

// A property's number, whatever kind of var holds it: a text through numberIn, and NaN when it is none.
double varToDouble(const juce::var& value);

} // namespace patchtree
