#pragma once

#include "engine/engine.h"
#include "engine/module.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/JackComponent.h"
#include "ui/rack/ModuleComponent.h"
#include "ui/rack/OutputPanel.h"
#include "ui/rack/PatchHost.h"
#include "ui/rack/RackContent.h"
#include "ui/rack/RackGeometry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rack
{

// The rack: a zoomable, scrolling view of one panel per module, the fixed output panel at the right edge
// and an overlay on which every cable is painted. Kept in step with the engine by syncWithEngine after
// every edit it makes and after every patch load the processor announces; polls live values at 30 Hz.
//
// Everything here runs on the message thread. The rack takes the engine's editMutex alone, only to copy
// the module and cable lists, and the processor's retiredMutex alone (through its PatchView), never both and
// never while painting.
class PatchArea : public juce::Component, public PatchHost, private juce::Timer, private juce::ChangeListener
{
public:
    using Viewport = RackViewport;

    // The choices of a module's context menu, as its items' ids.
    enum class ModuleMenuItem { duplicate = 1, defaults, unplugAll, remove };

    explicit PatchArea(SurrgartenProcessor& processor);
    ~PatchArea() override;

    void resized() override;
    // The wheel over the output panel scrolls the rack as it does over the panels.
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Cable gestures reported by the jacks, and what a jack shows.
    void jackPressed(JackComponent& jack, const juce::MouseEvent& e) override;
    void jackDragged(const juce::MouseEvent& e) override;
    void jackReleased(const juce::MouseEvent& e) override;
    void jackCleared(JackComponent& jack) override;
    int jackHighlight(const JackComponent& jack) const override;
    juce::Colour jackCableColour(const JackComponent& jack) const override;

    // Module gestures reported by the panels.
    void moduleDragStarted(ModuleComponent& panel, const juce::MouseEvent& e) override;
    void moduleDragged(ModuleComponent& panel, const juce::MouseEvent& e) override;
    void moduleDragEnded(ModuleComponent& panel) override;
    void moduleMenuRequested(ModuleComponent& panel) override;
    void moduleRemoveRequested(ModuleComponent& panel) override;

    juce::AudioProcessorValueTreeState& parameters() override;

    // The 30 Hz poll of controls, lights, displays and output peaks: what each tick of the timer does.
    void pollLiveValues();

    // Brings panels and the cable copy in step with the engine and destroys the processor's retired modules
    // that no panel points at any more.
    // Packing the rows prefers the module with preferredId on a tie (-1 prefers none): a module just added
    // where another stands goes first, before the packing could put it behind.
    void syncWithEngine(int32_t preferredId = -1);
    // Sizes the content to the patch at the current zoom, at least filling the viewport.
    void updateContentSize();
    // Clamps to the processor's zoom range, stores it there (the automatic zoom ends) and keeps the view
    // centred.
    void setZoom(float z);
    // The scale of the rack content; the editor shows it on its zoom slider.
    float getZoom() const { return zoom; }

    // The nearest showing jack closer than 18 pixels to p (rack coordinates), or null.
    JackComponent* jackAt(juce::Point<float> p) const;
    // Where cables are drawn: the view, and the strip and lane that cables into the output panel run along.
    geometry::CableRoom cableRoom() const;
    // The curve a cable of the patch is drawn along; none when one of its jacks is missing or hidden.
    std::optional<geometry::CableCurve> cableCurveOf(const sg::Cable& cable) const;
    // A cable along its curve: shadow, body, highlight and its plugs (none where it enters at the view's edge).
    void drawCable(juce::Graphics& g, const geometry::CableCurve& curve, juce::Colour colour, float thickness) const;
    // The overlay's painter: every cable, then the one being dragged.
    void paintCables(juce::Graphics& g) const;

    // Adds a module of the kind at a point in unzoomed content coordinates, or in the first free spot of
    // the visible rack when there is none.
    void addModule(const std::string& kind, std::optional<juce::Point<int>> at = std::nullopt);
    // Appends the kinds of one category, in registry order, each calling onChosen with its id.
    void fillAddMenu(juce::PopupMenu& menu, sg::Category category, std::function<void(const std::string&)> onChosen);
    // Packs every row onto the 15-pixel grid without overlaps; the preferred module wins a tie on x.
    void resolveOverlaps(int32_t preferredId);
    void showAddMenu(juce::Point<int> contentPoint, juce::Point<int> screenPoint);
    // The menus as shown: the add menu for a point of the content, the context menu of one panel. Each item
    // carries its action, which acts on the rack and the module as they are when it runs.
    juce::PopupMenu makeAddMenu(juce::Point<int> contentPoint);
    juce::PopupMenu makeModuleMenu(ModuleComponent& panel);

    // What the rack shows and holds, read only.
    const std::vector<std::unique_ptr<ModuleComponent>>& getPanels() const { return panels; }
    const std::vector<sg::Cable>& getCables() const { return cables; }
    const OutputPanel& getOutputPanel() const { return outputPanel; }
    // The cable drag: whether one runs, the jack it hangs from, the jack it would go into, its palette index.
    bool isDraggingCable() const { return draggingCable; }
    const JackComponent* getDragFrom() const { return dragFrom; }
    const JackComponent* getDragTarget() const { return dragTarget; }
    int32_t getDragColour() const { return dragColour; }

    // Called with the new zoom after an automatic zoom and after setZoom.
    std::function<void(float)> onZoomChanged;
    // The rack's warnings go through here: JUCE's asynchronous alert window, unless the editor or a test
    // puts its own in place. The callback gets the button's result.
    std::function<void(const juce::MessageBoxOptions&, std::function<void(int)>)> showMessageBox;

private:
    SurrgartenProcessor& processor;
    sg::Engine& engine;
    // Outlives the panels: while it lives, a load keeps every module they may point at alive.
    SurrgartenProcessor::PatchView patchView;
    Viewport viewport;
    RackContent content;
    OutputPanel outputPanel;
    CableOverlay overlay;
    std::vector<std::unique_ptr<ModuleComponent>> panels;
    std::vector<sg::Cable> cables;
    // The scale the rack shows its content at: the saved choice, or the automatic zoom until there is one.
    float zoom = SurrgartenProcessor::defaultEditorZoom;
    bool draggingCable = false;
    JackComponent* dragFrom = nullptr;
    JackComponent* dragTarget = nullptr;
    juce::Point<float> dragPoint;
    int32_t dragColour = 0;
    juce::Point<int> moduleDragOrigin;
    juce::Point<float> moduleGrabPoint;

    void timerCallback() override;
    // A patch was loaded: drops any cable drag, synchronises and shows the new patch from its top-left corner.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The steps of syncWithEngine.
    std::vector<sg::Module*> engineModules();
    void removePanelsOfDepartedModules(const std::vector<sg::Module*>& modules);
    void destroyRetiredModules(const std::vector<sg::Module*>& modules);
    void addPanelsForNewModules(const std::vector<sg::Module*>& modules);
    void relayoutResizedPanels();
    void repaintJacks();

    // Gives a panel its bounds (0, 0, width, panel height) and the transform to its module's place at the zoom.
    void placePanel(ModuleComponent& panel);
    void placeAllPanels();

    // Whether the patch may take one more module; when it may not, says so in a warning instead.
    bool roomForModule();

    // What an answer that arrives later (a menu choice, a deferred removal) acts on: the panel and its
    // module as they were when it was asked for.
    struct ModuleRef
    {
        juce::Component::SafePointer<ModuleComponent> panel;
        const sg::Module* module = nullptr;
        int32_t id = 0;
    };
    static ModuleRef refTo(ModuleComponent& panel);
    // The panel, when it and its very module are still the rack's and the engine's; null otherwise.
    ModuleComponent* findPanel(const ModuleRef& ref) const;
    void moduleMenuChosen(const ModuleRef& ref, ModuleMenuItem item);
    void duplicateModule(ModuleComponent& panel);
    void removeModuleNow(const ModuleRef& ref);

    // Ends a cable drag without connecting; endDragsOn does so only when the drag hangs from or points at
    // a jack of the panel, which is about to go.
    void endCableDrag();
    void endDragsOn(const ModuleComponent& panel);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatchArea)
};

} // namespace rack
