// The rack's frame: the output panel, the rack background with its add-menu clicks, the cable overlay
// and the viewport's scroll callback.

#include "ui_test_support.h"

#include "ui/rack/OutputPanel.h"
#include "ui/rack/PatchArea.h"
#include "ui/rack/RackContent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

using uitest::Mouse;

const juce::Colour background{0xff040d20};
const juce::Colour rail = background.overlaidWith(juce::Colour(0xe61d3b66));
const juce::Colour rowBand = background.overlaidWith(juce::Colour(0x08ffffff));
const juce::Colour meterTrack{0xff061430};

} // namespace

TEST(RackContent, OpensTheAddMenuForPopupAndDoubleClicksOnly)
{
    rack::RackContent content([] { return 0.5f; });
    content.setSize(800, 800);
    std::vector<juce::Point<int>> asked;
    content.onAddMenu = [&asked](juce::Point<int> at, juce::Point<int>) { asked.push_back(at); };
    Mouse mouse(content);

    mouse.popupClick({301.0f, 201.0f});
    mouse.click({100.0f, 100.0f});
    mouse.doubleClick({150.0f, 51.0f});

    // Unzoomed content points, truncated; the double click's two single clicks ask for nothing.
    EXPECT_EQ(asked, (std::vector<juce::Point<int>>{{602, 402}, {300, 102}}));

    content.onAddMenu = nullptr;
    mouse.popupClick({301.0f, 201.0f}); // nothing to call: nothing happens
}

TEST(RackContent, PaintsRailsAndRowBandsAtTheZoom)
{
    struct Probe
    {
        float zoom;
        juce::Point<int> at;
        juce::Colour expected;
        const char* what;
    };
    // At zoom 1 row 0 spans y 8..388; its rails are 4 pixels high at 3 and 388, row 1's upper rail at 395.
    const Probe probes[] = {
        {1.0f, {20, 100}, rowBand, "row band"},
        {1.0f, {15, 5}, rail, "upper rail between two holes"},
        {1.0f, {15, 389}, rail, "lower rail"},
        {1.0f, {20, 393}, background, "gap between rows"},
        {1.0f, {15, 789}, rail, "upper rail of row 2"},
        {0.5f, {20, 50}, rowBand, "row band at half size"},
        {0.5f, {20, 196}, background, "gap between rows at half size"},
        {0.5f, {7, 2}, rail, "upper rail between holes at half size"},
    };
    for (const auto& probe : probes)
    {
        SCOPED_TRACE(probe.what);
        rack::RackContent content([&probe] { return probe.zoom; });
        content.setSize(200, 900);
        const auto image = uitest::paintComponent(content);
        EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(probe.at.x, probe.at.y), probe.expected, 2))
            << image.getPixelAt(probe.at.x, probe.at.y).toDisplayString(true);
    }

    // A hole in the middle of every HP: the first at x 7.5 on the upper rail's centre line.
    rack::RackContent content([] { return 1.0f; });
    content.setSize(200, 900);
    const auto image = uitest::paintComponent(content);
    EXPECT_LT(image.getPixelAt(7, 4).getBrightness(), rail.getBrightness() * 0.8f);
    EXPECT_LT(image.getPixelAt(22, 4).getBrightness(), rail.getBrightness() * 0.8f);
}

TEST(OutputPanel, MetersSpanSixtyDecibelsFromTheBottom)
{
    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
    rack::OutputPanel panel(*host.processor, host);
    panel.setSize(176, 600); // meters (73, 180, 30, 164): bottom at 344

    struct Level
    {
        float level;
        std::optional<float> top; // where the level bar starts; none when nothing is drawn
    };
    const Level levels[] = {
        {0.0f, {}},
        {0.0000005f, {}},
        {0.5f, 344.0f - 164.0f * 0.9f}, // about -6 dB: nine tenths
        {1.0f, 180.0f},
    };
    for (const auto& l : levels)
    {
        SCOPED_TRACE(l.level);
        panel.showPeaks(l.level, 0.0f);
        ASSERT_EQ(panel.leftMeterLevel(), l.level); // the levels rise, so no reading falls onto a later one
        const auto image = uitest::paintComponent(panel);
        // Inside the left track, away from its outline and rounded corners.
        const auto bar = uitest::inkBounds(image, {75, 183, 9, 158}, meterTrack, 30);
        if (!l.top)
        {
            EXPECT_TRUE(bar.isEmpty()) << bar.toString();
            continue;
        }
        ASSERT_FALSE(bar.isEmpty());
        EXPECT_NEAR(static_cast<float>(bar.getY()), std::max(*l.top, 183.0f), 1.5f);
        EXPECT_EQ(bar.getBottom(), 341);
        // The right meter, silent, stays empty.
        EXPECT_TRUE(uitest::inkBounds(image, {92, 183, 9, 158}, meterTrack, 30).isEmpty());
    }
}

