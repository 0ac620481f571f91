#include "ui/rack/PatchArea.h"

#include "ui/rack/MixerComponent.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace rack
{

namespace
{

void destroyLastFirst(std::vector<std::unique_ptr<sg::Module>>&& modules)
{
    while (!modules.empty())
        modules.pop_back();
}

} // namespace

PatchArea::PatchArea(SurrgartenProcessor& p)
    : processor(p), engine(p.patchEngine), patchView(p), content([this] { return zoom; }), outputPanel(p, *this)
{
    showMessageBox = [](const juce::MessageBoxOptions& options, std::function<void(int)> onResult) {
        juce::AlertWindow::showAsync(options, std::move(onResult));
    };

    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, true, false, false);
    viewport.setScrollBarThickness(geometry::scrollBarThickness);
    viewport.onVisibleAreaChanged = [this] { overlay.repaint(); };

    addAndMakeVisible(viewport);
    addAndMakeVisible(outputPanel);
    addAndMakeVisible(overlay);

    overlay.painter = [this](juce::Graphics& g) { paintCables(g); };
    content.onAddMenu = [this](juce::Point<int> contentPoint, juce::Point<int> screenPoint) {
        showAddMenu(contentPoint, screenPoint);
    };

    if (processor.editorZoom > 0.0f)
        zoom = processor.editorZoom;

    processor.addChangeListener(this);
    syncWithEngine();
    startTimerHz(30);
}

PatchArea::~PatchArea()
{
    processor.removeChangeListener(this);
    stopTimer();
    while (!panels.empty())
        panels.pop_back();
}

juce::AudioProcessorValueTreeState& PatchArea::parameters()
{
    return processor.parameters;
}

void PatchArea::placePanel(ModuleComponent& panel)
{
    const auto& module = panel.getModule();
    const float x = static_cast<float>(module.x.load(std::memory_order_relaxed));
    const float y = static_cast<float>(geometry::rowY(module.row.load(std::memory_order_relaxed)));
    panel.setBounds(0, 0, panel.getWidth(), geometry::panelHeight);
    panel.setTransform(juce::AffineTransform::translation(x, y).scaled(zoom));
}

void PatchArea::placeAllPanels()
{
    for (auto& panel : panels)
        placePanel(*panel);
}

void PatchArea::syncWithEngine(int32_t preferredId)
{
    const auto modules = engineModules();
    // Panels of departed modules go first: the retired modules they point at are destroyed next.
    removePanelsOfDepartedModules(modules);
    destroyRetiredModules(modules);
    addPanelsForNewModules(modules);
    {
        std::lock_guard editLock(engine.editMutex);
        cables = engine.cables;
    }
    // A mixer that grows while a cable hangs from the mouse would move the jacks under it; the
    // synchronisation that ends the drop catches up.
    if (!draggingCable)
        relayoutResizedPanels();

    resolveOverlaps(preferredId);
    updateContentSize();

    repaintJacks();
    outputPanel.repaint();
    overlay.repaint();
}

// A load from another thread may replace the copied modules at any moment from here on; the processor keeps
// them alive until the rack shows what it holds now.
std::vector<sg::Module*> PatchArea::engineModules()
{
    patchView.beginLook();
    std::vector<sg::Module*> modules;
    {
        std::lock_guard editLock(engine.editMutex);
        modules.reserve(engine.modules.size());
        for (const auto& module : engine.modules)
            modules.push_back(module.get());
    }
    // Replaced modules that neither a panel nor the copy points at go at once: while the rack looks, no more
    // than the patch it showed and the one it copied wait.
    std::vector<const sg::Module*> shown(modules.begin(), modules.end());
    for (const auto& panel : panels)
        shown.push_back(&panel->getModule());
    destroyLastFirst(patchView.show(std::move(shown)));
    return modules;
}

void PatchArea::removePanelsOfDepartedModules(const std::vector<sg::Module*>& modules)
{
    std::vector<const sg::Module*> present(modules.begin(), modules.end());
    std::sort(present.begin(), present.end());
    std::erase_if(panels, [this, &present](const std::unique_ptr<ModuleComponent>& panel) {
        const bool gone = !std::binary_search(present.begin(), present.end(), &panel->getModule());
        if (gone)
            endDragsOn(*panel);
        return gone;
    });
}

// The copied modules that a load replaced meanwhile stay: their panels are made next.
void PatchArea::destroyRetiredModules(const std::vector<sg::Module*>& modules)
{
    destroyLastFirst(patchView.show({modules.begin(), modules.end()}));
}

