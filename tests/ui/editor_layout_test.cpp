#include "ui/EditorLayout.h"

#include "plugin/SurrgartenProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Named
{
    std::string name;
    juce::Rectangle<int> bounds;
};

// Every control the header places, by name, in no particular order.
std::vector<Named> headerControls(const EditorLayout& layout)
{
    std::vector<Named> controls{{"moduleLabel", layout.moduleLabel},
                                {"patchLabel", layout.patchLabel},
                                {"templatesButton", layout.templatesButton},
                                {"openButton", layout.openButton},
                                {"saveButton", layout.saveButton},
                                {"voicesLabel", layout.voicesLabel},
                                {"voicesBox", layout.voicesBox},
                                {"zoomLabel", layout.zoomLabel},
                                {"zoomSlider", layout.zoomSlider},
                                {"hintLabel", layout.hintLabel},
                                {"webLink", layout.webLink}};
    for (size_t i = 0; i < layout.categoryButtons.size(); ++i)
        controls.push_back({"category " + std::to_string(i), layout.categoryButtons[i]});
    return controls;
}

struct Size
{
    int width, height;
};

// The smallest and largest windows the editor takes, the default, and two in between with odd sizes.
const Size sizes[] = {
    {SurrgartenProcessor::minEditorWidth, SurrgartenProcessor::minEditorHeight}, {1440, 900}, {1301, 777}, {2560, 1441},
    {SurrgartenProcessor::maxEditorWidth, SurrgartenProcessor::maxEditorHeight},
};

} // namespace

TEST(EditorLayout, HeaderControlsStayInTheHeaderApartFromEachOtherAndTheBrand)
{
    for (const auto [w, h] : sizes)
    {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto layout = editorLayout(w, h);
        const auto controls = headerControls(layout);
        const juce::Rectangle<int> header(0, 0, w, layout.patchArea.getY());
        const auto painted = {layout.badge.getSmallestIntegerContainer(), layout.wordMark.getSmallestIntegerContainer(),
                              layout.subtitle};
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto& [name, bounds] = controls[i];
            EXPECT_FALSE(bounds.isEmpty()) << name;
            EXPECT_TRUE(header.contains(bounds)) << name << " at " << bounds.toString();
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(bounds.intersects(controls[j].bounds)) << name << " overlaps " << controls[j].name;
            // The link lies over the badge and word mark on purpose: it draws nothing. A label's box may reach
            // over the word mark in a narrow window; its right-aligned text does not (the editor's own test
            // measures the drawn text).
            if (name != "webLink" && name.find("Label") == std::string::npos)
            {
                for (const auto& brand : painted)
                    EXPECT_FALSE(bounds.intersects(brand)) << name << " over the brand at " << brand.toString();
            }
        }
        EXPECT_TRUE(layout.webLink.contains(layout.badge.getSmallestIntegerContainer()));

        // The three rows end at one right margin; the category bar is one joined run of equal buttons.
        EXPECT_EQ(layout.categoryButtons.back().getRight(), w - 18);
        EXPECT_EQ(layout.zoomSlider.getRight(), w - 18);
        EXPECT_EQ(layout.hintLabel.getRight(), w - 18);
        for (size_t i = 1; i < layout.categoryButtons.size(); ++i)
        {
            EXPECT_EQ(layout.categoryButtons[i].getX(), layout.categoryButtons[i - 1].getRight());
            EXPECT_EQ(layout.categoryButtons[i].getWidth(), layout.categoryButtons[0].getWidth());
        }
        // The patch strip starts under the category bar, and its buttons are joined.
        EXPECT_EQ(layout.templatesButton.getX(), layout.categoryButtons.front().getX());
        EXPECT_EQ(layout.openButton.getX(), layout.templatesButton.getRight());
        EXPECT_EQ(layout.saveButton.getX(), layout.openButton.getRight());
    }
}

TEST(EditorLayout, RackAndKeyboardFillTheWindowBelowTheHeader)
{
    for (const auto [w, h] : sizes)
    {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto layout = editorLayout(w, h);
        EXPECT_EQ(layout.patchArea, juce::Rectangle<int>(16, 112, w - 32, h - 246));
        EXPECT_EQ(layout.keyboard, juce::Rectangle<int>(16, h - 124, w - 32, 112));
        // The white keys from the lowest to the highest fill the keyboard, none left over.
        EXPECT_NEAR(layout.keyWidth * static_cast<float>(EditorLayout::whiteKeys),
                    static_cast<float>(layout.keyboard.getWidth()), 0.01f);
        // What the editor paints spans the window: the stripe along the top, the glow from its top centre.
        EXPECT_EQ(layout.accentStripe.getWidth(), static_cast<float>(w));
        EXPECT_EQ(layout.glowCentre.getX(), static_cast<float>(w) / 2.0f);
    }
}

TEST(EditorLayout, CountsTheWhiteKeysOfARange)
{
    EXPECT_EQ(whiteKeysBetween(EditorLayout::lowestKey, EditorLayout::highestKey), 43); // C1 to C7
    EXPECT_EQ(whiteKeysBetween(60, 71), 7);                                             // one octave from C
    EXPECT_EQ(whiteKeysBetween(61, 61), 0);                                             // a black key alone
    EXPECT_EQ(whiteKeysBetween(64, 65), 2);                                             // E and F, no black key between
}

TEST(EditorLayout, TheNarrowestWindowShortensTheLinkAndTheHint)
{
    const auto narrow = editorLayout(SurrgartenProcessor::minEditorWidth, SurrgartenProcessor::minEditorHeight);
    const auto wide = editorLayout(1440, 900);
    // Wide enough, the link and the hint keep their full reach.
    EXPECT_EQ(wide.webLink, juce::Rectangle<int>(18, 8, 330, 92));
    EXPECT_EQ(wide.hintLabel.getX(), wide.categoryButtons.front().getX() - 200);
    // At the narrowest the link stops short of the first header label and the hint starts after the subtitle.
    EXPECT_LT(narrow.webLink.getWidth(), 330);
    EXPECT_LT(narrow.webLink.getRight(), narrow.moduleLabel.getX());
    EXPECT_GT(narrow.hintLabel.getX(), narrow.subtitle.getRight());
}
