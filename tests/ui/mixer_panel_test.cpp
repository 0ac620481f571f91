/*
 * Tests how rack::MixerComponent lays out, shows and repaints a sg::Mixer as its inputs are
 * patched. A fixture builds an engine holding a mixer and a vco source, wraps the mixer in a
 * panel, and refits the panel after every patch change, as the rack would. The strip count follows
 * the highest patched input, and the panel width grows with the strips. Tests then check exact
 * bounds, visibility, parameter round-trips through a mute button, pixel colours of channel
 * numbers and meters, and which regions a refresh repaints.
 */
#include "panel_support.h"
#include "ui_test_support.h"

#include "modules/mixer.h"
#include "ui/rack/MixerComponent.h"

#include <gtest/gtest.h>

namespace
{

using Rect = juce::Rectangle<int>;

// Members are initialised in declaration order: look, then host, then mixer, source and panel. The
// constructor's calls to engine() therefore rely on host being declared before mixer.
class MixerPanel : public ::testing::Test
{
protected:
    // The dynamic_cast reference throws if the "mixer" module does not return a sg::Mixer.
    MixerPanel()
        : mixer(dynamic_cast<sg::Mixer&>(*engine().addModule("mixer", 0, 0))), source(*engine().addModule("vco", 0, 1)),
          panel(mixer, host)
    {
        panel.setVisible(true);
        relayout();
    }

    sg::Engine& engine() { return host.processor->patchEngine; }

    // What the rack does when the mixer's width or strip count may have changed.
    void relayout()
    {
        panel.fitToModule();
        // Panel width is the module width in hp times 15, and the height stays at 380. Because
        // this is an ASSERT inside a helper, a failure only returns from relayout, not from the
        // test.
        ASSERT_EQ(panel.getBounds(), Rect(0, 0, mixer.widthHp() * 15, 380));
    }

    void patch(int input)
    {
        // Patches output 0 of the vco into the given mixer input, then refits the panel.
        engine().connect(source.id, 0, mixer.id, input, 0);
        relayout();
    }

    void unpatch(int input)
    {
        engine().disconnect(mixer.id, input);
        relayout();
    }

    const rack::ModuleComponent::ParamView& view(int param) { return panel.paramViews()[static_cast<size_t>(param)]; }
    juce::Component& fader(int strip) { return *view(sg::Mixer::stripParam(strip, sg::Mixer::stripLevelParam)).slider; }
    juce::Component& pan(int strip) { return *view(sg::Mixer::stripParam(strip, sg::Mixer::stripPanParam)).slider; }
    rack::ChoiceButton& mute(int strip)
    {
        return *view(sg::Mixer::stripParam(strip, sg::Mixer::stripMuteParam)).choice;
    }

    // Walks all twelve possible strips and requires each strip's fader, pan, mute and input jack
    // to share one visibility. The function returns how many strips are visible.
    int shownStrips()
    {
        int shown = 0;
        for (int s = 0; s < 12; ++s)
        {
            const bool visible = fader(s).isVisible();
            EXPECT_EQ(pan(s).isVisible(), visible) << s;
            EXPECT_EQ(mute(s).isVisible(), visible) << s;
            EXPECT_EQ(panel.inputViews()[static_cast<size_t>(s)].jack->isVisible(), visible) << s;
            shown += visible ? 1 : 0;
        }
        return shown;
    }