void PatchArea::addPanelsForNewModules(const std::vector<sg::Module*>& modules)
{
    std::vector<int32_t> shownIds;
    shownIds.reserve(panels.size());
    for (const auto& panel : panels)
        shownIds.push_back(panel->getModule().id);
    std::sort(shownIds.begin(), shownIds.end());
    for (auto* module : modules)
    {
        if (module->id == sg::outputModuleId || std::binary_search(shownIds.begin(), shownIds.end(), module->id))
            continue;
        auto panel = makePanel(*module, *this);
        content.addAndMakeVisible(*panel);
        // Its sliders made their value boxes in the look they found alone; now it has the rack's.
        panel->sendLookAndFeelChange();
        panels.push_back(std::move(panel));
    }
}

void PatchArea::relayoutResizedPanels()
{
    for (auto& panel : panels)
        panel->fitToModule();
}

void PatchArea::repaintJacks()
{
    for (auto& panel : panels)
    {
        for (auto& port : panel->inputViews())
            port.jack->repaint();
        for (auto& port : panel->outputViews())
            port.jack->repaint();
    }
    for (int port = 0; auto* jack = outputPanel.inputJack(port); ++port)
        jack->repaint();
}

void PatchArea::updateContentSize()
{
    int maxRight = 0;
    int rows = 0;
    for (const auto& panel : panels)
    {
        const auto& module = panel->getModule();
        maxRight = std::max(maxRight, module.x.load(std::memory_order_relaxed) + module.widthHp() * geometry::hpPixels);
        rows = std::max(rows, module.row.load(std::memory_order_relaxed) + 1);
    }
    const float w = static_cast<float>(maxRight + geometry::contentRoomRight);
    const float h = static_cast<float>(rows * geometry::rowPitch + geometry::contentRoomBelow);
    // The visible size depends on which scroll bars the new size brings, so a change of them takes a
    // second pass; the content never leaves an unpainted strip beside a scroll bar that went away.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int visibleWidth = viewport.getMaximumVisibleWidth();
        const int visibleHeight = viewport.getMaximumVisibleHeight();
        content.setSize(std::max(juce::roundToInt(w * zoom), visibleWidth),
                        std::max(juce::roundToInt(h * zoom), visibleHeight));
        if (viewport.getMaximumVisibleWidth() == visibleWidth && viewport.getMaximumVisibleHeight() == visibleHeight)
            break;
    }
}

void PatchArea::resized()
{
    const auto frame = geometry::rackFrame(getWidth(), getHeight());
    outputPanel.setBounds(frame.outputPanel);
    viewport.setBounds(frame.view);
    overlay.setBounds(getLocalBounds());

    if (!(processor.editorZoom > 0.0f))
    {
        // Two rows fit the view; the choice is not stored, so the window keeps choosing until the user does.
        zoom = geometry::automaticZoom(viewport.getHeight());
        placeAllPanels();
        if (onZoomChanged)
            onZoomChanged(zoom);
    }
    updateContentSize();
}

void PatchArea::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // What comes from inside the viewport, it has had already.
    const bool fromView = e.originalComponent == &viewport || viewport.isParentOf(e.originalComponent);
    if (fromView || !viewport.useMouseWheelMoveIfNeeded(e.getEventRelativeTo(&viewport), wheel))
        juce::Component::mouseWheelMove(e, wheel);
}

void PatchArea::setZoom(float z)
{
    z = std::clamp(z, SurrgartenProcessor::minEditorZoom, SurrgartenProcessor::maxEditorZoom);
    const float oldZoom = zoom;
    const auto before = viewport.getViewArea();

    zoom = z;
    processor.editorZoom = z;
    placeAllPanels();
    updateContentSize();

    if (viewport.getViewedComponent() != nullptr)
    {
        // The point at the centre of the view stays there.
        const int cx = static_cast<int>(static_cast<float>(before.getX() + before.getWidth() / 2) / oldZoom * z);
        const int cy = static_cast<int>(static_cast<float>(before.getY() + before.getHeight() / 2) / oldZoom * z);
        const auto after = viewport.getViewArea();
        viewport.setViewPosition(cx - after.getWidth() / 2, cy - after.getHeight() / 2);
    }

    content.repaint();
    overlay.repaint();
    if (onZoomChanged)
        onZoomChanged(z);
}

void PatchArea::timerCallback()
{
    pollLiveValues();
}

void PatchArea::pollLiveValues()
{
    for (auto& panel : panels)
        panel->refresh();

    // Exchanged, not read: a peak that arrives between two ticks still shows.
    outputPanel.showPeaks(engine.peakLeft.exchange(0.0f), engine.peakRight.exchange(0.0f));
}

void PatchArea::changeListenerCallback(juce::ChangeBroadcaster*)
{
    endCableDrag();
    syncWithEngine();
    // Another patch is shown from its top-left corner; the old scroll position belonged to the old one.
    viewport.setViewPosition(0, 0);
}

} // namespace rack
