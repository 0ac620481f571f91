#pragma once

#include "ui/rack/PatchHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rack
{

// One round socket on a panel: an input or output of one module. It paints itself from its host's answers
// and hands every gesture to the host; the owner sets its bounds and tooltip.
class JackComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    JackComponent(PatchHost& host, int moduleId, bool isOutput, int port);
    ~JackComponent() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    PatchHost& host() const { return *patchHost; }

    const int moduleId;
    const bool isOutput;
    const int port;

private:
    PatchHost* patchHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JackComponent)
};

} // namespace rack
