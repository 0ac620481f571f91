#pragma once

#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/JackComponent.h"
#include "ui/rack/OutputLayout.h"
#include "ui/rack/PatchHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rack
{

// The fixed output module at the rack's right edge: master volume, output meters and the two inputs. The rack
// reaches the jacks and hands it the output's peaks; everything is placed by outputPanelLayout.
class OutputPanel : public juce::Component
{
public:
    OutputPanel(SurrgartenProcessor& processor, PatchHost& host);
    ~OutputPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The output's newest peaks, linear amplitudes: each meter shows its peak, or its last reading fallen a step
    // when that is louder. Only the meters are repainted: the rest of the panel stays as it was.
    void showPeaks(float left, float right);
    // The linear peak amplitudes the meters show.
    float leftMeterLevel() const { return meterLeft; }
    float rightMeterLevel() const { return meterRight; }

    // The jack of the output module's input port (0 left, 1 right), null for any other port.
    JackComponent* inputJack(int port) const;

    // Where the two output meters stand, in the panel's coordinates.
    juce::Rectangle<float> meterBounds() const { return meterArea; }
    // What showPeaks repaints: the meters with a margin that holds their outlines and names, in the panel's
    // coordinates.
    juce::Rectangle<int> meterRepaintBounds() const;
    // Where the volume knob stands with its value text, in the panel's coordinates.
    juce::Rectangle<int> volumeKnobBounds() const { return volumeKnob.getBounds(); }
    // Where cables into the jacks may cross the panel, in its coordinates: below every text, the knob and the meters.
    juce::Rectangle<int> cableLane() const { return lane; }

private:
    SurrgartenProcessor& processor;
    // Held by pointer, as a module panel holds its jacks: a const panel still hands out a jack to plug into.
    std::unique_ptr<JackComponent> leftJack;
    std::unique_ptr<JackComponent> rightJack;
    juce::Slider volumeKnob;
    juce::AudioProcessorValueTreeState::SliderAttachment volumeAttachment;
    float meterLeft = 0.0f;
    float meterRight = 0.0f;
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
