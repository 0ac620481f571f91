#pragma once

#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/JackComponent.h"
#include "ui/rack/OutputLayout.h"
#include "ui/rack/PatchHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace rack
{

// The fixed output module at the rack's right edge: master volume, output meters and the two inputs. The rack
// reaches the jacks, feeds the meters and repaints them; everything is placed by outputPanelLayout.
class OutputPanel : public juce::Component
{
public:
    OutputPanel(SurrgartenProcessor& processor, PatchHost& host);
    ~OutputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Where the two output meters stand, in the panel's coordinates.
    juce::Rectangle<float> meterBounds() const { return meterArea; }
    // Where cables into the jacks may cross the panel, in its coordinates: below every text, the knob and the meters.
    juce::Rectangle<int> cableLane() const { return lane; }

private:
    SurrgartenProcessor& processor;

public:
    JackComponent leftJack;
    JackComponent rightJack;
    juce::Slider volumeKnob;

private:
    juce::AudioProcessorValueTreeState::SliderAttachment volumeAttachment;

public:
    // Linear peak amplitudes as last shown; the rack's timer lets them fall and feeds new peaks.
    float meterLeft = 0.0f;
    float meterRight = 0.0f;

private:
    juce::Rectangle<float> meterArea;
    juce::Rectangle<int> lane;

    void paintFace(juce::Graphics& g, const OutputLayout& layout) const;
    void paintMeters(juce::Graphics& g, const OutputLayout& layout) const;
    void paintMeter(juce::Graphics& g, juce::Rectangle<float> track, float level) const;
    void paintScale(juce::Graphics& g, juce::Rectangle<float> meters) const;
    void paintPlayHint(juce::Graphics& g, const OutputLayout& layout) const;
    void paintInputs(juce::Graphics& g, const OutputLayout& layout) const;

    JUCE_DECLARE_NON_COPYABLE(OutputPanel)
};

} // namespace rack
