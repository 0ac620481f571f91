#pragma once

// How the names on the rack's panels fit their boxes: jack names, control names, the mixer's strip labels
// and the output panel's captions all go through these two functions, so that no name runs into its
// neighbour whatever face the system gives the house font.

#include <juce_graphics/juce_graphics.h>

namespace rack
{

// The least room between a title or name and whatever stands beside it on its line, in panel pixels: 4 pixels
// on the screen at the smallest zoom the editor picks by itself (in its smallest window), so that no name seems
// to run into the next one or into the close cross at any size the window takes.
inline constexpr float nameGap = 8.0f;
// Pixels kept free between a name and each side end of its box: names in boxes side by side keep the gap.
inline constexpr float labelGap = nameGap / 2.0f;
// The smallest height a name is shrunk to; below it a name is cut instead. Panel pixels, before the zoom.
inline constexpr float labelFloor = 7.0f;
// A panel's title is squeezed sideways down to this before it is made smaller.
inline constexpr float titleSqueeze = 0.75f;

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

// A title as it fits a box `boxWidth` wide, to its very ends: unchanged when it fits in `font`, else squeezed
// sideways as far as needed down to titleSqueeze, and beyond that made smaller as well. It is never cut.
FittedLabel fitTitle(const juce::String& text, const juce::Font& font, float boxWidth);

// Draws `text` centred in `box` as fitTitle fits it, in the graphics' current colour.
void drawTitle(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font);

} // namespace rack
