#pragma once

// How the names on the rack's panels fit their boxes: jack names, control names, the mixer's strip labels
// and the output panel's captions all go through these two functions, so that no name runs into its
// neighbour whatever face the system gives the house font.

#include <juce_graphics/juce_graphics.h>

namespace rack
{

// Pixels kept free between a name and each side end of its box, so that neighbouring names never touch.
inline constexpr float labelGap = 2.0f;
// The smallest height a name is shrunk to; below it a name is cut instead. Panel pixels, before the zoom.
inline constexpr float labelFloor = 8.0f;

struct FittedLabel
{
    juce::Font font;
    juce::String text;
};

// `text` as it fits a box `boxWidth` wide less the gap at each end: unchanged when it fits in `font`, else in
// the font shrunk as far as needed but not below the floor (nor below the font's own height), and when even
// that is too wide, cut after as many characters as fit with an ellipsis. Empty when not even the ellipsis
// fits.
FittedLabel fitLabel(const juce::String& text, const juce::Font& font, float boxWidth);

// Draws `text` centred in `box` as fitLabel fits it, in the graphics' current colour.
void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font);

} // namespace rack
