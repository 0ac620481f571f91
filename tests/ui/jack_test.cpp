/*
 * Tests rack::JackComponent against uitest::RecordingHost. The host logs every callback the jack
 * makes, with its name, subject, position and modifiers, and answers the highlight level and cable
 * colour the jack paints with. Gestures are driven through uitest::Mouse. The painting tests
 * render the jack into an image and average colours over rings around its centre to check the
 * highlight ring, body, hole and cable ring. The last test paints six jacks in every combination
 * of highlight and cable at four times scale and saves the image as a snapshot.
 */
#include "ui_test_support.h"

#include "ui/rack/JackComponent.h"

#include <gtest/gtest.h>

namespace
{

using uitest::Mouse;
using uitest::RecordingHost;

// expectedCalls is the host's call names joined by spaces, the form RecordingHost::callNames
// returns.
struct JackGesture
{
    const char* name;
    std::function<void(Mouse&)> gesture;
    const char* expectedCalls;
};

TEST(Jack, ReportsEachGestureToItsHost)
{
    const juce::Point<float> centre{12.0f, 12.0f};
    // A right-button press reports only jackCleared: no press, drag or release follows, even while
    // the mouse drags. A double click reports the press and release of both clicks before
    // jackCleared. Entering and leaving reach the host with no call at all.
    const JackGesture cases[] = {
        {"plain press, drag and release",
         [&](Mouse& m) {
             m.press(centre);
             m.drag({40.0f, 30.0f});
             m.drag({80.0f, 60.0f});
             m.release();
         },
         "jackPressed jackDragged jackDragged jackReleased"},
        {"pop-up click clears and starts no drag",
         [&](Mouse& m) {
             m.press(centre, juce::ModifierKeys::rightButtonModifier);
             m.drag({40.0f, 30.0f});
             m.release();
         },
         "jackCleared"},
        {"double click clears after its two clicks went through", [&](Mouse& m) { m.doubleClick(centre); },
         "jackPressed jackReleased jackPressed jackReleased jackCleared"},
        {"hovering only repaints",
         [&](Mouse& m) {
             m.enter(centre);
             m.exit(centre);
         },
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        // The constructor takes the host, module id, whether the jack is an output, and port, as
        // the next test's checks of moduleId, isOutput and port bear out.
        rack::JackComponent jack(host, 3, false, 1);
        jack.setBounds(0, 0, 24, 24);
        Mouse mouse(jack);
        c.gesture(mouse);
        EXPECT_EQ(host.callNames(), c.expectedCalls);
        // Every call either names no subject or names this jack, never another component.
        for (const auto& call : host.calls)
            EXPECT_TRUE(call.subject == nullptr || call.subject == &jack) << call.name;
    }
}

TEST(Jack, HandsTheHostTheEventPositions)
{
    RecordingHost host;
    rack::JackComponent jack(host, sg::outputModuleId, false, 1);
    jack.setBounds(100, 50, 24, 24);
    Mouse mouse(jack);
    mouse.press({12.0f, 11.0f});
    // Positions stay in the jack's own coordinates. Bounds at (100, 50) do not shift them, and a
    // drag beyond the 24-pixel square keeps its negative x as given.
    mouse.drag({-30.0f, 70.0f});
    mouse.release();
    // Press, drag and release give exactly three calls; hovering or anything extra would change
    // the count.
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].position, juce::Point<float>(12.0f, 11.0f));
    EXPECT_EQ(host.calls[1].position, juce::Point<float>(-30.0f, 70.0f));
    EXPECT_TRUE(host.calls[0].mods.isLeftButtonDown());
    EXPECT_EQ(jack.moduleId, sg::outputModuleId);
    EXPECT_FALSE(jack.isOutput);
    EXPECT_EQ(jack.port, 1);
    EXPECT_EQ(&jack.host(), &host);
}

} // namespace

