#pragma once

// The rack's placement and cable geometry as plain functions of numbers, so that every rule can be
// checked with a table of cases and without a component.
//
// Coordinates are unzoomed rack-content pixels unless a name says otherwise: one HP is 15 pixels, a panel
// is 380 pixels high, and row r begins at r * 392 + 8.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace rack::geometry
{

inline constexpr int hpPixels = 15;
inline constexpr int panelHeight = 380;
inline constexpr int rowPitch = 392;
inline constexpr int rowTop = 8;
// A jack catches a cable end closer than this, in rack pixels whatever the zoom.
inline constexpr float dropRadius = 18.0f;

inline constexpr int rowY(int row)
{
    return row * rowPitch + rowTop;
}

// The rack's frame, in rack pixels: the output panel at the right edge, the gap between it and the view,
// and the view's scroll bars.
inline constexpr int outputPanelWidth = 176;
inline constexpr int outputPanelGap = 8;
inline constexpr int scrollBarThickness = 10;
// A drag near the view's edge scrolls it: within this many pixels of the edge, this many pixels a step.
inline constexpr int autoScrollMargin = 30;
inline constexpr int autoScrollStep = 12;
// Room to grow beyond the rightmost panel and below the last row.
inline constexpr int contentRoomRight = 900;
inline constexpr int contentRoomBelow = 400;

// Where the rack's children go in a rack of the given size: the output panel at the right edge (narrower
// only when the rack is), the view left of it after the gap, as much of the gap as there is room for.
struct RackFrame
{
    juce::Rectangle<int> outputPanel;
    juce::Rectangle<int> view;
};
RackFrame rackFrame(int width, int height);

// The zoom that fits two rows into a view of this height, scroll bar and a little air included, clamped
// to a readable range; the rack takes it until the user sets a zoom.
float automaticZoom(int viewHeight);

// One panel as placement sees it: its module's id, position and width in pixels.
struct Slot
{
    int id = 0;
    int x = 0;
    int row = 0;
    int width = 0;
};

// A free-standing x snapped to the nearest grid line, never left of the rack.
int snapX(float x);

// Where a module asked for at a clicked content point goes: x on the grid, the row the point lies in.
juce::Point<int> placeAtPoint(juce::Point<int> at);

// Where a dragged panel lands: its top-left in zoomed content pixels, snapped to the grid and to the
// nearest row, never left of or above the rack.
juce::Point<int> placeDropped(juce::Point<int> zoomedTopLeft, float zoom);

// Where a dragged panel is drawn while it follows the mouse: free, unsnapped, never left of or above
// the rack.
juce::Point<float> dragPosition(juce::Point<int> origin, juce::Point<float> grab, juce::Point<float> mouse);

// Every row packed on the grid, in its old left-to-right order, without overlaps: the new x of each
// slot, in the order given. On equal x the slot with preferredId goes first (-1 prefers none).
std::vector<int> packRows(const std::vector<Slot>& slots, int preferredId);

// The first gap for a new module of the given pixel width, searched from the visible part of the rack
// (view in zoomed content pixels) among the panels placed: (x, row).
juce::Point<int> findFreeSpot(juce::Rectangle<int> view, float zoom, int width, const std::vector<Slot>& placed);

// One jack as the drop-target search sees it.
struct JackSpot
{
    juce::Point<float> centre;
    bool isOutput = false;
};

// Index of the nearest jack strictly closer than dropRadius to p (the earlier one on a tie), or -1.
int nearestJack(const std::vector<JackSpot>& jacks, juce::Point<float> p);

// Index of the jack a cable hanging from a jack of direction fromIsOutput would go into, or -1: only the
// nearest jack counts, and a nearest jack of the same direction leaves no target.
int dropTarget(const std::vector<JackSpot>& jacks, juce::Point<float> p, bool fromIsOutput);

// A cable as one cubic curve sagging below the straight line from a to b.
struct CableCurve
{
    juce::Point<float> start, control1, control2, end;
    float sag = 0.0f;
    // The cable starts at the view's edge, where it enters from a jack hidden beyond it: no plug there.
    bool entersAtStart = false;
};

CableCurve cableCurve(juce::Point<float> a, juce::Point<float> b, float zoom);
// The same curve with its sag cut, where it would hang lower, so that no point of it lies below lowestY;
// a cable never bends upwards.
CableCurve cableCurveAbove(juce::Point<float> a, juce::Point<float> b, float zoom, float lowestY);

// Where the rack draws cables, in rack pixels: its view without the scroll bars, the strip between the view and
// the output panel (the vertical scroll bar and the gap), and the lane across the output panel below its texts,
// knob and meters. Every cable shows in the view; only a cable into the output panel goes on through the strip
// and the lane.
struct CableRoom
{
    juce::Rectangle<float> view;
    juce::Rectangle<float> strip;
    juce::Rectangle<float> lane;
};

// The room in a rack whose viewport and output panel have these bounds, with the panel's own lane (in the
// panel's pixels, as its layout gives it).
CableRoom cableRoom(juce::Rectangle<int> viewport, juce::Rectangle<int> outputPanel, juce::Rectangle<int> panelLane);

// The curve a cable `thickness` wide is drawn along from its jack at a to its jack at b:
// - between two jacks above the view's bottom edge (its horizontal scroll bar) the cable hangs no lower than that
//   edge, shadow included; with its full sag it would dip under the scroll bar, vanish, and come back beyond it;
// - a cable that runs beyond the view (into the output panel, or hanging from the mouse) and whose jack at a is
//   hidden beyond the view's right edge, behind the output panel, enters from that edge, level with b: drawn from
//   where it really is, it would cross the panel's face.
CableCurve drawnCableCurve(juce::Point<float> a, juce::Point<float> b, float zoom, float thickness,
                           const CableRoom& room, bool runsBeyondView);
// The point of a curve at t, 0 at its start and 1 at its end.
juce::Point<float> pointOnCurve(const CableCurve& curve, float t);
float cableThickness(float zoom);
inline float plugRadius(float thickness)
{
    return thickness * 1.25f;
}

// How far beyond its curve the drawing of a cable reaches: a plug with its outline, or a stroke with its
// shadow moved down, and a pixel of smoothing.
float cableReach(float thickness, float zoom);
// Everything the drawing of a cable can touch: the curve stays inside the box of its four points.
juce::Rectangle<float> cableBounds(const CableCurve& curve, float thickness, float zoom);
// The curve as a path without the stretches whose drawing, `reach` wide, cannot touch `area`: the same
// curve, cut into pieces where it leaves the area. A long cable mostly out of view then costs only what
// shows, as stroking flattens every stretch of a path wherever it lies.
juce::Path cablePath(const CableCurve& curve, juce::Rectangle<float> area, float reach);

} // namespace rack::geometry
