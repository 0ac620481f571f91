#pragma once

#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/JackComponent.h"
#include "ui/rack/PatchHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rack
{

// The decibel marks of the output meters' scale, from the top, that are labelled beside meters `meterHeight`
// pixels tall in text `labelHeight` pixels tall: 0 and -48 always, -12 and -24 only where their text keeps
// clear of the labels above and below it.
std::vector<int> meterScaleMarks(float meterHeight, float labelHeight);

// The fixed output module at the rack's right edge: master volume, output meters and the two inputs.
class OutputPanel : public juce::Component
{
public:
    OutputPanel(SurrgartenProcessor& processor, PatchHost& host);
    ~OutputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Where the two output meters stand, in the panel's coordinates.
    juce::Rectangle<float> meterBounds() const { return meterArea; }

    SurrgartenProcessor& processor;
    JackComponent leftJack;
    JackComponent rightJack;
    juce::Slider volumeKnob;
    juce::AudioProcessorValueTreeState::SliderAttachment volumeAttachment;
    // Linear peak amplitudes as last shown; the rack's timer lets them fall and feeds new peaks.
    float meterLeft = 0.0f;
    float meterRight = 0.0f;
    juce::Rectangle<float> meterArea;

private:
    void paintMeter(juce::Graphics& g, float x, float level) const;

    JUCE_DECLARE_NON_COPYABLE(OutputPanel)
};

} // namespace rack