    // The ScopedHouseLook member is declared first, so it outlives every component the fixture
    // builds.
    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
    sg::Mixer& mixer;
    sg::Module& source;
    rack::MixerComponent panel;
};

TEST_F(MixerPanel, StripsFollowTheHighestPatchedInput)
{
    struct Case
    {
        int patchedInput; // -1: nothing patched
        int strips;
        int width;
    };
    // The strip count is the highest patched input plus two, kept between 2 and 12. Width is 45
    // per strip plus 90. Example: input 4 gives 6 strips and 6 × 45 + 90 = 360, while input 11
    // caps at 12 strips and 630.
    const Case cases[] = {{-1, 2, 180}, {4, 6, 360}, {11, 12, 630}, {10, 12, 630}, {0, 2, 180}, {1, 3, 225}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.patchedInput);
        // Clears every input first, so each case starts from an unpatched mixer instead of adding
        // to the previous one.
        for (int i = 0; i < 12; ++i)
            engine().disconnect(mixer.id, i);
        if (c.patchedInput >= 0)
            patch(c.patchedInput);
        else
            relayout();
        const int w = c.width;
        ASSERT_EQ(panel.getWidth(), w);
        EXPECT_EQ(panel.visibleStrips(), c.strips);
        EXPECT_EQ(shownStrips(), c.strips);

        const int last = c.strips - 1;
        // Strips start 8 pixels in and are 45 wide. With 6 strips the last starts at 8 + 225 =
        // 233, and its mute button sits at 242,50.
        const int x0 = 8 + 45 * last;
        EXPECT_EQ(mute(last).getBounds(), Rect(x0 + 9, 50, 27, 17));
        EXPECT_EQ(fader(last).getBounds(), Rect(x0 + 4, 70, 30, 168));
        EXPECT_EQ(pan(last).getBounds(), Rect(x0 + 1, 244, 43, 47));
        EXPECT_EQ(panel.inputViews()[static_cast<size_t>(last)].jack->getBounds(), Rect(x0 + 10, 322, 24, 24));
        EXPECT_EQ(panel.inputViews()[static_cast<size_t>(last)].label, Rect(x0, 306, 45, 14));
        EXPECT_EQ(panel.meterArea(last), juce::Rectangle<float>(x0 + 35.0f, 76.0f, 4.0f, 156.0f));

        // The master fader, its two meters (indices 12 and 13) and both outputs are anchored to
        // the right edge w, so they move as strips appear.
        EXPECT_EQ(view(sg::Mixer::masterParam).slider->getBounds(), Rect(w - 68, 70, 30, 168));
        EXPECT_EQ(panel.meterArea(12), juce::Rectangle<float>(w - 34.0f, 76.0f, 4.0f, 156.0f));
        EXPECT_EQ(panel.meterArea(13), juce::Rectangle<float>(w - 27.0f, 76.0f, 4.0f, 156.0f));
        EXPECT_EQ(panel.outputViews()[0].jack->getBounds(), Rect(w - 73, 322, 24, 24));
        EXPECT_EQ(panel.outputViews()[1].jack->getBounds(), Rect(w - 39, 322, 24, 24));
        EXPECT_EQ(panel.outputViews()[1].label, Rect(w - 46, 306, 38, 14));
        EXPECT_EQ(panel.getInputArea(), Rect(4, 300, 45 * c.strips, 70));
        EXPECT_EQ(panel.getOutputArea(), Rect(w - 82, 300, 76, 70));
        EXPECT_EQ(panel.getCloseBox(), Rect(w - 22, 6, 16, 16));
        // The panel's own labels stay empty: strips carry numbers instead of parameter names.
        for (const auto& view : panel.paramViews())
            EXPECT_TRUE(view.label.isEmpty() && view.light.isEmpty()) << view.index;
    }
}

// Patching input 4 shows strip 5. Unpatching hides it again, but the level set while it was shown
// must stay in the mixer.
TEST_F(MixerPanel, AStripThatGoesKeepsItsValues)
{
    patch(4);
    const int level = sg::Mixer::stripParam(5, sg::Mixer::stripLevelParam);
    mixer.setParam(level, 1.2f);
    panel.refresh();
    unpatch(4);
    EXPECT_EQ(shownStrips(), 2);
    EXPECT_FALSE(fader(5).isVisible());
    EXPECT_FLOAT_EQ(mixer.param(level), 1.2f);
}

TEST_F(MixerPanel, MuteButtonsLightWhenOnWhoeverSwitchedThem)
{
    auto& button = mute(1);
    const int muted = sg::Mixer::stripParam(1, sg::Mixer::stripMuteParam);
    EXPECT_FALSE(button.getToggleState());
    // The click goes through the panel at the button's centre, so it tests hit routing as well as
    // the button.
    uitest::Mouse(panel).click(button.getBounds().getCentre().toFloat());
    EXPECT_EQ(mixer.param(muted), 1.0f);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(button.getButtonText(), "M");

    // Switched elsewhere (the module menu's defaults): the text stays "M", the light follows on the next tick.
    mixer.setParam(muted, 0.0f);
    // The toggle light only catches up with a parameter set elsewhere on refresh.
    panel.refresh();
    EXPECT_FALSE(button.getToggleState());
}

