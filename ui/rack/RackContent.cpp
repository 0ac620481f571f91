#include "ui/rack/RackContent.h"

#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/RackGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rack
{

namespace
{

constexpr float rowPitch = static_cast<float>(geometry::rowPitch);
constexpr float rowTop = static_cast<float>(geometry::rowTop);
constexpr float panelHeight = static_cast<float>(geometry::panelHeight);
constexpr float hp = static_cast<float>(geometry::hpPixels);
// The rails above and below a row, each 4 pixels thick; the upper one stands a pixel clear of the panels,
// the lower one right under them. Offsets from a row's top; the holes run along each rail's middle.
constexpr float upperRailTop = -5.0f;
constexpr float upperRailHoles = -3.0f;
constexpr float lowerRailHoles = panelHeight + 2.0f;
constexpr float lowerRailBottom = panelHeight + 4.0f;
constexpr float railThickness = 4.0f;

const juce::Colour background = velmo::rackBlack;
const juce::Colour hole = velmo::holeBlack;
// Rails and row bands lie on the plain background only, so each is painted as the opaque colour it blends
// to there: the same pixels, without blending a whole screen of them.
const juce::Colour rail = background.overlaidWith(velmo::trackBlue.withAlpha(static_cast<juce::uint8>(0xe6)));
const juce::Colour rowBand = background.overlaidWith(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x08)));

// The holes of one rail, a hole in the middle of every HP, those inside the clip only: a wide rack has
// thousands. They are filled as one path, clipped to the rail: JUCE's software renderer builds a path's edge
// table over the whole clip height, so an ellipse at a time, or the whole screen's clip, costs a hundred times
// more than the few lines the holes cover.
void paintHoles(juce::Graphics& g, float centreY, float z, float width, const juce::Rectangle<int>& clip)
{
    if (centreY + z < static_cast<float>(clip.getY()) || centreY - z > static_cast<float>(clip.getBottom()))
        return;
    const float step = hp * z;
    const float first = 0.5f * hp * z;
    const float clipRight = static_cast<float>(clip.getRight()) + z;
    int index = std::max(0, static_cast<int>(std::floor((static_cast<float>(clip.getX()) - z - first) / step)));
    juce::Path holes;
    for (float x = first + static_cast<float>(index) * step; x < width && x <= clipRight;
         x = first + static_cast<float>(++index) * step)
        holes.addEllipse(x - z, centreY - z, 2.0f * z, 2.0f * z);
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(juce::Rectangle<float>(0.0f, centreY - z, width, 2.0f * z).getSmallestIntegerContainer());
    g.setColour(hole);
    g.fillPath(holes);
}

} // namespace

RackContent::RackContent(std::function<float()> rackZoom) : zoom(std::move(rackZoom)) {}

RackContent::~RackContent() = default;

void RackContent::paint(juce::Graphics& g)
{
    const float z = zoom();
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (!(z > 0.0f))
    {
        g.fillAll(background);
        return;
    }

    const int n = static_cast<int>(std::ceil(h / (rowPitch * z)));
    const auto clip = g.getClipBounds();
    {
        // The background only where a row band will not cover whole pixels anyway: half the screen less to fill.
        juce::Graphics::ScopedSaveState state(g);
        for (int i = 0; i <= n; ++i)
        {
            const float top = (static_cast<float>(i) * rowPitch + rowTop) * z;
            const int first = static_cast<int>(std::ceil(top));
            const int last = static_cast<int>(std::floor(top + panelHeight * z));
            if (last > first)
                g.excludeClipRegion({0, first, getWidth(), last - first});
        }
        g.fillAll(background);
    }
    for (int i = 0; i <= n; ++i)
    {
        const float top = (static_cast<float>(i) * rowPitch + rowTop) * z;
        // From the upper rail's top edge to the lower rail's bottom edge.
        if (top + upperRailTop * z > static_cast<float>(clip.getBottom()) ||
            top + lowerRailBottom * z < static_cast<float>(clip.getY()))
            continue;
        g.setColour(rail);
        g.fillRect(0.0f, top + upperRailTop * z, w, railThickness * z);
        g.fillRect(0.0f, top + panelHeight * z, w, railThickness * z);
        paintHoles(g, top + upperRailHoles * z, z, w, clip);
        paintHoles(g, top + lowerRailHoles * z, z, w, clip);
        g.setColour(rowBand);
        g.fillRect(0.0f, top, w, panelHeight * z);
    }
}

void RackContent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        requestAddMenu(e);
}

void RackContent::mouseDoubleClick(const juce::MouseEvent& e)
{
    requestAddMenu(e);
}

void RackContent::requestAddMenu(const juce::MouseEvent& e)
{
    const float z = zoom();
    if (!onAddMenu || !(z > 0.0f))
        return;
    const juce::Point<int> contentPoint{static_cast<int>(static_cast<float>(e.x) / z),
                                        static_cast<int>(static_cast<float>(e.y) / z)};
    onAddMenu(contentPoint, e.getScreenPosition());
}

CableOverlay::CableOverlay()
{
    setInterceptsMouseClicks(false, false);
}

CableOverlay::~CableOverlay() = default;

void CableOverlay::paint(juce::Graphics& g)
{
    if (painter)
        painter(g);
}

RackViewport::~RackViewport() = default;

void RackViewport::visibleAreaChanged(const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

} // namespace rack
