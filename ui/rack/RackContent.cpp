#include "ui/rack/RackContent.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

constexpr float rowPitch = 392.0f;
constexpr float rowTop = 8.0f;
constexpr float panelHeight = 380.0f;
constexpr float hp = 15.0f;

const juce::Colour background{0xff040d20};
const juce::Colour rail{0xe61d3b66};
const juce::Colour hole{0xff02060f};
const juce::Colour rowBand{0x08ffffff};

// One rail strip with a hole in the middle of every HP. Only the holes inside the clip are drawn: the
// result is the same, and a wide rack has thousands of them.
void paintRail(juce::Graphics& g, float top, float z, float width, const juce::Rectangle<int>& clip)
{
    g.setColour(rail);
    g.fillRect(0.0f, top, width, 4.0f * z);

    const float holeY = top + 2.0f * z;
    if (holeY + z < static_cast<float>(clip.getY()) || holeY - z > static_cast<float>(clip.getBottom()))
        return;

    g.setColour(hole);
    const float step = hp * z;
    const float first = 7.5f * z;
    const float clipLeft = static_cast<float>(clip.getX()) - z;
    const float clipRight = static_cast<float>(clip.getRight()) + z;
    int index = std::max(0, static_cast<int>(std::floor((clipLeft - first) / step)));
    for (float x = first + static_cast<float>(index) * step; x < width && x <= clipRight;
         x = first + static_cast<float>(++index) * step)
        g.fillEllipse(x - z, holeY - z, 2.0f * z, 2.0f * z);
}

} // namespace

RackContent::~RackContent() = default;

void RackContent::paint(juce::Graphics& g)
{
    g.fillAll(background);

    const float z = zoom;
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (!(z > 0.0f))
        return;

    const int n = static_cast<int>(std::ceil(h / (rowPitch * z)));
    const auto clip = g.getClipBounds();
    for (int i = 0; i <= n; ++i)
    {
        const float top = (static_cast<float>(i) * rowPitch + rowTop) * z;
        // Upper rail: its holes sit 3z below its top edge at top - 5z, i.e. 2z into the 4z strip.
        paintRail(g, top - 5.0f * z, z, w, clip);
        paintRail(g, top + panelHeight * z, z, w, clip);
        g.setColour(rowBand);
        g.fillRect(0.0f, top, w, panelHeight * z);
    }
}

void RackContent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        requestAddMenu(e);
}

void RackContent::mouseDoubleClick(const juce::MouseEvent& e) { requestAddMenu(e); }

void RackContent::requestAddMenu(const juce::MouseEvent& e)
{
    if (!onAddMenu || !(zoom > 0.0f))
        return;
    const juce::Point<int> contentPoint{static_cast<int>(static_cast<float>(e.x) / zoom),
                                        static_cast<int>(static_cast<float>(e.y) / zoom)};
    onAddMenu(contentPoint, e.getScreenPosition());
}

CableOverlay::CableOverlay() { setInterceptsMouseClicks(false, false); }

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
