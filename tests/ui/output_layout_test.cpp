// The output panel's layout function: what stands where at the heights the rack really has, and the meters'
// lit bars.

#include "ui_test_support.h"

#include "ui/rack/OutputLayout.h"
#include "ui/rack/OutputPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The meters with their names below and every scale label beside them: what the meters take of the panel.
juce::Rectangle<float> meterBlock(const rack::OutputLayout& layout)
{
    auto block = layout.meters.getUnion(layout.leftMeterName).getUnion(layout.rightMeterName);
    for (const int db : {0, -12, -24, -48})
        block = block.getUnion(rack::meterScaleLabel(layout.meters, db));
    return block;
}

} // namespace

// At the panel heights of a 1100x700 window (the smallest), a 1440x900 one and a tall one: every part inside
// the panel, the parts stacked top to bottom without touching, the inputs inside their well, and the panel's
// children where the layout puts them, so that the cables end on the jacks the rack draws.
TEST(OutputLayout, StacksItsPartsApartInsideThePanel)
{
    struct Case
    {
        int height;
        juce::Rectangle<float> meters;
        juce::Point<int> leftEnd, rightEnd; // where a cable into each jack ends
    };
    const Case cases[] = {
        {454, {73.0f, 159.0f, 30.0f, 39.0f}, {50, 407}, {126, 407}},
        {654, {73.0f, 180.0f, 30.0f, 218.0f}, {50, 607}, {126, 607}},
        {1054, {73.0f, 180.0f, 30.0f, 618.0f}, {50, 1007}, {126, 1007}},
    };
    constexpr int width = 176;

    uitest::RecordingHost host;
    rack::OutputPanel panel(*host.processor, host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE("panel height " + std::to_string(c.height));
        const auto layout = rack::outputPanelLayout(width, c.height);
        const juce::Rectangle<int> bounds{width, c.height};

        EXPECT_EQ(layout.meters, c.meters);
        EXPECT_EQ(layout.leftJack.getCentre(), c.leftEnd);
        EXPECT_EQ(layout.rightJack.getCentre(), c.rightEnd);
        EXPECT_FLOAT_EQ(layout.meters.getCentreX(), layout.volumeKnob.toFloat().getCentreX());

        const juce::Rectangle<float> stack[] = {
            layout.volumeLabel.toFloat(), layout.volumeKnob.toFloat(), meterBlock(layout),
            layout.playHeading.toFloat(), layout.playHint.toFloat(),   layout.inputWell.toFloat(),
        };
        for (size_t i = 0; i < std::size(stack); ++i)
        {
            EXPECT_TRUE(bounds.toFloat().contains(stack[i])) << i << ": " << stack[i].toString();
            if (i > 0)
            {
                EXPECT_LE(stack[i - 1].getBottom(), stack[i].getY()) << i;
            }
        }

        const juce::Rectangle<int> inWell[] = {layout.inputHeading, layout.leftCaption, layout.rightCaption,
                                               layout.leftJack, layout.rightJack};
        for (const auto& r : inWell)
            EXPECT_TRUE(layout.inputWell.contains(r)) << r.toString();
        EXPECT_LE(layout.inputHeading.getBottom(), layout.leftCaption.getY());
        EXPECT_LE(layout.leftCaption.getBottom(), layout.leftJack.getY());
        EXPECT_LE(layout.leftCaption.getRight(), layout.rightCaption.getX());
        EXPECT_LE(layout.leftMeter.getRight(), layout.rightMeter.getX());

        // The cables' lane runs across the panel to its bottom, below every text, the knob and the meters, and
        // holds the jacks with their plugs.
        EXPECT_EQ(layout.cableLane.getX(), 0);
        EXPECT_EQ(layout.cableLane.getRight(), width);
        EXPECT_EQ(layout.cableLane.getBottom(), c.height);
        const juce::Rectangle<float> texts[] = {layout.title.toFloat(),       layout.subtitle.toFloat(),
                                                layout.volumeLabel.toFloat(), layout.volumeKnob.toFloat(),
                                                meterBlock(layout),           layout.playHeading.toFloat(),
                                                layout.playHint.toFloat(),    layout.inputHeading.toFloat(),
                                                layout.leftCaption.toFloat(), layout.rightCaption.toFloat()};
        for (const auto& r : texts)
            EXPECT_LE(r.getBottom(), static_cast<float>(layout.cableLane.getY())) << r.toString();
        EXPECT_TRUE(layout.cableLane.contains(layout.leftJack)) << layout.cableLane.toString();
        EXPECT_TRUE(layout.cableLane.contains(layout.rightJack)) << layout.cableLane.toString();

        panel.setSize(width, c.height);
        EXPECT_EQ(panel.cableLane(), layout.cableLane);
        EXPECT_EQ(panel.meterBounds(), layout.meters);
        EXPECT_EQ(panel.volumeKnobBounds(), layout.volumeKnob);
        EXPECT_EQ(panel.inputJack(0)->getBounds().getCentre(), c.leftEnd);
        EXPECT_EQ(panel.inputJack(1)->getBounds().getCentre(), c.rightEnd);
    }
}

// The lit bar rises from the track's bottom by the level's share of the sixty decibels; silence, levels at or
// below the span's floor and a level that is not a number light nothing.
TEST(OutputLayout, MeterBarRisesWithTheLevelFromTheTracksBottom)
{
    const juce::Rectangle<float> track{73.0f, 180.0f, 13.0f, 240.0f};
    struct Case
    {
        float level;
        float height; // of the lit bar; 0 for none
    };
    const Case cases[] = {
        {1.0f, 240.0f},                                  // full scale
        {0.1f, 160.0f},                                  // -20 dB
        {0.001f, 0.0f},                                  // -60 dB, the floor
        {0.0f, 0.0f},                                    // silence
        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, // a broken level
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        const auto bar = rack::meterLevelBar(track, c.level);
        if (c.height == 0.0f)
        {
            EXPECT_TRUE(bar.isEmpty()) << bar.toString();
            continue;
        }
        EXPECT_NEAR(bar.getHeight(), c.height, 1e-3f);
        EXPECT_FLOAT_EQ(bar.getBottom(), track.getBottom());
        EXPECT_EQ(bar.getX(), track.getX());
        EXPECT_EQ(bar.getWidth(), track.getWidth());
    }
}
