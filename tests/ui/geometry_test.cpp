/*
 * Tests the layout arithmetic in rack::geometry. This covers snapping clicked and dropped panels
 * to a 15-pixel grid and to rows, clamping drags, packing rows, and finding a free spot in the
 * view. It also covers picking the jack under the mouse and shaping, trimming and routing cable
 * curves. Most tests are tables of cases, checked with one call each and named in the failure
 * output. The cable-path test paints both the full curve and the trimmed path into images and
 * compares their alpha pixel by pixel. Several checks measure a curve's lowest point with
 * curvetest::lowestY.
 */
#include "curve_support.h"
#include "ui/rack/RackGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace rack::geometry;

namespace
{

// The expected x is a snapped rack x, while the expected y is a row index, not pixels.
struct PlaceCase
{
    juce::Point<int> in;
    juce::Point<int> expected;
};

} // namespace

TEST(RackGeometry, ClickedPointGoesToTheGridAndTheRowItLiesIn)
{
    // x 100 snaps to 105, the nearest multiple of 15, and x 7 versus 8 shows the half-way point of
    // that grid. Row 1 starts at y 400. Anything negative clamps to column 0 and row 0.
    const PlaceCase cases[] = {
        {{100, 400}, {105, 1}},
        {{10, 5}, {15, 0}}, // above the first row's top still row 0
        {{7, 8}, {0, 0}},
        {{8, 399}, {15, 0}}, // 399 is still in row 0: the row is found by truncation, not rounding
        {{-40, -900}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeAtPoint(c.in), c.expected) << c.in.toString();
}

TEST(RackGeometry, DroppedPanelSnapsToTheNearestGridLineAndRow)
{
    struct Case
    {
        juce::Point<int> zoomedTopLeft;
        float zoom;
        juce::Point<int> expected;
    };
    // Unlike placeAtPoint, a drop rounds to the nearer row: y 190 stays in row 0 while y 210 goes
    // to row 1. The zoomed point is divided by the zoom first.
    const Case cases[] = {
        {{7, 8}, 1.0f, {0, 0}},       {{8, 8}, 1.0f, {15, 0}},
        {{300, 210}, 1.0f, {300, 1}},                              // past half a row rounds down into the next
        {{300, 190}, 1.0f, {300, 0}}, {{-50, -100}, 1.0f, {0, 0}}, // left of and above the rack
        {{105, 400}, 0.5f, {210, 2}},                              // unzoomed (210, 800): row (800 - 8) / 392 = 2.02
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeDropped(c.zoomedTopLeft, c.zoom), c.expected) << c.zoomedTopLeft.toString();
}

TEST(RackGeometry, DraggedPanelFollowsTheMouseButNotOffTheRack)
{
    // The panel keeps the offset it had from the mouse at the press. Here the mouse moves by
    // (13.5, -30), taking the top-left from (150, 400) to (163.5, 370). In the second call the
    // result would be (-105, -2), which is clamped to the origin.
    EXPECT_EQ(dragPosition({150, 400}, {200.0f, 450.0f}, {213.5f, 420.0f}), juce::Point<float>(163.5f, 370.0f));
    EXPECT_EQ(dragPosition({15, 8}, {20.0f, 20.0f}, {-100.0f, 10.0f}), juce::Point<float>(0.0f, 0.0f));
}

TEST(RackGeometry, PackingKeepsOrderSnapsAndPushesRight)
{
    struct Case
    {
        const char* name;
        // Each Slot reads as id, x, row and width, in that order.
        std::vector<Slot> slots;
        int preferredId;
        // The packed x of each slot, in the order the slots are listed.
        std::vector<int> expected;
    };
    // Slot 2 at 100 overlaps slot 1, which ends at 150, so it moves to 150. In the tie, preferred
    // slot 3 keeps 150, slot 1 moves to 240 (150 + 90) and slot 2 moves to 390 (240 + 150). Rows
    // pack independently: slot 3 in row 1 is pushed to 300 by slot 1's width, while slot 2 in row
    // 0 only snaps.
    const Case cases[] = {
        {"neighbour reaching in pushes", {{1, 0, 0, 150}, {2, 100, 0, 150}}, -1, {0, 150}},
        {"x 7 snaps down", {{1, 7, 0, 150}}, -1, {0}},
        {"x 8 snaps up", {{1, 8, 0, 150}}, -1, {15}},
        {"negative x goes to the left edge", {{1, -40, 0, 150}}, -1, {0}},
        {"rows pack apart", {{1, 0, 1, 300}, {2, 100, 0, 60}, {3, 30, 1, 60}}, -1, {0, 105, 300}},
        {"order comes from x, not from the list", {{1, 600, 0, 90}, {2, 0, 0, 90}}, -1, {600, 0}},
        // Dropped exactly on another panel's place: the dragged one stays, the other and all behind move.
        {"preferred wins the tie", {{1, 150, 0, 150}, {2, 300, 0, 150}, {3, 150, 0, 90}}, 3, {240, 390, 150}},
        {"gap is kept", {{1, 0, 0, 90}, {2, 450, 0, 90}}, -1, {0, 450}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packRows(c.slots, c.preferredId), c.expected) << c.name;
}

TEST(RackGeometry, FreeSpotIsTheFirstGapThatFitsTheView)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> view;
        float zoom;
        int width;
        std::vector<Slot> placed;
        juce::Point<int> expected;
    };
    // The result is a rack x and a row index, and an empty rack gives x 15. A gap from 165 to 315
    // takes exactly 150. A panel ending at 915 leaves too little of a 1000-wide view, so row 1 is
    // chosen. Scrolling 300 pixels into a row picks row 1, while 200 stays in row 0. When every
    // visible row is full, row 2's first gap at 2015 is taken even though it lies outside the
    // view. In the zoomed case the placed panel ends at 1140, the first free x inside the covered
    // range.
    const Case cases[] = {
        {"empty rack from the origin", {0, 0, 1000, 800}, 1.0f, 150, {}, {15, 0}},
        {"fits exactly into a gap", {0, 0, 1000, 800}, 1.0f, 150, {{1, 15, 0, 150}, {2, 315, 0, 150}}, {165, 0}},
        {"row 0 too full for the view, row 1 free", {0, 0, 1000, 800}, 1.0f, 150, {{1, 15, 0, 900}}, {15, 1}},
        {"both visible rows full: first gap of row 2 however far it reaches",
         {0, 0, 1000, 800},
         1.0f,
         150,
         {{1, 15, 0, 900}, {2, 0, 1, 990}, {3, 15, 2, 2000}},
         {2015, 2}},
        {"panels left of the view do not count", {600, 0, 1000, 800}, 1.0f, 150, {{1, 0, 0, 300}}, {615, 0}},
        {"scrolled down starts in the row mostly shown", {0, 300, 1000, 800}, 1.0f, 150, {}, {15, 1}},
        {"scrolled down a little stays in row 0", {0, 200, 1000, 800}, 1.0f, 150, {}, {15, 0}},
        // Zoomed out to 0.5 the 500-pixel view shows rack x 300 to 1300.
        {"zoomed out the view covers more rack", {150, 0, 500, 400}, 0.5f, 150, {{1, 300, 0, 840}}, {1140, 0}},
        {"a low view searches one row, then takes the next",
         {0, 0, 1000, 100},
         1.0f,
         150,
         {{1, 15, 0, 900}, {2, 0, 1, 990}},
         {990, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findFreeSpot(c.view, c.zoom, c.width, c.placed), c.expected) << c.name;
}

TEST(RackGeometry, DropTargetIsTheNearestJackOfTheOtherDirection)
{
    struct Case
    {
        const char* name;
        std::vector<JackSpot> jacks;
        juce::Point<float> mouse;
        bool fromIsOutput;
        int nearest;
        int target;
    };
    // The reach is under 18 pixels: a jack exactly 18 away is missed, while one 17.9 away is
    // found. nearestJack ignores direction, so the output at 95 wins over the nearer-direction
    // input at 110. dropTarget then gives -1 rather than falling back to the farther jack.
    const Case cases[] = {
        {"input close to the mouse", {{{100, 100}, false}}, {110, 100}, true, 0, 0},
        {"exactly 18 pixels is too far", {{{100, 100}, false}}, {118, 100}, true, -1, -1},
        {"just under 18 pixels", {{{100, 100}, false}}, {117.9f, 100}, true, 0, 0},
        {"tie goes to the earlier jack", {{{90, 100}, false}, {{110, 100}, false}}, {100, 100}, true, 0, 0},
        {"nearer jack of the same direction leaves no target",
         {{{95, 100}, true}, {{110, 100}, false}},
         {100, 100},
         true,
         0,
         -1},
        {"same direction from an input", {{{100, 100}, false}}, {100, 100}, false, 0, -1},
        {"output found for a cable hanging from an input", {{{100, 100}, true}}, {100, 105}, false, 0, 0},
        {"nothing near", {{{0, 0}, false}}, {300, 300}, true, -1, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(nearestJack(c.jacks, c.mouse), c.nearest) << c.name;
        EXPECT_EQ(dropTarget(c.jacks, c.mouse, c.fromIsOutput), c.target) << c.name;
    }
}

TEST(RackGeometry, CableSagsWithLengthUpToACap)
{
    // A 100-pixel cable sags 46. Its control points sit a quarter and three quarters along the
    // line, each moved down by the sag.
    const auto shortCable = cableCurve({0, 0}, {100, 0}, 1.0f);
    EXPECT_FLOAT_EQ(shortCable.sag, 46.0f);
    EXPECT_EQ(shortCable.control1, juce::Point<float>(25.0f, 46.0f));
    EXPECT_EQ(shortCable.control2, juce::Point<float>(75.0f, 46.0f));
    EXPECT_EQ(shortCable.start, juce::Point<float>(0.0f, 0.0f));
    EXPECT_EQ(shortCable.end, juce::Point<float>(100.0f, 0.0f));

    // 1000 pixels reaches the cap of 160, and the cap scales with zoom, giving 80 at 0.5.
    EXPECT_FLOAT_EQ(cableCurve({0, 0}, {1000, 0}, 1.0f).sag, 160.0f);
    EXPECT_FLOAT_EQ(cableCurve({0, 0}, {1000, 0}, 0.5f).sag, 80.0f);
    // A vertical cable sags too: its control points sit below the straight line.
    const auto hanging = cableCurve({50, 0}, {50, 100}, 1.0f);
    // A vertical cable gets the same sag of 46 as a level one of equal length. Its first control
    // point sits 25 down the line plus the sag.
    EXPECT_EQ(hanging.control1, juce::Point<float>(50.0f, 25.0f + 46.0f));
}

TEST(RackGeometry, CableHangsNoLowerThanAskedAndNeverBendsUp)
{
    struct Case
    {
        const char* name;
        juce::Point<float> a, b;
        float lowestY;
        float expectedLowest;
    };
    // With room to spare, sag 46 gives a lowest point of 34.5. That is 0.75 × 46, the cubic's
    // value at its midpoint with both control points at the sag. Where that would pass below
    // lowestY, the sag shrinks until the lowest point meets the limit. When an end already lies
    // below the limit, the sag is 0 and the lowest point is that end, at 60.
    const Case cases[] = {
        {"room enough: the full sag", {0, 0}, {100, 0}, 1000.0f, 34.5f},
        {"level, cut", {0, 0}, {100, 0}, 20.0f, 20.0f},
        {"slanting, cut", {0, 0}, {400, 100}, 110.0f, 110.0f},
        {"down to its lower end", {0, 0}, {300, 50}, 50.0f, 50.0f},
        {"an end below the limit: straight", {0, 0}, {100, 60}, 30.0f, 60.0f},
    };
    for (const auto& c : cases)
    {
        const auto curve = cableCurveAbove(c.a, c.b, 1.0f, c.lowestY);
        EXPECT_NEAR(curvetest::lowestY(curve), c.expectedLowest, 0.1f) << c.name;
        // Trimming the sag never turns it negative, which would make the curve bow upward.
        EXPECT_GE(curve.sag, 0.0f) << c.name;
        EXPECT_EQ(curve.start, c.a) << c.name;
        EXPECT_EQ(curve.end, c.b) << c.name;
        // Only the sag changes: the control points stay a quarter and three quarters along, below the line.
        EXPECT_NEAR(curve.control1.x, c.a.x + 0.25f * (c.b.x - c.a.x), 0.001f) << c.name;
        EXPECT_NEAR(curve.control2.y, c.a.y + 0.75f * (c.b.y - c.a.y) + curve.sag, 0.001f) << c.name;
    }
    // Even with ample room, a long cable stays at the cap of 160.
    EXPECT_FLOAT_EQ(cableCurveAbove({0, 0}, {1000, 0}, 1.0f, 5000.0f).sag, 160.0f);
}

TEST(RackGeometry, ACablePathLeavesOutOnlyWhatCannotShow)
{
    const float zoom = 0.8f;
    // Thickness and reach come from the same functions the rack uses, so the trimmed path is
    // checked with the reach it would get in the rack.
    const float thickness = cableThickness(zoom);
    const float reach = cableReach(thickness, zoom);
    // Strokes as wide as a cable's shadow, moved down as far: the widest of its strokes.
    auto draw = [&](const juce::Path& path, juce::Rectangle<int> area) {
        // The image starts cleared, so any alpha in it comes only from the stroke.
        juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g(image);
        // Shifts the area's top-left onto pixel (0, 0) of the image.
        g.addTransform(
            juce::AffineTransform::translation(static_cast<float>(-area.getX()), static_cast<float>(-area.getY())));
        g.setColour(juce::Colours::white);
        g.strokePath(
            path, juce::PathStrokeType(thickness + 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
            juce::AffineTransform::translation(0.0f, 2.5f * zoom));
        return image;
    };
    struct Case
    {
        std::string what;
        juce::Point<float> a, b;
        juce::Rectangle<int> area;
        bool cut; // whether most of the curve is left out
    };
    const Case cases[] = {
        {"a long cable seen near its start", {50, 300}, {9000, 350}, {0, 200, 400, 300}, true},
        {"a long cable seen in its middle", {50, 300}, {9000, 350}, {4300, 300, 300, 200}, true},
        {"a long cable seen near its end", {50, 300}, {9000, 350}, {8800, 250, 300, 200}, true},
        {"a cable seen whole", {100, 100}, {400, 140}, {0, 0, 600, 400}, false},
    };
    // Copied into a vector so the loop below can append the sweep of hanging-cable cases.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A hanging cable entering the area from above, the area's top edge moved pixel by pixel: wherever
    // the curve is cut, what the shadow brings down into the area stays.
    for (int top = 1000; top < 1060; ++top)
        all.push_back({"a hanging cable entering from above", {300, 0}, {320, 3000}, {200, top, 300, 60}, true});
    for (const auto& c : all)
    {
        SCOPED_TRACE(c.what + (" at " + c.area.toString().toStdString()));
        // The same curve is drawn whole and trimmed, so any difference comes only from cablePath.
        const auto curve = cableCurve(c.a, c.b, zoom);
        juce::Path whole;
        whole.startNewSubPath(curve.start);
        whole.cubicTo(curve.control1, curve.control2, curve.end);
        const auto cut = cablePath(curve, c.area.toFloat(), reach);
        // The path counts as cut when it is shorter than a quarter of the whole curve. A cable
        // seen whole must not be cut that far.
        EXPECT_EQ(cut.getLength() < whole.getLength() / 4.0f, c.cut);

        const auto expected = draw(whole, c.area);
        const auto drawn = draw(cut, c.area);
        int inked = 0;
        int differing = 0;
        for (int y = 0; y < c.area.getHeight(); ++y)
            for (int x = 0; x < c.area.getWidth(); ++x)
            {
                const auto e = expected.getPixelAt(x, y);
                inked += e.getAlpha() > 0 ? 1 : 0;
                // A pixel counts as different only when its alpha differs by more than 24, so
                // small antialiasing differences where the trimmed path begins and ends pass.
                differing +=
                    std::abs(static_cast<int>(e.getAlpha()) - static_cast<int>(drawn.getPixelAt(x, y).getAlpha())) > 24
                        ? 1
                        : 0;
            }
        // This keeps the comparison from passing trivially: the whole cable must ink more than 50
        // pixels of the area.
        EXPECT_GT(inked, 50) << "the cable crosses the area";
        EXPECT_EQ(differing, 0);
    }
    // Nothing of a cable that passes far from the area.
    EXPECT_TRUE(cablePath(cableCurve({50, 300}, {9000, 350}, zoom), {0, 2000, 400, 300}, reach).isEmpty());
}

TEST(RackGeometry, CablesRunInTheViewAndIntoTheOutputPanelAlongItsLane)
{
    // A rack 1000 x 700: the view (0, 0, 816, 700), the output panel at x 824, its lane from y 560 down.
    const auto room = cableRoom({0, 0, 816, 700}, {824, 0, 176, 700}, {0, 560, 176, 140});
    EXPECT_EQ(room.view, juce::Rectangle<float>(0.0f, 0.0f, 806.0f, 690.0f)) << "the scroll bars aside";
    EXPECT_EQ(room.strip, juce::Rectangle<float>(806.0f, 0.0f, 18.0f, 700.0f)) << "the vertical scroll bar, the gap";
    EXPECT_EQ(room.lane, juce::Rectangle<float>(824.0f, 560.0f, 176.0f, 140.0f)) << "across the panel";
    // A view only 8 pixels wide is smaller than the 10 pixels taken for the scroll bars, so
    // nothing of it remains.
    EXPECT_TRUE(cableRoom({0, 0, 8, 700}, {824, 0, 176, 700}, {0, 560, 176, 140}).view.isEmpty());

    const float zoom = 0.8f;
    const float thickness = cableThickness(zoom);
    const juce::Point<float> jack{870.0f, 600.0f}; // L / MONO
    struct Case
    {
        const char* name;
        juce::Point<float> a;
        bool runsBeyondView;
        juce::Point<float> start;
    };
    // A start right of the view, under the scroll bar at 806, or below the view is replaced by an
    // entry point at x 806, level with the target jack's y of 600. With runsBeyondView false, the
    // real start is kept even outside the view.
    const Case cases[] = {
        {"from a jack in view", {500.0f, 300.0f}, true, {500.0f, 300.0f}},
        {"from a jack right of the view, behind the panel", {900.0f, 300.0f}, true, {806.0f, 600.0f}},
        {"from a jack under the vertical scroll bar", {806.0f, 300.0f}, true, {806.0f, 600.0f}},
        {"from a jack far right, below the view", {2400.0f, 900.0f}, true, {806.0f, 600.0f}},
        {"a cable that stays in the view", {900.0f, 300.0f}, false, {900.0f, 300.0f}},
    };
    for (const auto& c : cases)
    {
        const auto curve = drawnCableCurve(c.a, jack, zoom, thickness, room, c.runsBeyondView);
        EXPECT_EQ(curve.start, c.start) << c.name;
        EXPECT_EQ(curve.end, jack) << c.name;
        // entersAtStart is set exactly when the start point was replaced.
        EXPECT_EQ(curve.entersAtStart, c.start != c.a) << c.name;
        EXPECT_LE(curvetest::lowestY(curve), room.view.getBottom()) << c.name << ": above the scroll bar";
    }
    // Entering level with its jack, a cable runs below the panel's texts all the way.
    const auto entering = drawnCableCurve({900.0f, 100.0f}, jack, zoom, thickness, room, true);
    // Samples 101 points from t 0 to t 1. Each must stay within the strip or the lane and lie at
    // least one thickness below the lane's top.
    for (int i = 0; i <= 100; ++i)
    {
        const auto p = pointOnCurve(entering, static_cast<float>(i) / 100.0f);
        EXPECT_TRUE(room.strip.contains(p) || room.lane.contains(p)) << i;
        EXPECT_GE(p.y, room.lane.getY() + thickness) << i;
    }
}

TEST(RackGeometry, CableThicknessFollowsZoomWithAFloor)
{
    // Thickness is 5 × zoom with a floor of 2.5, so zooms 0.4 and 0.5 both give 2.5. The plug
    // radius is always 1.25 times the thickness passed in.
    const std::pair<float, float> cases[] = {{0.4f, 2.5f}, {0.5f, 2.5f}, {1.0f, 5.0f}, {1.5f, 7.5f}};
    for (const auto& [zoom, thickness] : cases)
    {
        EXPECT_FLOAT_EQ(cableThickness(zoom), thickness) << zoom;
        EXPECT_FLOAT_EQ(plugRadius(cableThickness(zoom)), thickness * 1.25f) << zoom;
    }
}

TEST(RackGeometry, TheFrameGivesTheOutputPanelItsWidthFirstAndTheViewTheRest)
{
    // The panel takes 176 pixels first and then an 8-pixel gap. At 1000 wide, the panel sits at
    // 824 and the view gets 816. At 180 only 4 pixels of the gap fit, and at 120 the panel shrinks
    // to the whole width.
    const struct
    {
        int width, height;
        juce::Rectangle<int> outputPanel, view;
    } cases[] = {
        {1000, 700, {824, 0, 176, 700}, {0, 0, 816, 700}},
        {180, 300, {4, 0, 176, 300}, {0, 0, 0, 300}}, // room for half the gap
        {120, 50, {0, 0, 120, 50}, {0, 0, 0, 50}},    // the panel narrows, no view is left
    };
    for (const auto& c : cases)
    {
        const auto frame = rackFrame(c.width, c.height);
        EXPECT_EQ(frame.outputPanel, c.outputPanel) << c.width;
        EXPECT_EQ(frame.view, c.view) << c.width;
    }
}

TEST(RackGeometry, TheAutomaticZoomFitsTwoRowsWithinReadableLimits)
{
    // The zoom is (height - 14) / 792, kept between 0.5 and 1.25. 900 gives 886 / 792, and 1004
    // gives 990 / 792, which is exactly the upper limit of 1.25.
    EXPECT_FLOAT_EQ(automaticZoom(900), 886.0f / 792.0f);
    EXPECT_FLOAT_EQ(automaticZoom(400), 0.5f) << "(400 - 14) / 792 is below the floor";
    EXPECT_FLOAT_EQ(automaticZoom(1004), 1.25f);
    EXPECT_FLOAT_EQ(automaticZoom(5000), 1.25f);
}
