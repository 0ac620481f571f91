#pragma once

#include "ui/rack/ModuleComponent.h"
#include "ui/rack/PanelLayout.h"

#include <array>
#include <memory>

namespace sg
{
class Mixer;
}

namespace rack
{

// The mixer's panel: one strip per visible channel (mute, fader with meter, pan, number, input jack) and a
// master section at the right edge. Its strips follow the mixer's highest patched input.
class MixerComponent : public ModuleComponent
{
public:
    MixerComponent(sg::Mixer& mixer, PatchHost& patchHost);
    ~MixerComponent() override;

    void paint(juce::Graphics& g) override;
    void refresh() override;

    // Visible strips for the current cables: one free strip after the highest patched input, up to twelve.
    int visibleStrips() const;

    // Where meter m is drawn: 0-11 the strips', then master left and right.
    juce::Rectangle<float> meterArea(int m) const { return meters[static_cast<size_t>(m)]; }

protected:
    void layout() override;

private:
    void paintMeter(juce::Graphics& g, juce::Rectangle<float> m, float level) const;

    std::array<juce::Rectangle<float>, numMixerMeters> meters{};
    std::array<float, numMixerMeters> lastMeters{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixerComponent)
};

// The panel a module is shown with: the mixer gets its own, every other kind the one built from its declaration.
std::unique_ptr<ModuleComponent> makePanel(sg::Module& module, PatchHost& patchHost);

} // namespace rack
