/*
 * Checks the rack's layout functions by exact rectangles: panelLayout for jack boxes and control
 * grids, and mixerLayout and mixerFace for the mixer's strips and master section. Each test builds
 * a spec, calls the function with a pixel width and a count of visible inputs or strips, and
 * compares the returned areas, places and meters with worked values. jacksOnly makes a spec that
 * has nothing but a width and jack counts, and shownJacks drops hidden places so each case lists
 * only the jacks that are drawn.
 */
#include "ui/rack/PanelLayout.h"

#include "modules/mixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Rect = juce::Rectangle<int>;

// Turns the pixel width into panel units at 15 pixels each by integer division, so 180 gives 12
// and 225 gives 15. Every width used here is a multiple of 15, so the layout gets back the same
// width. The jack entries are default ones; only their count matters.
sg::ModuleSpec jacksOnly(int width, int numInputs, int numOutputs)
{
    sg::ModuleSpec spec;
    spec.widthHp = width / 15;
    spec.inputs.resize(static_cast<size_t>(numInputs));
    spec.outputs.resize(static_cast<size_t>(numOutputs));
    return spec;
}

// Keeps the bounds of shown places in their original order, so a hidden input's empty rectangle
// never appears in the list being compared.
std::vector<Rect> shownJacks(const std::vector<rack::JackPlace>& places)
{
    std::vector<Rect> shown;
    for (const auto& place : places)
        if (place.shown)
            shown.push_back(place.bounds);
    return shown;
}

} // namespace

