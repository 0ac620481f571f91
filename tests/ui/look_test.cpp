/*
 * Tests the house look: cable and category colour lookups, the font family and its style numbers,
 * and how VelmoLookAndFeel lays out and paints knobs, slider value boxes, text button fonts and
 * button bodies. Most checks paint into a juce::Image and sample pixels at computed points, so
 * they depend on the exact geometry the look uses. Some tests also write snapshots through
 * uitest::saveSnapshot for a person to inspect. The expected ARGB values are written out
 * literally, so changing a palette entry means editing these tables.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// The seven colours repeat with period seven in both directions, and negative indices map to the
// positive remainder. Example: -8 mod 7 is -1, which maps to 6. INT_MIN leaves remainder -2,
// because 2147483648 = 7 × 306783378 + 2, so it maps to 5.
TEST(HouseLook, CableColoursWrapRoundSevenBothWays)
{
    const struct
    {
        int index;
        juce::uint32 argb;
    } cases[] = {{0, 0xffffcf3f},
                 {1, 0xffff7a2a},
                 {2, 0xff2aa7ff},
                 {3, 0xffff8fb0},
                 {4, 0xff4fd1a5},
                 {5, 0xffb18cff},
                 {6, 0xffff5a5a},
                 {7, 0xffffcf3f},
                 {13, 0xffff5a5a},
                 {-1, 0xffff5a5a},
                 {-7, 0xffffcf3f},
                 {-8, 0xffff5a5a},
                 {std::numeric_limits<int>::min(), 0xffb18cff}};
    for (const auto& c : cases)
        EXPECT_EQ(velmo::cableColour(c.index).getARGB(), c.argb) << "index " << c.index;
}

TEST(HouseLook, EachCategoryHasItsColourAndTheRestSky)
{
    // The category order differs from the cable order: category 1 uses cable colour 2, and
    // category 4 uses cable colour 1. Categories 6 and 7 fall back to sky.
    const juce::uint32 expected[] = {0xffffcf3f, 0xff2aa7ff, 0xffff8fb0, 0xff4fd1a5,
                                     0xffff7a2a, 0xffb18cff, 0xff8fd0ff, 0xff8fd0ff};
    for (int category = 0; category < 8; ++category)
        EXPECT_EQ(velmo::categoryColour(category).getARGB(), expected[category]) << "category " << category;
    // An out-of-range category (here -1) also falls back to sky rather than wrapping like the
    // cable colours.
    EXPECT_EQ(velmo::categoryColour(-1), velmo::sky);
}

} // namespace

namespace
{

// JUCE 7 on Linux draws nothing for a face it cannot find, so each style must leave ink across the line.
TEST(HouseLook, FontDrawsALineInEachStyle)
{
    const juce::String line("Filter Frequenz Resonanz");
    EXPECT_TRUE(juce::StringArray({"Avenir Next", "Lato", "DejaVu Sans"}).contains(velmo::fontFamily()))
        << velmo::fontFamily();
    for (int style : {0, 1, 2, 3})
    {
        SCOPED_TRACE("style " + std::to_string(style));
        // Every style is measured at the same 20-point size, so the expected width comes from the
        // font itself and not from a fixed number.
        const juce::Font font = velmo::font(20.0f, style);
        const int expectedWidth = juce::roundToInt(font.getStringWidthFloat(line));
        // The image is 400 wide, so a line measured near 380 pixels (10 + width) still fits and
        // the ink width stays comparable.
        juce::Image image(juce::Image::ARGB, 400, 40, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colours::black);
            g.setColour(juce::Colours::white);
            g.setFont(font);
            // The baseline at 28 in a 40-pixel image leaves room for ascenders above and
            // descenders below.
            g.drawSingleLineText(line, 10, 28);
        }
        uitest::saveSnapshot(image, "font-style-" + juce::String(style));
        const auto ink = uitest::inkBounds(image, image.getBounds(), juce::Colours::black);
        // The lower bound rules out a font so small that the 10% tolerance below would pass almost
        // anything.
        EXPECT_GT(expectedWidth, 150);
        // The drawn ink must span the measured width within 10%. A face that draws nothing, or
        // draws with different metrics, fails here.
        EXPECT_NEAR(ink.getWidth(), expectedWidth, expectedWidth / 10);
        EXPECT_GT(ink.getHeight(), 10);
        EXPECT_LT(ink.getHeight(), 30);
    }
}

// Per these cases, bold follows the low bit: odd styles, including -1 and 1000001, are bold. Every
// style other than 0 and 1 is italic. For example, 4 is italic but not bold even though its bit 1
// is clear.
TEST(HouseLook, StylesBeyondThreeAreItalicByTheirLowBit)
{
    const struct
    {
        int style;
        bool bold, italic;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true},  {3, true, true},      {4, false, true},
                 {5, true, true},   {-1, true, true}, {-2, false, true}, {1000001, true, true}};
    for (const auto& c : cases)
    {
        const juce::Font font = velmo::font(13.0f, c.style);
        EXPECT_EQ(font.isBold(), c.bold) << "style " << c.style;
        EXPECT_EQ(font.isItalic(), c.italic) << "style " << c.style;
        // The style never changes the requested height.
        EXPECT_FLOAT_EQ(font.getHeight(), 13.0f);
    }
}

} // namespace

namespace
{

// These are the unlit track and panel background colours the knob and snapshot checks compare
// pixels against.
const juce::Colour knobTrack(0xff1d3b66u);
const juce::Colour panelBlue(0xff0d2a55u);

// JUCE measures the angle clockwise from twelve o'clock, so 1.5π lands at nine o'clock and 2.5π at
// three o'clock.
juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference(radius, angle);
}

// Truncates rather than rounds, so points on the circle sample the pixel they fall inside.
juce::Colour pixelAt(const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
}

// This is a coarse test for the lit value arc: strong red with little blue. The blue track and
// panel both fail it.
bool isWarm(juce::Colour c)
{
    return c.getRed() > 180 && c.getBlue() < 120;
}

// Builds a 60×60 rotary slider whose rotary span matches the house knobs, painted by its own look.
struct Knob
{
    explicit Knob(double min, double max, double value, bool enabled = true)
    {
        slider.setLookAndFeel(&look);
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        // The sweep runs from 1.25π (half past seven) to 2.75π (half past four), 1.5π in all, so
        // the midpoint 2π points straight up.
        slider.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                                   true);
        slider.setRange(min, max);
        slider.setValue(value, juce::dontSendNotification);
        slider.setEnabled(enabled);
        slider.setSize(60, 60);
    }
    // The slider is detached from the look before either member is destroyed.
    ~Knob() { slider.setLookAndFeel(nullptr); }

    VelmoLookAndFeel look;
    juce::Slider slider;
};

// A 60-pixel knob: area 56 wide, R 28, track 4.48 wide on radius 25.76, body radius 20.72.
TEST(HouseLook, KnobValueArcGrowsFromItsZero)
{
    const float pi = juce::MathConstants<float>::pi;
    const struct
    {
        const char* name;
        double min, max, value;
        bool enabled;
        bool leftLit, rightLit; // the arc at nine and at three o'clock
    } cases[] = {
        {"bipolar at zero", -1, 1, 0, true, false, false},
        {"bipolar at its minimum", -1, 1, -1, true, true, false},
        {"bipolar at its maximum", -1, 1, 1, true, false, true},
        {"unipolar at zero", 0, 1, 0, true, false, false},
        {"unipolar full", 0, 1, 1, true, true, true},
        {"disabled full", 0, 1, 1, false, false, false},
    };
    const juce::Point<float> centre{30.0f, 30.0f};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh Knob, so the look and slider state cannot leak between cases.
        Knob knob(c.min, c.max, c.value, c.enabled);
        const juce::Image image = uitest::paintComponent(knob.slider, 1.0f, panelBlue);
        // Both samples lie on the track radius, 90 degrees either side of the top. A bipolar arc
        // growing from zero at twelve o'clock lights only the side the value went to.
        const juce::Colour left = pixelAt(image, onCircle(centre, 25.76f, 1.5f * pi));
        const juce::Colour right = pixelAt(image, onCircle(centre, 25.76f, 2.5f * pi));
        EXPECT_EQ(isWarm(left), c.leftLit) << left.toDisplayString(true);
        EXPECT_EQ(isWarm(right), c.rightLit) << right.toDisplayString(true);
        // An unlit side must still show the track colour, so a missing track fails here, not just
        // a missing arc. The disabled case shows track only, even at full value.
        EXPECT_TRUE(c.leftLit || uitest::coloursClose(left, knobTrack, 12)) << left.toDisplayString(true);
        EXPECT_TRUE(c.rightLit || uitest::coloursClose(right, knobTrack, 12)) << right.toDisplayString(true);

        // The body and its white pointer show whether or not the knob is enabled.
        const float valueAngle =
            1.25f * pi + static_cast<float>(knob.slider.valueToProportionOfLength(c.value)) * 1.5f * pi;
        // valueAngle repeats the slider's proportion-to-angle mapping. Bipolar zero has proportion
        // 0.5, giving 1.25π + 0.75π = 2π (straight up). The pointer must be bright at radius 13,
        // while the opposite point, still on the body, stays dark.
        EXPECT_GT(pixelAt(image, onCircle(centre, 13.0f, valueAngle)).getBrightness(), 0.9f);
        EXPECT_LT(pixelAt(image, onCircle(centre, 13.0f, valueAngle + pi)).getBrightness(), 0.5f);
    }
}

TEST(HouseLook, SliderValueBoxRunsAlongTheBottom)
{
    VelmoLookAndFeel look;
    const struct
    {
        int height;
        juce::var textHeight;
        juce::Slider::TextEntryBoxPosition position;
        juce::Rectangle<int> box, slider;
    } cases[] = {
        {100, {}, juce::Slider::TextBoxBelow, {0, 80, 50, 20}, {0, 0, 50, 80}},
        {100, 14, juce::Slider::TextBoxAbove, {0, 86, 50, 14}, {0, 0, 50, 86}},
        {15, 20, juce::Slider::TextBoxBelow, {0, 0, 50, 15}, {0, 0, 50, 0}},
        {100, 20, juce::Slider::NoTextBox, {}, {0, 0, 50, 100}},
    };
    // Case one: without a hint the box is 20 high. Case two: the box sits at the bottom even when
    // TextBoxAbove is asked for. Case three: a 15-high slider gives the whole height to a 20-high
    // box and leaves the knob 0 high. Case four: NoTextBox gives the knob everything.
    for (const auto& c : cases)
    {
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, c.position);
        // The hint is only set when the case has one, so the first case exercises the look's
        // default.
        if (!c.textHeight.isVoid())
            slider.getProperties().set(VelmoLookAndFeel::textHeightHint, c.textHeight);
        slider.setSize(50, c.height);
        const auto layout = look.getSliderLayout(slider);
        EXPECT_EQ(layout.textBoxBounds, c.box) << "height " << c.height;
        EXPECT_EQ(layout.sliderBounds, c.slider) << "height " << c.height;
    }
}

TEST(HouseLook, TextButtonTextIsBoldAndSizedByHeightOrHint)
{
    VelmoLookAndFeel look;
    // Without a hint, these expectations match 60% of the height up to a 14-point ceiling: 30
    // gives 14, 20 gives 12, 10 gives 6. A fontSizeHint of 9.5 overrides the height entirely.
    const struct
    {
        int height;
        juce::var fontSize;
        float expected;
    } cases[] = {{30, {}, 14.0f}, {20, {}, 12.0f}, {10, {}, 6.0f}, {30, 9.5, 9.5f}};
    for (const auto& c : cases)
    {
        juce::TextButton button("Laden");
        if (!c.fontSize.isVoid())
            button.getProperties().set(VelmoLookAndFeel::fontSizeHint, c.fontSize);
        const juce::Font font = look.getTextButtonFont(button, c.height);
        EXPECT_FLOAT_EQ(font.getHeight(), c.expected) << "height " << c.height;
        EXPECT_TRUE(font.isBold());
    }
}

// The body brightens by 0.1 when hovered and 0.2 when pressed. The outline switches from steel to
// softBlue when toggled, with brightening still applied.
TEST(HouseLook, ButtonBodyBrightensOnHoverAndPressAndOutlinesItsToggle)
{
    const juce::Colour fill(0xff305070u);
    const juce::Colour steel(0xff2f5f9eu);
    const struct
    {
        const char* name;
        bool toggled, hover, down, connectedLeft;
        juce::Colour body, outline;
    } cases[] = {
        {"plain", false, false, false, false, fill, steel},
        {"hovered", false, true, false, false, fill.brighter(0.1f), steel},
        {"pressed", false, true, true, false, fill.brighter(0.2f), steel},
        {"toggled and hovered", true, true, false, false, fill.brighter(0.1f), velmo::softBlue},
        {"joined on the left", false, false, false, true, fill, steel},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelmoLookAndFeel look;
        juce::TextButton button;
        button.setSize(80, 24);
        button.setToggleState(c.toggled, juce::dontSendNotification);
        // Joining the left edge should square off only the left corners, which the two corner
        // samples below check separately.
        button.setConnectedEdges(c.connectedLeft ? juce::Button::ConnectedOnLeft : 0);
        juce::Image image(juce::Image::ARGB, 80, 24, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colours::black);
            look.drawButtonBackground(g, button, fill, c.hover, c.down);
        }
        // The centre pixel carries the body colour almost exactly. The top-edge sample below
        // allows a tolerance of 70, because the outline there is antialiased against the body.
        EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(40, 12), c.body, 2));
        EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(40, 0), c.outline, 70))
            << image.getPixelAt(40, 0).toDisplayString(true);
        // Corners round off (radius 6.9 → 6) unless the edge joins a neighbour.
        EXPECT_EQ(uitest::coloursClose(image.getPixelAt(0, 0), juce::Colours::black, 40), !c.connectedLeft);
        // The right edge is never connected in these cases, so its top corner always stays the
        // black background.
        EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(79, 0), juce::Colours::black, 40));
    }
}

// The controls a panel and the editor show, painted twice the size, for a person to look at.
TEST(HouseLook, SnapshotOfTheControls)
{
    // Every control is painted through the house look for this snapshot, and the only check is
    // that the fader left ink.
    uitest::ScopedHouseLook house;
    juce::Component board;
    board.setSize(420, 180);

    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setRange(-1.0, 1.0);
    knob.setValue(0.45);
    knob.setNumDecimalPlacesToDisplay(2);
    // The hint makes the knob's value box 16 high instead of the default 20.
    knob.getProperties().set(VelmoLookAndFeel::textHeightHint, 16);
    knob.setBounds(10, 10, 72, 80);
    juce::Slider smallKnob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    smallKnob.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    smallKnob.setRange(0.0, 1.0);
    smallKnob.setValue(0.3);
    smallKnob.setBounds(90, 20, 44, 44);
    juce::Slider fader(juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setRange(0.0, 1.4);
    fader.setValue(0.8);
    fader.setNumDecimalPlacesToDisplay(2);
    fader.setBounds(150, 10, 40, 160);
    juce::Slider horizontal(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    horizontal.setRange(0.0, 1.0);
    horizontal.setValue(0.6);
    horizontal.setBounds(210, 130, 200, 30);
    juce::TextButton off("Laden"), on("Mono");
    on.setClickingTogglesState(true);
    on.setToggleState(true, juce::dontSendNotification);
    off.setBounds(210, 20, 90, 28);
    on.setBounds(310, 20, 90, 28);
    juce::ComboBox box;
    box.addItem("Grundpatch", 1);
    box.setSelectedId(1);
    box.setBounds(210, 70, 190, 26);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&knob, &smallKnob, &fader, &horizontal, &off, &on, &box})
        board.addAndMakeVisible(c);

    // The board is painted at scale 2, so every rectangle measured in the image is the component
    // rectangle doubled.
    const juce::Image image = uitest::paintComponent(board, 2.0f, panelBlue);
    uitest::saveSnapshot(image, "controls");
    // The area covers only the top 140 of the fader's 160 pixels, leaving out the value box at its
    // bottom. The count is of pixels that differ from the panel background.
    EXPECT_GT(uitest::countInk(image, {150 * 2, 10 * 2, 40 * 2, 140 * 2}, panelBlue), 2000); // the fader
}

} // namespace