namespace
{

// The mean colour of the pixels whose centres lie between two radii around the jack's centre.
juce::Colour meanInBand(const juce::Image& image, juce::Point<float> centre, float inner, float outer)
{
    // Sums are kept as doubles so many 8-bit channels can be added without overflow before
    // dividing.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The half-pixel offset measures to each pixel's centre, so the band edges mean the
            // same thing at any image size.
            const float d = centre.getDistanceFrom({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            if (d < inner || d > outer)
                continue;
            const juce::Colour c = image.getPixelAt(x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    // An empty band yields a default-constructed colour rather than dividing by zero.
    if (n == 0)
        return {};
    // The mean is truncated into each 8-bit channel, and alpha is left opaque.
    return juce::Colour(static_cast<juce::uint8>(r / n), static_cast<juce::uint8>(g / n),
                        static_cast<juce::uint8>(b / n));
}

TEST(Jack, PaintsItsHighlightRingAndCableFromTheHostsAnswers)
{
    const juce::Colour background(0xff000000u);
    const juce::Colour cable = velmo::mint;
    const juce::Point<float> centre{12.0f, 12.0f}; // a 24-pixel jack, as the panels place them

    // Each of the three highlight levels is painted both with and without a cable.
    for (int highlight : {0, 1, 2})
        for (bool withCable : {false, true})
        {
            SCOPED_TRACE("highlight " + std::to_string(highlight) + (withCable ? ", cable" : ", free"));
            RecordingHost host;
            host.highlight = [&](const rack::JackComponent&) { return highlight; };
            host.cableColour = [&](const rack::JackComponent&) {
                return withCable ? cable : juce::Colours::transparentBlack;
            };
            rack::JackComponent jack(host, 1, true, 0);
            jack.setSize(24, 24);
            const juce::Image image = uitest::paintComponent(jack, 1.0f, background);

            // Just outside the body, where only the highlight ring reaches.
            const juce::Colour ring = meanInBand(image, centre, 10.0f, 10.7f);
            if (highlight == 0)
                EXPECT_TRUE(uitest::coloursClose(ring, background, 2)) << ring.toDisplayString(true);
            else if (highlight == 1)
            {
                // Level 1 must read as a blue ring, and level 2 as a warm ring with little blue.
                EXPECT_GT(ring.getBlue(), 50) << ring.toDisplayString(true);
                EXPECT_GT(ring.getBlue(), ring.getRed() + 40) << ring.toDisplayString(true);
            }
            else
            {
                EXPECT_GT(ring.getRed(), 140) << ring.toDisplayString(true);
                EXPECT_GT(ring.getGreen(), 110) << ring.toDisplayString(true);
                EXPECT_LT(ring.getBlue(), ring.getGreen() / 2) << ring.toDisplayString(true);
            }

            // The body band, 6 to 8 pixels out, must be bright whatever the highlight or cable.
            const juce::Colour body = meanInBand(image, centre, 6.0f, 8.0f);
            EXPECT_GT(body.getBrightness(), 0.4f) << body.toDisplayString(true);

            const juce::Colour hole = meanInBand(image, centre, 0.0f, 2.5f);
            EXPECT_TRUE(uitest::coloursClose(hole, juce::Colour(0xff02060fu), 8)) << hole.toDisplayString(true);

            // With a cable the ring only has to come near the cable colour, within 70. Without one
            // it matches the hole's colour.
            const juce::Colour cableRing = meanInBand(image, centre, 3.6f, 4.4f);
            if (withCable)
                EXPECT_TRUE(uitest::coloursClose(cableRing, cable, 70)) << cableRing.toDisplayString(true);
            else
                EXPECT_TRUE(uitest::coloursClose(cableRing, juce::Colour(0xff02060fu), 8))
                    << cableRing.toDisplayString(true);
        }
}

TEST(Jack, PaintsAtAnySizeWithoutFault)
{
    RecordingHost host;
    host.highlight = [](const rack::JackComponent&) { return 2; };
    host.cableColour = [](const rack::JackComponent&) { return velmo::pigPink; };
    rack::JackComponent jack(host, 1, false, 0);
    // Zero size is included. The expected width is max(size, 1), so even a zero-size jack yields a
    // one-pixel-wide image.
    for (int size : {0, 1, 3, 24, 60})
    {
        jack.setSize(size, size);
        const juce::Image image = uitest::paintComponent(jack, 1.0f, juce::Colours::black);
        EXPECT_EQ(image.getWidth(), std::max(size, 1));
    }
}

// A row of jacks on the panel colour, four times enlarged, for a person to look at.
TEST(Jack, SnapshotOfEveryState)
{
    RecordingHost host;
    juce::Component row;
    row.setSize(6 * 30, 30);
    std::vector<std::unique_ptr<rack::JackComponent>> jacks;
    for (int i = 0; i < 6; ++i)
    {
        jacks.push_back(std::make_unique<rack::JackComponent>(host, i, false, 0));
        jacks.back()->setBounds(i * 30 + 3, 3, 24, 24);
        row.addAndMakeVisible(*jacks.back());
    }
    // Module ids 0 to 5 give highlight levels 0, 1, 2, 0, 1, 2, and ids 3 to 5 carry a cable. The
    // row therefore shows every highlight level both free and with a cable.
    host.highlight = [](const rack::JackComponent& j) { return j.moduleId % 3; };
    host.cableColour = [](const rack::JackComponent& j) {
        return j.moduleId >= 3 ? velmo::cableColour(j.moduleId) : juce::Colours::transparentBlack;
    };
    const juce::Image image = uitest::paintComponent(row, 4.0f, juce::Colour(0xff0d2a55u));
    uitest::saveSnapshot(image, "jacks");
    // The saved image is meant for a person to look at, so this only guards against it being
    // blank, requiring more than 1000 ink pixels against the panel colour.
    EXPECT_GT(uitest::countInk(image, image.getBounds(), juce::Colour(0xff0d2a55u)), 1000);
}

} // namespace