TEST(PanelLayout, JackBoxesStackUpFromTheBottomAndWrapIntoRows)
{
    struct Panel
    {
        int width, inputs, outputs, visibleInputs;
    };
    struct Case
    {
        const char* what;
        Panel panel;
        Rect inputArea, outputArea;
        std::vector<Rect> inputJacks;
    };
    // On 180 pixels a box is 172 wide after 4-pixel margins; the output box runs from 324 to 374,
    // and the input box sits 4 above it, from 270 to 320. Three 24-pixel jacks 56 apart span 22 to
    // 158, centred on 90. At 90 pixels a row holds one jack, so each extra row grows the box
    // upwards by 46: 50 + 2 * 46 = 142, starting at 178. A visible count of -1 gives an empty box,
    // and without outputs the inputs take the bottom slot at 324.
    const Case cases[] = {
        {"three inputs in one row, 56 apart and centred",
         {180, 3, 2, 3},
         {4, 270, 172, 50},
         {4, 324, 172, 50},
         {{22, 288, 24, 24}, {78, 288, 24, 24}, {134, 288, 24, 24}}},
        {"a narrow panel holds one jack a row: the box grows upwards",
         {90, 3, 1, 3},
         {4, 178, 82, 142},
         {4, 324, 82, 50},
         {{33, 196, 24, 24}, {33, 242, 24, 24}, {33, 288, 24, 24}}},
        {"only the visible inputs get a place",
         {180, 3, 2, 1},
         {4, 270, 172, 50},
         {4, 324, 172, 50},
         {{78, 288, 24, 24}}},
        {"more visible than there are counts as all",
         {180, 2, 2, 9},
         {4, 270, 172, 50},
         {4, 324, 172, 50},
         {{50, 288, 24, 24}, {106, 288, 24, 24}}},
        {"none visible: no input box", {180, 3, 2, -1}, {}, {4, 324, 172, 50}, {}},
        {"without outputs the inputs sit at the bottom",
         {180, 2, 0, 2},
         {4, 324, 172, 50},
         {},
         {{50, 342, 24, 24}, {106, 342, 24, 24}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto layout = rack::panelLayout(jacksOnly(c.panel.width, c.panel.inputs, c.panel.outputs), c.panel.width,
                                              c.panel.visibleInputs);
        EXPECT_EQ(layout.inputArea, c.inputArea);
        EXPECT_EQ(layout.outputArea, c.outputArea);
        // ASSERT rather than EXPECT because the loops below walk every place. The count equals all
        // declared inputs, even when fewer are visible.
        ASSERT_EQ(layout.inputs.size(), static_cast<size_t>(c.panel.inputs)) << "hidden inputs keep their slot";
        ASSERT_EQ(layout.outputs.size(), static_cast<size_t>(c.panel.outputs));
        EXPECT_EQ(shownJacks(layout.inputs), c.inputJacks);
        // A hidden input keeps its slot with empty bounds, label and light, so none of it is
        // drawn.
        for (const auto& place : layout.inputs)
            EXPECT_TRUE(place.shown || (place.bounds.isEmpty() && place.label.isEmpty() && place.light.isEmpty()));
        // Every jack lies inside its box, its name above it.
        for (const auto* places : {&layout.inputs, &layout.outputs})
        {
            // Tells the two lists apart by address to pick the box their jacks must lie in.
            const Rect area = places == &layout.inputs ? layout.inputArea : layout.outputArea;
            for (const auto& place : *places)
            {
                if (!place.shown)
                    continue;
                EXPECT_TRUE(area.contains(place.bounds)) << place.bounds.toString();
                // The one-pixel allowance lets a label's bottom reach the jack's top row.
                EXPECT_LE(place.label.getBottom(), place.bounds.getY() + 1) << place.label.toString();
            }
        }
    }
}

TEST(PanelLayout, ADisplayPushesTheControlsDownAndChoicesStayNarrow)
{
    // A 15-unit panel with two columns of (225 - 8) / 2 = 108 pixels. The choice and the small
    // knob with light 0 share row one, and the vertical fader stands alone in row two.
    sg::ModuleSpec spec = jacksOnly(225, 0, 0);
    spec.columns = 2;
    spec.paramSpecs.resize(3);
    spec.paramSpecs[0].style = sg::ControlStyle::choiceButton;
    spec.paramSpecs[1].style = sg::ControlStyle::smallKnob;
    spec.paramSpecs[1].light = 0;
    spec.paramSpecs[2].style = sg::ControlStyle::verticalFader;

    const auto bare = rack::panelLayout(spec, 225, 0);
    EXPECT_TRUE(bare.display.isEmpty());
    EXPECT_EQ(bare.closeBox, Rect(203, 6, 16, 16));
    EXPECT_EQ(bare.controls[0].cell, Rect(4, 32, 108, 63)) << "a row is as high as its tallest control";
    EXPECT_EQ(bare.controls[0].bounds, Rect(20, 47, 76, 20)) << "a choice is at most 82 wide, less its margins";
    EXPECT_EQ(bare.controls[1].bounds, Rect(126, 46, 80, 47)) << "a knob is at most 80 wide";
    EXPECT_EQ(bare.controls[1].light, juce::Rectangle<float>(182.5f, 47.5f, 7.0f, 7.0f));
    EXPECT_TRUE(bare.controls[0].light.isEmpty());
    // The fader's cell starts half a column in, at 4 + 108 / 2 = 58. Its row starts at 97, which
    // is row one's 32 + 63 plus a 2-pixel gap.
    EXPECT_EQ(bare.controls[2].cell, Rect(58, 97, 108, 180)) << "a lone control in a row is centred";

    // A 54-pixel display takes the place where row one started, at 32, and is 8 narrower on each
    // side. Every cell then moves down by its height plus a 6-pixel gap.
    spec.display = sg::DisplayKind::wave;
    spec.displayHeight = 54;
    const auto shown = rack::panelLayout(spec, 225, 0);
    EXPECT_EQ(shown.display, Rect(8, 32, 209, 54));
    for (size_t i = 0; i < spec.paramSpecs.size(); ++i)
        EXPECT_EQ(shown.controls[i].cell, bare.controls[i].cell.translated(0, 54 + 6)) << i;
}

TEST(PanelLayout, MixerShowsTheVisibleStripsAndKeepsTheMasterAtTheRightEdge)
{
    using sg::Mixer;
    struct Case
    {
        int visibleStrips;
        int shown; // strips that get controls and a jack
        int width;
    };
    // Each case's width is 90 plus 45 per shown strip: 2 strips give 180 and 12 give 630. Asking
    // for 15 strips shows 12, and asking for -1 shows none, which leaves only the 90-pixel master
    // section.
    const Case cases[] = {{2, 2, 180}, {6, 6, 360}, {12, 12, 630}, {15, 12, 630}, {-1, 0, 90}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.visibleStrips);
        const auto layout = rack::mixerLayout(c.width, c.visibleStrips);
        const auto& panel = layout.panel;
        // The counts of controls and inputs stay fixed whatever the visible count, so the indexing
        // below stays in range.
        ASSERT_EQ(panel.controls.size(), static_cast<size_t>(Mixer::numParams));
        ASSERT_EQ(panel.inputs.size(), static_cast<size_t>(Mixer::numInputs));
        for (int s = 0; s < Mixer::numStrips; ++s)
        {
            const bool shown = s < c.shown;
            // Strip s starts 45 pixels after the one before it, at 8 for the first, so strip 2
            // starts at 98.
            const int x0 = 8 + 45 * s;
            const auto& mute = panel.controls[static_cast<size_t>(Mixer::stripParam(s, Mixer::stripMuteParam))];
            const auto& level = panel.controls[static_cast<size_t>(Mixer::stripParam(s, Mixer::stripLevelParam))];
            const auto& pan = panel.controls[static_cast<size_t>(Mixer::stripParam(s, Mixer::stripPanParam))];
            const auto& jack = panel.inputs[static_cast<size_t>(Mixer::stripIn + s)];
            // Matching both the all and the any of the four flags means a strip's mute, level, pan
            // and jack are shown or hidden together.
            EXPECT_EQ(mute.shown && level.shown && pan.shown && jack.shown, shown) << s;
            EXPECT_EQ(mute.shown || level.shown || pan.shown || jack.shown, shown) << s;
            EXPECT_EQ(level.bounds, shown ? Rect(x0 + 4, 70, 30, 168) : Rect()) << s;
            EXPECT_EQ(jack.bounds, shown ? Rect(x0 + 10, 322, 24, 24) : Rect()) << s;
            EXPECT_TRUE(mute.label.isEmpty() && level.label.isEmpty() && pan.label.isEmpty()) << s;
            // A hidden strip's meter keeps its place: the panel still polls it.
            EXPECT_EQ(layout.meters[static_cast<size_t>(s)], juce::Rectangle<float>(x0 + 35.0f, 76.0f, 4.0f, 156.0f));
        }
        const int w = c.width;
        // The input box covers 45 pixels per shown strip from x 4, so its width is zero when no
        // strip is shown.
        EXPECT_EQ(panel.inputArea, Rect(4, 300, 45 * c.shown, 70));
        // The master fader, its meters and the outputs are placed from the right edge. At w = 180
        // the fader starts at 112 and the meters at 146 and 153.
        EXPECT_EQ(panel.controls[Mixer::masterParam].bounds, Rect(w - 68, 70, 30, 168));
        EXPECT_TRUE(panel.controls[Mixer::masterParam].label.isEmpty());
        EXPECT_EQ(layout.meters[Mixer::leftMeterLight], juce::Rectangle<float>(w - 34.0f, 76.0f, 4.0f, 156.0f));
        EXPECT_EQ(layout.meters[Mixer::rightMeterLight], juce::Rectangle<float>(w - 27.0f, 76.0f, 4.0f, 156.0f));
        EXPECT_EQ(shownJacks(panel.outputs), (std::vector<Rect>{{w - 73, 322, 24, 24}, {w - 39, 322, 24, 24}}));
        EXPECT_EQ(panel.outputArea, Rect(w - 82, 300, 76, 70));
        for (const auto& place : panel.outputs)
            EXPECT_TRUE(place.light.isEmpty()) << "no port lights on the mixer";

        // Built from the same width and visible count as the layout. Its channel numbers follow
        // the shown strips, and separators stand only between neighbouring strips.
        const auto face = rack::mixerFace(w, c.visibleStrips);
        ASSERT_EQ(face.channelNumbers.size(), static_cast<size_t>(c.shown));
        EXPECT_EQ(face.separators.size(), static_cast<size_t>(c.shown > 0 ? c.shown - 1 : 0));
        if (c.shown > 1)
        {
            // The last separator lines up with the left edge of the last shown strip, at 8 + 45 *
            // (shown - 1).
            EXPECT_EQ(face.separators.back(), Rect(8 + 45 * (c.shown - 1), 34, 1, 258));
        }
        EXPECT_EQ(face.masterCaption, Rect(w - 80, 32, 72, 14));
        EXPECT_EQ(face.masterSeparator, Rect(w - 86, 34, 1, 258));
    }
}
