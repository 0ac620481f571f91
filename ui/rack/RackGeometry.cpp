/*
 * Turns rack placement and cable drawing into arithmetic on plain numbers: snapping to the HP
 * grid, choosing rows, packing rows and searching them for room, picking a cable's drop target,
 * and shaping each cable as one cubic curve. Placement works in unzoomed content pixels, except
 * that placeDropped and findFreeSpot first divide zoomed values by a zoom that must be above zero.
 * A cable is drawn by calling cableRoom, then drawnCableCurve (which may call cableCurveAbove),
 * then cableBounds and cablePath with the reach that cableReach gives. No function keeps state;
 * each reads only its arguments and the header's constants.
 */
#include "ui/rack/RackGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rack::geometry
{

namespace
{

int roundToGrid(float hp)
{
    return static_cast<int>(std::lround(hp)) * hpPixels;
}

} // namespace

int snapX(float x)
{
    // The clamp keeps x off the left of the rack: -10 pixels rounds to -1 HP, -15, and becomes 0.
    return std::max(roundToGrid(x / static_cast<float>(hpPixels)), 0);
}

RackFrame rackFrame(int width, int height)
{
    // The panel is never wider than the rack, and the gap takes only the width left after the
    // panel: a 180-pixel rack gets a 176 panel, a 4 gap and a view 0 wide.
    const int panelWidth = std::min(width, outputPanelWidth);
    const int gap = std::min(width - panelWidth, outputPanelGap);
    return {{width - panelWidth, 0, panelWidth, height}, {0, 0, width - panelWidth - gap, height}};
}

float automaticZoom(int viewHeight)
{
    // Two rows: two pitches and the top margin; the 4 pixels keep the lower rail's edge off the scroll bar.
    constexpr float twoRows = static_cast<float>(rowY(2));
    // rowY(2) is 792; a 600-pixel view gives (600 - 10 - 4) / 792, about 0.74, and only very short
    // or very tall views reach the clamp.
    return std::clamp(static_cast<float>(viewHeight - scrollBarThickness - 4) / twoRows, 0.5f, 1.25f);
}

// Integer division truncates toward zero, so a point between y 400 and 791 lands in row 1; the max
// keeps the row from going negative.
juce::Point<int> placeAtPoint(juce::Point<int> at)
{
    // The row is the one the point lies in (integer division), not the nearest.
    return {snapX(static_cast<float>(at.x)), std::max((at.y - rowTop) / rowPitch, 0)};
}

juce::Point<int> placeDropped(juce::Point<int> zoomedTopLeft, float zoom)
{
    const float x = static_cast<float>(zoomedTopLeft.x) / zoom;
    const float y = static_cast<float>(zoomedTopLeft.y) / zoom;
    // Unlike placeAtPoint this rounds to the nearest row: an unzoomed y of 600 gives 592 / 392,
    // about 1.51, and so row 2.
    const int row = static_cast<int>(std::lround((y - static_cast<float>(rowTop)) / static_cast<float>(rowPitch)));
    return {snapX(x), std::max(row, 0)};
}

juce::Point<float> dragPosition(juce::Point<int> origin, juce::Point<float> grab, juce::Point<float> mouse)
{
    // The panel keeps the offset from its origin at which it was grabbed; each axis is then
    // clamped at 0 on its own.
    const auto moved = origin.toFloat() + (mouse - grab);
    return {std::max(moved.x, 0.0f), std::max(moved.y, 0.0f)};
}

std::vector<int> packRows(const std::vector<Slot>& slots, int preferredId)
{
    std::vector<size_t> sorted(slots.size());
    std::iota(sorted.begin(), sorted.end(), size_t{0});
    // Sorts by row, then x, then the preferred id; stable_sort keeps the given order among any
    // other ties.
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        const auto& sa = slots[a];
        const auto& sb = slots[b];
        if (sa.row != sb.row)
            return sa.row < sb.row;
        if (sa.x != sb.x)
            return sa.x < sb.x;
        return sa.id == preferredId && sb.id != preferredId;
    });

    std::vector<int> packed(slots.size(), 0);
    int cursor = 0;
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        const auto& slot = slots[sorted[i]];
        // Each row is packed from x 0 again.
        if (i == 0 || slots[sorted[i - 1]].row != slot.row)
            cursor = 0;
        // A slot starts at its own x rounded to the grid, or at the previous slot's right edge if
        // that is further right: slots at 0 (60 wide) and 45 (30 wide) end up at 0 and 60.
        cursor = std::max(cursor, roundToGrid(static_cast<float>(slot.x) / static_cast<float>(hpPixels)));
        cursor = std::max(cursor, 0);
        packed[sorted[i]] = cursor;
        // Widths are added as they are, without snapping.
        cursor += slot.width;
    }
    return packed;
}

