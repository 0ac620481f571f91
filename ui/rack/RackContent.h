#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rack
{

// The scrolled surface behind the module panels: rails and row bands, and the add menu on empty rack.
class RackContent : public juce::Component
{
public:
    // Rails and clicks follow the rack's zoom, which rackZoom answers: asked at each paint and click, it never
    // falls behind as a copy could.
    explicit RackContent(std::function<float()> rackZoom);
    ~RackContent() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // The click in unzoomed content coordinates and on the screen.
    std::function<void(juce::Point<int>, juce::Point<int>)> onAddMenu;

private:
    std::function<float()> zoom;

    void requestAddMenu(const juce::MouseEvent& e);
};

// A transparent layer over the whole rack on which the rack paints every cable, above the panels and the
// output panel. It never takes a click, so every press reaches the jacks and panels below it.
class CableOverlay : public juce::Component
{
public:
    CableOverlay();
    ~CableOverlay() override;

    void paint(juce::Graphics& g) override;

    std::function<void(juce::Graphics&)> painter;
};

// The rack's viewport; tells the rack when the visible area moves, so the cables follow the panels.
class RackViewport : public juce::Viewport
{
public:
    ~RackViewport() override;

    void visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea) override;

    std::function<void()> onVisibleAreaChanged;
};

} // namespace rack
