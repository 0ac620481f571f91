#pragma once

// The output panel's layout as plain functions of its size, so that every rule can be checked with a table of
// cases and without a component. Coordinates are the panel's own pixels.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace rack
{

// The meters show the top sixty decibels below full scale.
inline constexpr float meterSpanDb = 60.0f;

// The volume knob's value box sits below it, as wide as the knob.
inline constexpr int volumeKnobWidth = 90;
inline constexpr int volumeTextHeight = 18;

// Where everything on the output panel stands, top to bottom.
struct OutputLayout
{
    juce::Rectangle<float> face;        // the rounded body, a pixel inside the panel's edge
    juce::Rectangle<float> accentStrip; // the coloured strip along the face's top
    juce::Rectangle<int> title;         // "AUSGANG"
    juce::Rectangle<int> subtitle;      // "fest verbaut"
    juce::Rectangle<int> volumeLabel;   // the knob's name, above it
    juce::Rectangle<int> volumeKnob;    // the knob with its value box
    juce::Rectangle<float> meters;      // both meters with the gap between them
    juce::Rectangle<float> leftMeter;   // each meter's track
    juce::Rectangle<float> rightMeter;
    juce::Rectangle<float> leftMeterName; // "L" and "R" below the tracks
    juce::Rectangle<float> rightMeterName;
    juce::Rectangle<int> playHeading;  // "SPIELEN"
    juce::Rectangle<int> playHint;     // how oscillators become notes
    juce::Rectangle<int> inputWell;    // the dark box around the inputs
    juce::Rectangle<int> inputHeading; // "STEREO-EINGANG"
    juce::Rectangle<int> leftJack;
    juce::Rectangle<int> rightJack;
    juce::Rectangle<int> leftCaption; // "L / MONO" and "R" above their jacks
    juce::Rectangle<int> rightCaption;
    // Across the panel below its lowest text, where nothing but the jacks and the well's edge stand: the one part
    // of the panel that cables into the jacks cross.
    juce::Rectangle<int> cableLane;
};

// The knob grows with the panel's height and the meters take what is left above the playing hint, never
// less than 30 pixels; the inputs keep to the bottom.
OutputLayout outputPanelLayout(int width, int height);

// The decibel marks of the output meters' scale, from the top, that are labelled beside meters `meterHeight`
// pixels tall in text `labelHeight` pixels tall: 0 and -48 always, -12 and -24 only where their text keeps
// clear of the labels above and below it.
std::vector<int> meterScaleMarks(float meterHeight, float labelHeight);

// The label of the scale mark `db` left of `meters`, vertically centred on the mark's height.
juce::Rectangle<float> meterScaleLabel(juce::Rectangle<float> meters, int db);

// The lit part of a meter's track for a linear peak `level`, rising from the track's bottom; empty while it
// would be half a pixel or less.
juce::Rectangle<float> meterLevelBar(juce::Rectangle<float> track, float level);

} // namespace rack