TEST_F(MixerPanel, ChannelNumbersShowWhichInputsArePatched)
{
    patch(4);
    const juce::Image image = uitest::paintComponent(panel);
    uitest::saveSnapshot(image, "mixer_6_strips");
    auto yellowIn = [&](int strip) {
        int yellow = 0;
        // Each strip's number occupies a 45×14 row at y 32, above the mute button.
        const Rect area(8 + 45 * strip, 32, 45, 14);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                yellow += uitest::coloursClose(image.getPixelAt(x, y), velmo::sunYellow, 50) ? 1 : 0;
        return yellow;
    };
    EXPECT_GT(yellowIn(4), 3);
    for (int strip : {0, 3, 5})
    {
        EXPECT_EQ(yellowIn(strip), 0) << strip;
        // Strips whose inputs are unpatched must still draw their number. The background is
        // sampled near the row's top-left corner, and ink is counted against it.
        EXPECT_GT(uitest::countInk(image, {8 + 45 * strip, 32, 45, 14}, image.getPixelAt(8 + 45 * strip + 2, 33)), 3)
            << strip;
    }

    // Patching 11 then 0 gives 12 strips. Unpatching 11 and 4 leaves only input 0, which falls
    // back to 2 strips.
    for (int input : {11, 0})
        patch(input);
    uitest::saveSnapshot(uitest::paintComponent(panel), "mixer_12_strips");
    unpatch(11);
    unpatch(4);
    uitest::saveSnapshot(uitest::paintComponent(panel), "mixer_2_strips");
}

TEST_F(MixerPanel, MetersSpanMinus48To0Decibels)
{
    struct Case
    {
        float level;
        float filled; // share of the meter's height
    };
    // The meter maps -48 to 0 dB onto its height. 0.5 is about -6.02 dB, which fills 1 - 6.02/48 ≈
    // 0.875, about 136 of 156 pixels. 2.0 clamps full, and 0.001 (-60 dB) and below show nothing.
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 0.875f}, {2.0f, 1.0f}, {0.001f, 0.0f}, {0.0005f, 0.0f}};
    const juce::Colour well = velmo::deepNavy;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        mixer.setLight(0, c.level);
        mixer.setLight(sg::Mixer::rightMeterLight, c.level);
        const juce::Image image = uitest::paintComponent(panel);
        // A light index doubles as the meter index, so light 0 is strip 0's meter.
        for (int m : {0, static_cast<int>(sg::Mixer::rightMeterLight)})
        {
            const auto meter = panel.meterArea(m).toNearestInt();
            const int column = meter.getCentreX();
            int lit = 0;
            for (int y = meter.getY(); y < meter.getBottom(); ++y)
                lit += uitest::coloursClose(image.getPixelAt(column, y), well, 12) ? 0 : 1;
            // A pixel counts as lit when it differs from the deepNavy well, sampled down the
            // meter's centre column.
            EXPECT_NEAR(lit, c.filled * 156.0f, 1.01f) << m;
        }
    }
}

TEST_F(MixerPanel, MetersRepaintOnlyWhenTheirLevelMoves)
{
    // The first refresh settles the panel, so the counter only sees repaints caused by the level
    // changes below.
    panel.refresh();
    paneltest::CountRepaints repaints(panel);
    mixer.setLight(1, 0.5f);
    panel.refresh();
    // The repaint covers meter 1's area grown by 2 on every side. The meter sits at x 88, y 76,
    // 4×156, so it repaints 86,74,8,160.
    EXPECT_EQ(repaints->areas, (std::vector<Rect>{{8 + 45 + 33, 74, 8, 160}}));
    EXPECT_EQ(repaints->whole, 0);

    repaints->clear();
    // On the 156-pixel, 48 dB scale, 0.5 to 0.509 moves the fill by about half a pixel and
    // repaints nothing. 0.52 moves it by about 1.1 pixels and does repaint.
    mixer.setLight(1, 0.509f);
    panel.refresh();
    EXPECT_EQ(repaints->total(), 0);

    mixer.setLight(1, 0.52f);
    mixer.setLight(sg::Mixer::leftMeterLight, 0.3f);
    panel.refresh();
    // With 2 strips the width is 180. The left meter's area at 146 grown by 2 gives 144, alongside
    // meter 1's area.
    EXPECT_EQ(repaints->areas, (std::vector<Rect>{{8 + 45 + 33, 74, 8, 160}, {180 - 36, 74, 8, 160}}));
}

} // namespace
