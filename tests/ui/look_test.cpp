#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

TEST(HouseLook, CableColoursWrapRoundSevenBothWays)
{
    const struct
    {
        int index;
        juce::uint32 argb;
    } cases[] = {{0, 0xffffcf3f}, {1, 0xffff7a2a}, {2, 0xff2aa7ff}, {3, 0xffff8fb0}, {4, 0xff4fd1a5},
                 {5, 0xffb18cff}, {6, 0xffff5a5a}, {7, 0xffffcf3f}, {13, 0xffff5a5a}, {-1, 0xffff5a5a},
                 {-7, 0xffffcf3f}, {-8, 0xffff5a5a}, {std::numeric_limits<int>::min(), 0xffb18cff}};
    for (const auto& c : cases)
        EXPECT_EQ(velmo::cableColour(c.index).getARGB(), c.argb) << "index " << c.index;
}

TEST(HouseLook, EachCategoryHasItsColourAndTheRestSky)
{
    const juce::uint32 expected[] = {0xffffcf3f, 0xff2aa7ff, 0xffff8fb0, 0xff4fd1a5, 0xffff7a2a, 0xffb18cff,
                                     0xff8fd0ff, 0xff8fd0ff};
    for (int category = 0; category < 8; ++category)
        EXPECT_EQ(velmo::categoryColour(category).getARGB(), expected[category]) << "category " << category;
    EXPECT_EQ(velmo::categoryColour(-1), velmo::sky);
}

} // namespace

namespace
{

// JUCE 7 on Linux draws nothing for a face it cannot find, so each style must leave ink across the line.
TEST(HouseLook, FontDrawsALineInEachStyle)
{
    const juce::String line("Filter Frequenz Resonanz");
    for (int style : {0, 1, 2, 3})
    {
        SCOPED_TRACE("style " + std::to_string(style));
        const juce::Font font = velmo::font(20.0f, style);
        const int expectedWidth = juce::roundToInt(font.getStringWidthFloat(line));
        juce::Image image(juce::Image::ARGB, 400, 40, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colours::black);
            g.setColour(juce::Colours::white);
            g.setFont(font);
            g.drawSingleLineText(line, 10, 28);
        }
        uitest::saveSnapshot(image, "font-style-" + juce::String(style));
        const auto ink = uitest::inkBounds(image, image.getBounds(), juce::Colours::black);
        EXPECT_GT(expectedWidth, 150);
        EXPECT_NEAR(ink.getWidth(), expectedWidth, expectedWidth / 10);
        EXPECT_GT(ink.getHeight(), 10);
        EXPECT_LT(ink.getHeight(), 30);
        EXPECT_EQ(font.isBold(), style == 1 || style == 3);
        EXPECT_EQ(font.isItalic(), style >= 2);
    }
}

} // namespace
