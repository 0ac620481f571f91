#pragma once

#include "ui/rack/ModuleComponent.h"

#include <array>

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
    static constexpr int stripWidth = 45;
    static constexpr int numMeters = 14;

    MixerComponent(sg::Mixer& mixer, PatchHost& patchHost);
    ~MixerComponent() override;

    void paint(juce::Graphics& g) override;
    void refresh() override;
    void layout() override;

    // Visible strips for the current cables: one free strip after the highest patched input, up to twelve.
    int visibleStrips() const;
    // Left edge of strip s.
    static int stripX(int strip) { return 8 + stripWidth * strip; }

    std::array<juce::Rectangle<float>, numMeters> meters{};
    std::array<float, numMeters> lastMeters{};

private:
    void paintMeter(juce::Graphics& g, juce::Rectangle<float> m, float level) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixerComponent)
};

} // namespace rack
