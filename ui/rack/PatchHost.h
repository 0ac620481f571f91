#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace rack
{

class JackComponent;
class ModuleComponent;

// What jacks and module panels know of the rack: they report every gesture here and ask how to paint, so
// that none of them touches the rack, the engine or the processor itself.
class PatchHost
{
public:
    virtual ~PatchHost() = default;

    virtual void jackPressed(JackComponent& jack, const juce::MouseEvent& e) = 0;
    virtual void jackDragged(const juce::MouseEvent& e) = 0;
    virtual void jackReleased(const juce::MouseEvent& e) = 0;
    virtual void jackCleared(JackComponent& jack) = 0;
    // 0 no ring (no cable drag, or a jack of the drag origin's direction), 1 a possible target,
    // 2 the current drop target.
    virtual int jackHighlight(const JackComponent& jack) const = 0;
    // The colour of the first cable at this jack; transparent black when it is free.
    virtual juce::Colour jackCableColour(const JackComponent& jack) const = 0;

    virtual void moduleDragStarted(ModuleComponent& panel, const juce::MouseEvent& e) = 0;
    virtual void moduleDragged(ModuleComponent& panel, const juce::MouseEvent& e) = 0;
    virtual void moduleDragEnded(ModuleComponent& panel) = 0;
    virtual void moduleMenuRequested(ModuleComponent& panel) = 0;
    virtual void moduleRemoveRequested(ModuleComponent& panel) = 0;

    // The processor's parameter state, for controls bound to a host macro.
    virtual juce::AudioProcessorValueTreeState& parameters() = 0;
};

} // namespace rack
