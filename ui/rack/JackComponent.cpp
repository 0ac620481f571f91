/*
 * Draws one socket and passes its mouse gestures to the patch host, which decides what they do;
 * the jack keeps only its module, direction and port. A pop-up press or a double click asks the
 * host to clear the jack. A plain press goes to jackPressed, and the drags and release that follow
 * go on to the host unless they come from a pop-up click. Painting asks the host each time for the
 * highlight level and the cable colour, so a repaint is needed whenever either changes.
 */
#include "ui/rack/JackComponent.h"

#include "ui/VelmoLookAndFeel.h"

#include <algorithm>

namespace rack
{

JackComponent::JackComponent(PatchHost& host, int module, bool output, int portIndex)
    : moduleId(module), isOutput(output), port(portIndex), patchHost(&host)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

JackComponent::~JackComponent() = default;

void JackComponent::mouseEnter(const juce::MouseEvent&)
{
    // The outline colour of the body follows isMouseOver, so entering and leaving need a repaint.
    repaint();
}

void JackComponent::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void JackComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        patchHost->jackCleared(*this);
    else
        patchHost->jackPressed(*this, e);
}

// The drag and release of a pop-up click belong to the clearing, not to a cable.
void JackComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        patchHost->jackDragged(e);
}

void JackComponent::mouseUp(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        patchHost->jackReleased(e);
}

void JackComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    patchHost->jackCleared(*this);
}

void JackComponent::paint(juce::Graphics& g)
{
    // Every size follows the width: a jack is square.
    const float w = std::max(static_cast<float>(getWidth()) - 3.0f, 0.0f);
    const float h = std::max(static_cast<float>(getHeight()) - 3.0f, 0.0f);
    const juce::Point<float> centre(1.5f + w / 2.0f, 1.5f + h / 2.0f);

    const int highlight = patchHost->jackHighlight(*this);
    // Level 1 draws a faint thin blue ring and 2 or more a strong thick yellow one; 0 draws none.
    if (highlight > 0)
    {
        const bool target = highlight >= 2;
        g.setColour(target ? velmo::sunYellow.withAlpha(static_cast<juce::uint8>(0xe6))
                           : velmo::softBlue.withAlpha(static_cast<juce::uint8>(0x73)));
        g.drawEllipse(2.0f, 2.0f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), target ? 2.5f : 1.5f);
    }

    // Example: a 23 px jack gives w = 20, a 17 px body, a 9.5 px hole and a 7.5 px cable ring.
    const float bodySize = 0.85f * w;
    const auto body = juce::Rectangle<float>(bodySize, bodySize).withCentre(centre);
    g.setGradientFill(
        juce::ColourGradient(velmo::paleText, body.getTopLeft(), velmo::jackShadow, body.getBottomRight(), false));
    g.fillEllipse(body);
    g.setColour(isMouseOver() ? velmo::softBlue : velmo::deepNavy.withAlpha(static_cast<juce::uint8>(0xcc)));
    g.drawEllipse(body, 1.0f);

    const float holeSize = 0.475f * w;
    g.setColour(velmo::holeBlack);
    g.fillEllipse(juce::Rectangle<float>(holeSize, holeSize).withCentre(centre));

    const juce::Colour cable = patchHost->jackCableColour(*this);
    // A fully transparent colour means no cable and leaves the hole bare.
    if (cable.getAlpha() > 0)
    {
        const float ringSize = std::max(holeSize - 2.0f, 0.0f);
        g.setColour(cable);
        g.drawEllipse(juce::Rectangle<float>(ringSize, ringSize).withCentre(centre), 1.6f);
    }
}

} // namespace rack