TEST(OutputPanel, ScaleLeavesOutMiddleLabelsThatWouldTouchTheirNeighbours)
{
    struct Case
    {
        float meterHeight;
        float labelHeight;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {164.0f, 9.0f, {0, -12, -24, -48}},
        {45.0f, 9.0f, {0, -12, -24, -48}}, // -12 just one label height below 0
        {44.0f, 9.0f, {0, -24, -48}},
        {37.0f, 9.0f, {0, -24, -48}}, // a window of 1100 x 700
        {30.0f, 9.0f, {0, -24, -48}}, // the smallest meter
        {20.0f, 9.0f, {0, -48}},
        {5.0f, 9.0f, {0, -48}}, // the ends stay whatever the room
        {100.0f, 20.0f, {0, -12, -24, -48}},
        {99.0f, 20.0f, {0, -24, -48}},
        {49.0f, 20.0f, {0, -48}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rack::meterScaleMarks(c.meterHeight, c.labelHeight), c.marks)
            << "meter " << c.meterHeight << ", label " << c.labelHeight;
}

// The scale as painted: its labels stand apart, with a bare row between neighbours, at the heights their
// marks have on the meter, from the smallest window to a tall one.
TEST(OutputPanel, PaintedScaleLabelsNeverRunIntoEachOther)
{
    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
    rack::OutputPanel panel(*host.processor, host);
    for (const int height : {430, 440, 450, 470, 520, 600, 900})
    {
        SCOPED_TRACE("panel height " + std::to_string(height));
        panel.setSize(176, height);
        const auto meters = panel.meterBounds().toNearestInt();
        const auto image = uitest::paintComponent(panel);
        const int left = meters.getX() - 26;

        // Rows of the scale's column holding text, gathered into bands of touching rows.
        std::vector<juce::Range<int>> bands;
        for (int y = meters.getY() - 10; y < meters.getBottom() + 10; ++y)
        {
            const juce::Colour bare = image.getPixelAt(left - 8, y);
            if (uitest::countInk(image, {left, y, 22, 1}, bare, 30) == 0)
                continue;
            if (!bands.empty() && bands.back().getEnd() == y)
                bands.back().setEnd(y + 1);
            else
                bands.push_back({y, y + 1});
        }
        const auto marks = rack::meterScaleMarks(panel.meterBounds().getHeight(), velmo::font(9.0f, 0).getHeight());
        ASSERT_EQ(bands.size(), marks.size());
        for (size_t i = 0; i < marks.size(); ++i)
        {
            const float markY =
                panel.meterBounds().getY() - panel.meterBounds().getHeight() * static_cast<float>(marks[i]) / 60.0f;
            EXPECT_NEAR(static_cast<float>(bands[i].getStart() + bands[i].getEnd()) / 2.0f, markY, 2.5f) << marks[i];
        }
    }
}

TEST(OutputPanel, VolumeKnobIsTheVolumeParameter)
{
    uitest::RecordingHost host;
    rack::OutputPanel panel(*host.processor, host);
    auto* volume = host.processor->parameters.getParameter("volume");
    auto& knob = uitest::childOf<juce::Slider>(panel);

    volume->setValueNotifyingHost(volume->convertTo0to1(-12.0f));
    EXPECT_NEAR(knob.getValue(), -12.0, 1e-4);

    knob.setValue(3.0, juce::sendNotificationSync);
    EXPECT_NEAR(host.processor->parameters.getRawParameterValue("volume")->load(), 3.0f, 1e-4f);
    EXPECT_EQ(knob.getTextFromValue(3.0), "3.0 dB");
    EXPECT_EQ(knob.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ(panel.inputJack(0)->moduleId, sg::outputModuleId);
    EXPECT_EQ(panel.inputJack(1)->port, 1);
    EXPECT_EQ(panel.inputJack(2), nullptr);
}

TEST(CableOverlay, LetsEveryClickThroughAndDrawsOnlyWithAPainter)
{
    uitest::ScopedHouseLook look;
    SurrgartenProcessor processor;
    rack::PatchArea rack(processor);
    rack.setSize(1200, 800);
    rack.setVisible(true);

    // A press on the output panel's left jack reaches the jack, under the overlay that covers the rack.
    const auto& jack = *rack.getOutputPanel().inputJack(0);
    Mouse mouse(rack);
    mouse.press(rack.getLocalPoint(&jack, jack.getLocalBounds().toFloat().getCentre()));
    EXPECT_EQ(mouse.target(), &jack);
    mouse.release();

    rack::CableOverlay overlay;
    overlay.setSize(100, 100);
    EXPECT_EQ(
        uitest::countInk(uitest::paintComponent(overlay), overlay.getLocalBounds(), juce::Colours::transparentBlack, 0),
        0);
    overlay.painter = [](juce::Graphics& g) { g.fillAll(juce::Colours::red); };
    EXPECT_EQ(uitest::paintComponent(overlay).getPixelAt(50, 50), juce::Colours::red);
}

TEST(RackViewport, ReportsEveryScroll)
{
    rack::RackViewport viewport;
    juce::Component content;
    content.setSize(2000, 2000);
    viewport.setViewedComponent(&content, false);
    viewport.setSize(300, 300);
    viewport.setViewPosition(10, 20); // no callback set: it only scrolls
    EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>(10, 20));

    int calls = 0;
    viewport.onVisibleAreaChanged = [&calls] { ++calls; };
    viewport.setViewPosition(100, 200);
    EXPECT_EQ(calls, 1);
    viewport.setSize(400, 300);
    EXPECT_EQ(calls, 2);
}