juce::Point<int> findFreeSpot(juce::Rectangle<int> view, float zoom, int width, const std::vector<Slot>& placed)
{
    const float viewX = static_cast<float>(view.getX()) / zoom;
    const float viewY = static_cast<float>(view.getY()) / zoom;
    const float viewWidth = static_cast<float>(view.getWidth()) / zoom;
    const float viewHeight = static_cast<float>(view.getHeight()) / zoom;

    // The added 0.3 moves the search to the next row once the view's top is 70 percent of a pitch
    // into a row: an unzoomed y 282 above rowTop gives 0.72 + 0.3, so row 1.
    const int firstRow = std::max(static_cast<int>(std::floor((viewY - rowTop) / rowPitch + 0.3f)), 0);
    // Rows on screen, with 40 pixels of slack; a view 800 high counts 2.
    const int rowCount = std::max(static_cast<int>((viewHeight + 40.0f) / rowPitch), 1);
    // The view's left edge plus rowTop, snapped: a view starting at x 100 starts the search at 108
    // / 15, 7 HP, 105.
    const int startX = std::max(roundToGrid((static_cast<float>(rowTop) + viewX) / hpPixels), 0);
    const int right = static_cast<int>(viewWidth + viewX);

    // Rows are tried from the first visible one downwards; the loop has no bound of its own.
    for (int row = firstRow;; ++row)
    {
        std::vector<std::pair<int, int>> taken;
        for (const auto& slot : placed)
            if (slot.row == row)
                taken.emplace_back(slot.x, slot.x + slot.width);
        std::sort(taken.begin(), taken.end());

        // Walks the row's occupied spans in order of start: spans ending at or left of the cursor
        // are skipped, and the first span that leaves the width free before it stops the walk.
        // Spans (0, 60) and (90, 150) with width 30 give x 60.
        int cursor = startX;
        for (const auto& [start, end] : taken)
        {
            if (end <= cursor)
                continue;
            if (cursor + width <= start)
                break;
            cursor = end;
        }
        // Past the rows on screen any gap will do, so the search always ends.
        if (row >= firstRow + rowCount || cursor + width <= right)
            return {cursor, row};
    }
}

