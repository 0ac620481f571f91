#pragma once

#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/JackComponent.h"
#include "ui/rack/PatchHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace rack
{

// The fixed output module at the rack's right edge: master volume, output meters and the two inputs.
class OutputPanel : public juce::Component
{
public:
    OutputPanel(SurrgartenProcessor& processor, PatchHost& host);
    ~OutputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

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
