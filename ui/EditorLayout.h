#pragma once

// The editor window's layout as a plain function of its size: where the header's controls, the rack and the
// on-screen keyboard go, and where the editor paints its badge, word mark, product name and subtitle.
// resized() and paint() read it, so a change of layout is made here, once.
//
// The header has three rows at the right: the category buttons joined into one bar, the patch strip with
// the voices and the zoom, and the usage hint; all three end 18 pixels from the right edge. The brand sits
// at the left. Below the header the rack, then the keyboard 12 pixels above the bottom edge.

#include "ui/VelmoLookAndFeel.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// The number of white keys from MIDI note `lowest` to `highest`, both included.
constexpr int whiteKeysBetween(int lowest, int highest)
{
    constexpr bool white[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    int count = 0;
    for (int key = lowest; key <= highest; ++key)
        count += white[key % 12] ? 1 : 0;
    return count;
}

struct EditorLayout
{
    // The on-screen keyboard shows C1 to C7: six octaves of seven white keys and the top C.
    static constexpr int lowestKey = 24;
    static constexpr int highestKey = 96;
    static constexpr int whiteKeys = whiteKeysBetween(lowestKey, highestKey);

    juce::Rectangle<int> webLink; // over the badge and the word mark, short of the header's labels
    juce::Rectangle<int> moduleLabel;
    std::array<juce::Rectangle<int>, velmo::numAddableCategories> categoryButtons;
    juce::Rectangle<int> patchLabel, templatesButton, openButton, saveButton;
    juce::Rectangle<int> voicesLabel, voicesBox, zoomLabel, zoomSlider;
    juce::Rectangle<int> hintLabel;
    juce::Rectangle<int> patchArea, keyboard;
    float keyWidth = 0.0f; // the white keys fill the keyboard's width exactly

    // What the editor paints itself.
    juce::Point<float> glowCentre, glowEdge; // the background's radial gradient, brightest at the top centre
    juce::Rectangle<float> accentStripe;     // along the top edge
    juce::Rectangle<float> badge, wordMark;
    struct ProductName
    {
        float left = 0.0f, right = 0.0f; // the name is centred between these, under the word mark
        float ruleY = 0.0f;              // its rules fill the rest of the span, 1 pixel high
        float ruleGap = 0.0f;            // between a rule and the name
        float shortestRule = 0.0f;       // even when the name is wider than the span
        int baseline = 0;
    } productName;
    juce::Rectangle<int> subtitle;
};

EditorLayout editorLayout(int width, int height);