int nearestJack(const std::vector<JackSpot>& jacks, juce::Point<float> p)
{
    int best = -1;
    // Starting at dropRadius makes every jack at or beyond it lose, so an empty list or a far
    // point gives -1.
    float bestDistance = dropRadius;
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        const float d = jacks[i].centre.getDistanceFrom(p);
        if (d < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

int dropTarget(const std::vector<JackSpot>& jacks, juce::Point<float> p, bool fromIsOutput)
{
    const int nearest = nearestJack(jacks, p);
    // Only the nearest jack is weighed; a same-direction jack there is not skipped in favour of
    // the next one.
    if (nearest < 0 || jacks[static_cast<size_t>(nearest)].isOutput == fromIsOutput)
        return -1;
    return nearest;
}

CableCurve cableCurve(juce::Point<float> a, juce::Point<float> b, float zoom)
{
    CableCurve curve;
    // The sag grows with the distance and is capped: 200 pixels apart at zoom 1 gives 56 + 18 =
    // 74, and from about 507 pixels on the sag stays at 160 times zoom.
    curve.sag = std::min(a.getDistanceFrom(b) * 0.28f + 18.0f * zoom, 160.0f * zoom);
    const juce::Point<float> down{0.0f, curve.sag};
    curve.start = a;
    // Both control points lie on the chord at a quarter and three quarters, lowered by the same
    // sag.
    curve.control1 = a + (b - a) * 0.25f + down;
    curve.control2 = a + (b - a) * 0.75f + down;
    curve.end = b;
    return curve;
}

CableCurve cableCurveAbove(juce::Point<float> a, juce::Point<float> b, float zoom, float lowestY)
{
    auto curve = cableCurve(a, b, zoom);
    // Both control points hang by the same sag, so a point of the curve lies 3 t (1 - t) sag below where it
    // would lie without any: the largest sag that keeps every point at or above lowestY is the smallest of
    // these room-to-sag ratios along the curve.
    float sag = curve.sag;
    constexpr int samples = 64;
    // The ends, t 0 and 1, are left out: there 3 t u is zero, and the curve's ends are the jacks
    // themselves.
    for (int i = 1; i < samples; ++i)
    {
        const float t = static_cast<float>(i) / samples;
        const float u = 1.0f - t;
        const float straightY = u * u * u * a.y + 3.0f * u * u * t * (a.y + 0.25f * (b.y - a.y)) +
                                3.0f * u * t * t * (a.y + 0.75f * (b.y - a.y)) + t * t * t * b.y;
        // Where the sagless curve already lies below lowestY the ratio is negative, which the
        // clamp below turns into no sag at all.
        sag = std::min(sag, (lowestY - straightY) / (3.0f * t * u));
    }
    sag = std::max(sag, 0.0f);
    // The sag is only ever cut, never raised.
    if (sag < curve.sag)
    {
        const juce::Point<float> lift{0.0f, curve.sag - sag};
        curve.control1 -= lift;
        curve.control2 -= lift;
        curve.sag = sag;
    }
    return curve;
}

CableRoom cableRoom(juce::Rectangle<int> viewport, juce::Rectangle<int> outputPanel, juce::Rectangle<int> panelLane)
{
    CableRoom room;
    // A viewport no larger than a scroll bar leaves the view empty.
    if (viewport.getWidth() > scrollBarThickness && viewport.getHeight() > scrollBarThickness)
        room.view = viewport.withTrimmedRight(scrollBarThickness).withTrimmedBottom(scrollBarThickness).toFloat();
    const int stripLeft = viewport.getRight() - scrollBarThickness;
    if (outputPanel.getX() > stripLeft)
        room.strip =
            juce::Rectangle<int>(stripLeft, outputPanel.getY(), outputPanel.getX() - stripLeft, outputPanel.getHeight())
                .toFloat();
    // The lane moves from the panel's own pixels into the rack's and is cut to the panel.
    room.lane = panelLane.translated(outputPanel.getX(), outputPanel.getY()).getIntersection(outputPanel).toFloat();
    return room;
}

CableCurve drawnCableCurve(juce::Point<float> a, juce::Point<float> b, float zoom, float thickness,
                           const CableRoom& room, bool runsBeyondView)
{
    const bool enters = runsBeyondView && a.x >= room.view.getRight();
    if (enters)
        a = {room.view.getRight(), b.y};
    const float viewBottom = room.view.getBottom();
    CableCurve curve;
    if (a.y < viewBottom && b.y < viewBottom)
    {
        // Half the stroke and its outline, plus the shadow's 2.5 times zoom offset: a cable 5 wide
        // at zoom 1 keeps 6 pixels above the view's bottom.
        const float shadowBelow = 0.5f * (thickness + 2.0f) + 2.5f * zoom;
        // Taking the larger of that and both jacks' y keeps the limit from ever lying above either
        // end.
        curve = cableCurveAbove(a, b, zoom, std::max({viewBottom - shadowBelow, a.y, b.y}));
    }
    else
        curve = cableCurve(a, b, zoom);
    curve.entersAtStart = enters;
    return curve;
}

juce::Point<float> pointOnCurve(const CableCurve& curve, float t)
{
    const float u = 1.0f - t;
    return curve.start * (u * u * u) + curve.control1 * (3.0f * u * u * t) + curve.control2 * (3.0f * u * t * t) +
           curve.end * (t * t * t);
}

float cableThickness(float zoom)
{
    // Five pixels per unit of zoom, never under 2.5: zoom 0.4 gives 2.5, not 2.
    return std::max(zoom * 5.0f, 2.5f);
}

float cableReach(float thickness, float zoom)
{
    // A cable 5 wide at zoom 1 reaches 6.25 + 0.5 + 2.5 + 1 + 2.5 + 1 = 13.75 pixels.
    return plugRadius(thickness) + 0.5f + thickness * 0.5f + 1.0f + 2.5f * zoom + 1.0f;
}

juce::Rectangle<float> cableBounds(const CableCurve& curve, float thickness, float zoom)
{
    const juce::Point<float> points[] = {curve.start, curve.control1, curve.control2, curve.end};
    return juce::Rectangle<float>::findAreaContainingPoints(points, 4).expanded(cableReach(thickness, zoom));
}

juce::Path cablePath(const CableCurve& curve, juce::Rectangle<float> area, float reach)
{
    const juce::Point<float> points[] = {curve.start, curve.control1, curve.control2, curve.end};
    juce::Path path;
    // When the whole padded box lies inside the area, the curve goes in whole, as one cubic.
    if (area.contains(juce::Rectangle<float>::findAreaContainingPoints(points, 4).expanded(reach)))
    {
        path.startNewSubPath(curve.start);
        path.cubicTo(curve.control1, curve.control2, curve.end);
        return path;
    }

    // The piece of the curve from t0 to t1 has the control points B(t0, t0, t0), B(t0, t0, t1), B(t0, t1, t1)
    // and B(t1, t1, t1) of the curve's blossom B: the very same curve, piece by piece.
    auto blossom = [&points](float u, float v, float w) {
        const juce::Point<float> first[] = {points[0] + (points[1] - points[0]) * u,
                                            points[1] + (points[2] - points[1]) * u,
                                            points[2] + (points[3] - points[2]) * u};
        const juce::Point<float> second[] = {first[0] + (first[1] - first[0]) * v,
                                             first[1] + (first[2] - first[1]) * v};
        return second[0] + (second[1] - second[0]) * w;
    };
    const float length = points[0].getDistanceFrom(points[1]) + points[1].getDistanceFrom(points[2]) +
                         points[2].getDistanceFrom(points[3]);
    // About one piece per 48 pixels of the control polygon, which is never shorter than the curve.
    const int pieces = std::clamp(static_cast<int>(std::ceil(length / 48.0f)), 1, 256);
    bool drawing = false;
    for (int i = 0; i < pieces; ++i)
    {
        const float t0 = static_cast<float>(i) / static_cast<float>(pieces);
        const float t1 = static_cast<float>(i + 1) / static_cast<float>(pieces);
        const juce::Point<float> piece[] = {blossom(t0, t0, t0), blossom(t0, t0, t1), blossom(t0, t1, t1),
                                            blossom(t1, t1, t1)};
        // A piece whose padded box misses the area is dropped; resetting drawing makes the next
        // visible piece start a new subpath, so no line is drawn across the gap.
        if (!area.intersects(juce::Rectangle<float>::findAreaContainingPoints(piece, 4).expanded(reach)))
        {
            drawing = false;
            continue;
        }
        if (!drawing)
            path.startNewSubPath(piece[0]);
        path.cubicTo(piece[1], piece[2], piece[3]);
        drawing = true;
    }
    return path;
}

} // namespace rack::geometry
