#pragma once

#include "engine/module.h"
#include "ui/rack/ChoiceButton.h"
#include "ui/rack/JackComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace rack
{

class PatchHost;

// The face of one module in the rack, built from its kind's declaration alone: title strip, close cross,
// optional live display, one control per parameter and the jacks. Reads and writes the module's atomic
// values directly and reports gestures to the host.
class ModuleComponent : public juce::Component
{
public:
    struct ParamView
    {
        int index = 0;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<ChoiceButton> choice;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::Rectangle<int> label;
        juce::Rectangle<int> cell;
        juce::Rectangle<float> light;
        float lastLight = -1.0f;
    };

    struct PortView
    {
        std::unique_ptr<JackComponent> jack;
        juce::Rectangle<int> label;
        juce::Rectangle<float> light;
        float lastLight = -1.0f;
    };

    static constexpr int hp = 15;
    static constexpr int panelHeight = 380;

    ModuleComponent(sg::Module& moduleToShow, PatchHost& patchHost);
    ~ModuleComponent() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Polled at 30 Hz: repaints only lights and displays whose values moved, and brings controls in step
    // with values changed elsewhere.
    virtual void refresh();
    // Places every control, jack and the display for the panel's current size.
    virtual void layout();

    void paintLight(juce::Graphics& g, juce::Rectangle<float> r, float level, juce::Colour colour) const;
    void paintPorts(juce::Graphics& g, const std::vector<PortView>& ports, bool isOutput) const;

    sg::Module& getModule() const { return *module; }
    const sg::ModuleSpec& getSpec() const { return *module->moduleSpec; }
    // The jack of an input or output port, null when out of range.
    JackComponent* inputJack(int port) const;
    JackComponent* outputJack(int port) const;

    // The module's light, 0 when it has no such light.
    float lightLevel(int index) const;

    sg::Module* module = nullptr;
    PatchHost* host = nullptr;
    std::vector<ParamView> params;
    std::vector<PortView> inputs;
    std::vector<PortView> outputs;
    std::unique_ptr<juce::Component> display;
    juce::Rectangle<int> inputArea;
    juce::Rectangle<int> outputArea;
    juce::Rectangle<int> closeBox;
    int cachedWidth = -1;
    int cachedVisibleInputs = -1;
    bool dragging = false;
    bool pressedOnClose = false;

protected:
    // Clamps into the parameter's range and rounds a stepped one half away from zero.
    void writeParam(int index, float value);
    void placeJacks(std::vector<PortView>& ports, juce::Rectangle<int> area, int count);
    void repaintLightIfMoved(float level, float& lastLevel, juce::Rectangle<float> area, float threshold,
                             float grow);

private:
    void buildControls();
    void buildJacks();
    void buildDisplay();
    void setCloseHover(bool hover);

    bool closeHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModuleComponent)
};

} // namespace rack
