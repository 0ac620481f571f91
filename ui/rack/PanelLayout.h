#pragma once

// Where everything on a module panel goes, as plain functions of the kind's declaration, the panel's width
// and how many inputs it shows: the panels place their children and paint from these rectangles, and the
// tests read them without building a panel. Panel pixels, before the rack's zoom; a panel is
// geometry::panelHeight high.

#include "engine/module.h"
#include "modules/mixer.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace rack
{

// A knob and its value box are never wider than this.
inline constexpr int maxKnobWidth = 80;
// Height of a knob's value box; a fader laid out in the grid keeps the room of a large knob's.
int valueBoxHeight(sg::ControlStyle style);

// One parameter's control.
struct ControlPlace
{
    juce::Rectangle<int> cell;    // its grid cell
    juce::Rectangle<int> label;   // where its name goes; empty where the panel draws none
    juce::Rectangle<int> bounds;  // the knob, fader or button; empty when hidden
    juce::Rectangle<float> light; // empty without a light
    bool shown = true;
};

// One jack with its name and light.
struct JackPlace
{
    juce::Rectangle<int> bounds;  // empty when hidden
    juce::Rectangle<int> label;   // empty when hidden
    juce::Rectangle<float> light; // empty when hidden or where the panel draws no port lights
    bool shown = true;
};

// What every module panel has in the same place, whatever its kind.
struct PanelFrame
{
    juce::Rectangle<float> body;
    juce::Rectangle<float> titleStrip; // the category's colour along the top edge
    juce::Rectangle<int> title;        // centred between the screw and the close cross, clear of both
    juce::Rectangle<float> screw;
    juce::Line<float> screwSlot;
    juce::Rectangle<float> closeCross; // its two strokes run corner to corner, closeCrossStroke wide
};

inline constexpr float closeCrossStroke = 1.6f;

struct PanelLayout
{
    juce::Rectangle<int> closeBox;
    juce::Rectangle<int> display;       // empty when the kind has none
    std::vector<ControlPlace> controls; // one per parameter, in the kind's declared order
    juce::Rectangle<int> inputArea;     // empty without a visible input
    juce::Rectangle<int> outputArea;    // empty without outputs
    std::vector<JackPlace> inputs;
    std::vector<JackPlace> outputs;
};

PanelFrame panelFrame(int width);

// The grid panel: the display on top, the controls in rows of the kind's declared columns below it, the output
// jacks along the bottom and the first `visibleInputs` input jacks above them.
PanelLayout panelLayout(const sg::ModuleSpec& spec, int width, int visibleInputs);

// A meter per mixer light: the strips' levels, then master left and right.
inline constexpr int numMixerMeters = sg::Mixer::rightMeterLight + 1;

// The mixer panel: a strip per visible channel from the left (mute, fader, pan, input jack), the master
// fader, meters and outputs at the right edge.
struct MixerLayout
{
    PanelLayout panel;
    std::array<juce::Rectangle<float>, numMixerMeters> meters{};
};

MixerLayout mixerLayout(int width, int visibleStrips);

// What the mixer panel paints around its strips.
struct MixerFace
{
    std::vector<juce::Rectangle<int>> channelNumbers; // strips 1 to the last visible one
    std::vector<juce::Rectangle<int>> separators;     // left edges of the visible strips but the first
    juce::Rectangle<int> masterCaption;
    juce::Rectangle<int> masterSeparator;
};

MixerFace mixerFace(int width, int visibleStrips);

} // namespace rack
