/*
 * Gives the mixer its own panel, which makePanel picks for any module that is an sg::Mixer. layout
 * asks mixerLayout for the current width and visible strip count, hands the common part to
 * applyLayout and keeps the meter boxes. paint and refresh pair each meter box with the light of
 * the same index. refresh repaints a meter once its level has moved by more than 0.01.
 */
#include "ui/rack/MixerComponent.h"

#include "modules/mixer.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/LabelFit.h"

#include <algorithm>
#include <cmath>

namespace rack
{

std::unique_ptr<ModuleComponent> makePanel(sg::Module& module, PatchHost& patchHost)
{
    if (auto* mixer = dynamic_cast<sg::Mixer*>(&module))
        return std::make_unique<MixerComponent>(*mixer, patchHost);
    return std::make_unique<ModuleComponent>(module, patchHost);
}

MixerComponent::MixerComponent(sg::Mixer& mixer, PatchHost& patchHost) : ModuleComponent(mixer, patchHost) {}

MixerComponent::~MixerComponent() = default;

int MixerComponent::visibleStrips() const
{
    // Clamped to 0..numStrips, so a negative count or one above the strip count still indexes the
    // strip boxes in range.
    return std::clamp(getModule().visibleInputs(), 0, sg::Mixer::numStrips);
}

void MixerComponent::layout()
{
    const MixerLayout places = mixerLayout(getWidth(), visibleStrips());
    applyLayout(places.panel);
    meters = places.meters;
}

void MixerComponent::paintMeter(juce::Graphics& g, juce::Rectangle<float> m, float level) const
{
    g.setColour(velmo::deepNavy);
    g.fillRoundedRectangle(m.expanded(1.0f), 2.0f);

    const float l = std::clamp(level, 0.0f, 1.0f);
    if (l <= 0.001f)
        return;
    // Decibels are floored at -48, and the fill is linear in dB over those 48 dB. Example: level
    // 0.5 is about -6 dB and fills about 0.87 of the height.
    const float db = std::max(20.0f * std::log10(std::max(l, 0.000001f)), -48.0f);
    const float fill = m.getHeight() * (db + 48.0f) / 48.0f;
    g.setGradientFill(juce::ColourGradient(velmo::mint, 0.0f, m.getBottom(), velmo::sunOrange, 0.0f, m.getY(), false));
    g.fillRect(m.getX(), m.getBottom() - fill, m.getWidth(), fill);
}

void MixerComponent::paint(juce::Graphics& g)
{
    ModuleComponent::paint(g);

    const int visible = visibleStrips();
    const MixerFace face = mixerFace(getWidth(), visible);
    const auto& patched = getModule().inputs;

    const juce::Font font = velmo::font(11.0f, 1);
    for (int s = 0; s < static_cast<int>(face.channelNumbers.size()); ++s)
    {
        const auto strip = static_cast<size_t>(s);
        // A strip's number is bright when its input has a cable; a strip with no entry in inputs
        // counts as unpatched.
        const bool isPatched = strip < patched.size() && patched[strip] != nullptr;
        g.setColour(isPatched ? velmo::sunYellow : velmo::mist.withAlpha(static_cast<juce::uint8>(0x80)));
        drawLabel(g, juce::String(s + 1), face.channelNumbers[strip], font);
    }
    g.setColour(velmo::trackBlue);
    for (const auto& separator : face.separators)
        g.fillRect(separator);

    g.setColour(velmo::sky);
    drawLabel(g, "SUMME", face.masterCaption, font);
    g.setColour(velmo::steelBlue);
    g.fillRect(face.masterSeparator);

    for (int m = 0; m < numMixerMeters; ++m)
    {
        // Strip meters past the visible strips are skipped, while the master meters, at indices
        // numStrips and up, are always drawn.
        if (m >= visible && m < sg::Mixer::numStrips)
            continue;
        paintMeter(g, meters[static_cast<size_t>(m)], lightLevel(m));
    }
}

void MixerComponent::refresh()
{
    ModuleComponent::refresh();
    for (size_t m = 0; m < meters.size(); ++m)
        repaintLightIfMoved(lightLevel(static_cast<int>(m)), lastMeters[m], meters[m], 0.01f, 2.0f);
}

} // namespace rack
