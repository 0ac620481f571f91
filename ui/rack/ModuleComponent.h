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
struct PanelLayout;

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

    // Sizes the panel to its module and lays it out again when the module's width or visible input count
    // changed since the last time (always the first time); true when it did. The rack calls it whenever
    // it has caught up with the engine, except while a cable hangs from the mouse.
    bool fitToModule();

    sg::Module& getModule() const { return *module; }
    const sg::ModuleSpec& getSpec() const { return *module->moduleSpec; }
    // The jack of an input or output port, null when out of range.
    JackComponent* inputJack(int port) const;
    JackComponent* outputJack(int port) const;

    // What the panel shows, read only: its controls in the kind's declared order, its jacks in port order, the live
    // display (null without), and the boxes its layout gave.
    const std::vector<ParamView>& paramViews() const { return params; }
    const std::vector<PortView>& inputViews() const { return inputs; }
    const std::vector<PortView>& outputViews() const { return outputs; }
    juce::Component* getDisplay() const { return display.get(); }
    juce::Rectangle<int> getCloseBox() const { return closeBox; }
    juce::Rectangle<int> getInputArea() const { return inputArea; }
    juce::Rectangle<int> getOutputArea() const { return outputArea; }
    // The visible input count of the last layout, -1 before the first.
    int getCachedVisibleInputs() const { return cachedVisibleInputs; }
    // Whether a module drag is under way.
    bool isDragging() const { return dragging; }

protected:
    // Places every control, jack and the display for the panel's current width.
    virtual void layout();
    // Puts every control, jack and the display where the layout says, hiding what it hides.
    void applyLayout(const PanelLayout& layout);

    void paintLight(juce::Graphics& g, juce::Rectangle<float> r, float level, juce::Colour colour) const;
    void paintPorts(juce::Graphics& g, const std::vector<PortView>& ports, bool isOutput) const;

    // The module's light, 0 when it has no such light.
    float lightLevel(int index) const;
    // Repaints `area` grown by `grow` when the level moved by more than `threshold` since the last repaint.
    void repaintLightIfMoved(float level, float& lastLevel, juce::Rectangle<float> area, float threshold, float grow);

private:
    void buildControls();
    std::unique_ptr<ChoiceButton> makeChoice(const sg::ParamSpec& p, int index);
    std::unique_ptr<juce::Slider> makeSlider(const sg::ParamSpec& p, int index, ParamView& view);
    void buildJacks();
    void buildDisplay();
    // Clamps into the parameter's range and rounds a stepped one half away from zero.
    void writeParam(int index, float value);

    void paintFrame(juce::Graphics& g, juce::Colour accent) const;
    void paintCloseCross(juce::Graphics& g) const;
    void paintParamNames(juce::Graphics& g) const;
    void paintPortBoxes(juce::Graphics& g, juce::Colour accent) const;

    void pollLights();
    void pollValues();

    void setCloseHover(bool hover);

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
    bool closeHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModuleComponent)
};

} // namespace rack
