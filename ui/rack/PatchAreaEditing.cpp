// Every edit of the patch the rack makes with the mouse: cables pressed out of jacks, dragged, dropped and
// cleared, the cable painter, modules added, dragged, packed, duplicated, reset and removed. Each edit
// ends with a synchronisation with the engine.

#include "ui/rack/PatchArea.h"

#include "engine/registry.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/RackGeometry.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace rack
{

namespace
{

// JUCE's isShowing also asks for a window on the desktop; a rack painted into an image has none, and a
// jack there is still where the user would see it.
bool showingWithin(const juce::Component& component, const juce::Component& root)
{
    for (const auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (!c->isVisible())
            return false;
        if (c == &root)
            return true;
    }
    return false;
}

juce::Point<float> jackCentre(const PatchArea& area, const JackComponent& jack)
{
    return area.getLocalPoint(&jack, jack.getLocalBounds().toFloat().getCentre());
}

// Every jack a cable end may go into, in search order: each panel's inputs, then its outputs, then the
// output panel's L and R.
std::vector<JackComponent*> dropCandidates(const PatchArea& area)
{
    std::vector<JackComponent*> jacks;
    for (const auto& panel : area.getPanels())
    {
        for (const auto& port : panel->inputViews())
            jacks.push_back(port.jack.get());
        for (const auto& port : panel->outputViews())
            jacks.push_back(port.jack.get());
    }
    for (int port = 0; auto* jack = area.getOutputPanel().inputJack(port); ++port)
        jacks.push_back(jack);
    std::erase_if(jacks, [&area](const JackComponent* jack) { return jack == nullptr || !showingWithin(*jack, area); });
    return jacks;
}

std::vector<geometry::JackSpot> spotsOf(const PatchArea& area, const std::vector<JackComponent*>& jacks)
{
    std::vector<geometry::JackSpot> spots;
    spots.reserve(jacks.size());
    for (const auto* jack : jacks)
        spots.push_back({jackCentre(area, *jack), jack->isOutput});
    return spots;
}

ModuleComponent* panelWithId(const PatchArea& area, int32_t id)
{
    for (const auto& panel : area.getPanels())
        if (panel->getModule().id == id)
            return panel.get();
    return nullptr;
}

JackComponent* sourceJackOf(const PatchArea& area, const sg::Cable& cable)
{
    if (cable.from == sg::outputModuleId)
        return nullptr;
    const auto* panel = panelWithId(area, cable.from);
    return panel != nullptr ? panel->outputJack(cable.fromPort) : nullptr;
}

JackComponent* targetJackOf(const PatchArea& area, const sg::Cable& cable)
{
    if (cable.to == sg::outputModuleId)
        return area.getOutputPanel().inputJack(cable.toPort);
    const auto* panel = panelWithId(area, cable.to);
    return panel != nullptr ? panel->inputJack(cable.toPort) : nullptr;
}

bool cableOnJack(const sg::Cable& cable, const JackComponent& jack)
{
    return jack.isOutput ? (cable.from == jack.moduleId && cable.fromPort == jack.port)
                         : (cable.to == jack.moduleId && cable.toPort == jack.port);
}

std::vector<geometry::Slot> slotsOf(const PatchArea& area)
{
    std::vector<geometry::Slot> slots;
    slots.reserve(area.getPanels().size());
    for (const auto& panel : area.getPanels())
    {
        const auto& m = panel->getModule();
        slots.push_back({m.id, m.x.load(), m.row.load(), m.widthHp() * geometry::hpPixels});
    }
    return slots;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Cables

JackComponent* PatchArea::jackAt(juce::Point<float> p) const
{
    const auto jacks = dropCandidates(*this);
    const int found = geometry::nearestJack(spotsOf(*this, jacks), p);
    return found < 0 ? nullptr : jacks[static_cast<size_t>(found)];
}

void PatchArea::endCableDrag()
{
    draggingCable = false;
    dragFrom = nullptr;
    dragTarget = nullptr;
    dragPoint = {};
    dragColour = 0;
}

void PatchArea::endDragsOn(const ModuleComponent& panel)
{
    auto onPanel = [&panel](const JackComponent* jack) { return jack != nullptr && panel.isParentOf(jack); };
    if (onPanel(dragFrom) || onPanel(dragTarget))
    {
        endCableDrag();
        overlay.repaint();
    }
}

void PatchArea::jackPressed(JackComponent& jack, const juce::MouseEvent& e)
{
    endCableDrag();
    draggingCable = true;
    dragPoint = e.getEventRelativeTo(this).position;

    if (!jack.isOutput)
    {
        const auto lifted = std::find_if(cables.begin(), cables.end(), [&jack](const sg::Cable& c) {
            return c.to == jack.moduleId && c.toPort == jack.port;
        });
        if (lifted != cables.end())
        {
            const sg::Cable cable = *lifted;
            dragFrom = sourceJackOf(*this, cable);
            dragColour = cable.colour;
            engine.disconnect(jack.moduleId, jack.port);
            cables = engine.getCables();
            // The plug is still in the jack under the mouse: a release without moving puts it back.
            if (dragFrom != nullptr)
                dragTarget = &jack;
        }
    }

    if (dragFrom == nullptr)
    {
        dragFrom = &jack;
        dragColour = engine.takeNextColour() % velmo::numCableColours;
    }
    overlay.repaint();
}

void PatchArea::jackDragged(const juce::MouseEvent& e)
{
    if (!draggingCable || dragFrom == nullptr)
        return;

    dragPoint = e.getEventRelativeTo(this).position;
    const auto jacks = dropCandidates(*this);
    const int found = geometry::dropTarget(spotsOf(*this, jacks), dragPoint, dragFrom->isOutput);
    auto* target = found < 0 ? nullptr : jacks[static_cast<size_t>(found)];
    if (target != dragTarget)
    {
        auto* old = dragTarget;
        dragTarget = target;
        if (old != nullptr)
            old->repaint();
        if (target != nullptr)
            target->repaint();
    }

    const auto inView = e.getEventRelativeTo(&viewport).position.roundToInt();
    if (inView.x >= 0 && inView.x < viewport.getWidth() && inView.y >= 0 && inView.y < viewport.getHeight())
        viewport.autoScroll(inView.x, inView.y, geometry::autoScrollMargin, geometry::autoScrollStep);
    overlay.repaint();
}

void PatchArea::jackReleased(const juce::MouseEvent&)
{
    if (!draggingCable)
        return;

    auto* from = dragFrom;
    auto* target = dragTarget;
    const int32_t colour = dragColour;
    endCableDrag();

    if (from != nullptr && target != nullptr && from->isOutput != target->isOutput)
    {
        const auto* out = from->isOutput ? from : target;
        const auto* in = from->isOutput ? target : from;
        engine.connect(out->moduleId, out->port, in->moduleId, in->port, colour);
    }

    syncWithEngine();
    repaintJacks();
}

void PatchArea::jackCleared(JackComponent& jack)
{
    for (const auto& cable : engine.getCables())
    {
        if (cableOnJack(cable, jack))
            engine.disconnect(cable.to, cable.toPort);
    }

    // Deferred: the jack that asked may belong to a panel the synchronisation replaces.
    juce::MessageManager::callAsync([rack = juce::Component::SafePointer<PatchArea>(this)] {
        if (rack != nullptr)
            rack->syncWithEngine();
    });
}

int PatchArea::jackHighlight(const JackComponent& jack) const
{
    if (!draggingCable || dragFrom == nullptr)
        return 0;
    if (&jack == dragTarget)
        return 2;
    return jack.isOutput != dragFrom->isOutput ? 1 : 0;
}

juce::Colour PatchArea::jackCableColour(const JackComponent& jack) const
{
    for (const auto& cable : cables)
    {
        if (cableOnJack(cable, jack))
            return velmo::cableColour(cable.colour);
    }
    return juce::Colours::transparentBlack;
}

geometry::CableRoom PatchArea::cableRoom() const
{
    return geometry::cableRoom(viewport.getBounds(), outputPanel.getBounds(), outputPanel.cableLane());
}

std::optional<geometry::CableCurve> PatchArea::cableCurveOf(const sg::Cable& cable) const
{
    const auto* source = sourceJackOf(*this, cable);
    const auto* target = targetJackOf(*this, cable);
    if (source == nullptr || target == nullptr || !source->isVisible() || !target->isVisible())
        return std::nullopt;
    return geometry::drawnCableCurve(jackCentre(*this, *source), jackCentre(*this, *target), zoom,
                                     geometry::cableThickness(zoom), cableRoom(), cable.to == sg::outputModuleId);
}

void PatchArea::drawCable(juce::Graphics& g, const geometry::CableCurve& curve, juce::Colour colour,
                          float thickness) const
{
    const auto path = geometry::cablePath(curve, g.getClipBounds().toFloat(), geometry::cableReach(thickness, zoom));

    auto stroke = [](float width) {
        return juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x59)));
    g.strokePath(path, stroke(thickness + 2.0f), juce::AffineTransform::translation(0.0f, 2.5f * zoom));
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xe6)));
    g.strokePath(path, stroke(thickness));
    g.setColour(colour.brighter(0.7f).withAlpha(static_cast<juce::uint8>(0x73)));
    g.strokePath(path, stroke(0.28f * thickness), juce::AffineTransform::translation(0.0f, -0.12f * thickness));

    const float r = geometry::plugRadius(thickness);
    for (const auto end : {curve.start, curve.end})
    {
        if (end == curve.start && curve.entersAtStart)
            continue;
        const juce::Rectangle<float> plug(end.x - r, end.y - r, 2.0f * r, 2.0f * r);
        g.setColour(colour.darker(0.35f));
        g.fillEllipse(plug);
        g.setColour(colour.brighter(0.3f));
        g.drawEllipse(plug, 1.0f);
    }
}

void PatchArea::paintCables(juce::Graphics& g) const
{
    juce::Graphics::ScopedSaveState saved(g);

    // Cables never cover the horizontal scroll bar. Only a cable into the output panel goes on beyond the view,
    // across the strip to the panel and along the lane below the panel's texts, knob and meters: one into a
    // module scrolled out of sight does not seem plugged into the panel, and none crosses the panel's face. The
    // cable that hangs from the mouse follows it anywhere over the panel.
    const auto room = cableRoom();
    const auto view = room.view.getSmallestIntegerContainer();
    juce::RectangleList<int> intoPanel(view);
    intoPanel.add(room.strip.getSmallestIntegerContainer());
    intoPanel.add(room.lane.getSmallestIntegerContainer());
    juce::RectangleList<int> everywhere(intoPanel);
    everywhere.add(outputPanel.getBounds());
    g.reduceClipRegion(everywhere);

    // Only cables that reach into what is being painted are drawn: a full rack holds hundreds, most of
    // them out of view, and stroking each costs as much as painting a panel.
    const auto painted = g.getClipBounds().toFloat();
    const float thickness = geometry::cableThickness(zoom);
    for (const auto& cable : cables)
    {
        const auto curve = cableCurveOf(cable);
        if (!curve || !painted.intersects(geometry::cableBounds(*curve, thickness, zoom)))
            continue;
        juce::Graphics::ScopedSaveState own(g);
        if (cable.to == sg::outputModuleId)
            g.reduceClipRegion(intoPanel);
        else
            g.reduceClipRegion(view);
        drawCable(g, *curve, velmo::cableColour(cable.colour), thickness);
    }

    if (draggingCable && dragFrom != nullptr)
    {
        const auto end = dragTarget != nullptr ? jackCentre(*this, *dragTarget) : dragPoint;
        // Lifted out of the output panel, a cable whose module is out of sight hangs from the view's edge.
        const bool fromModule = dragFrom->moduleId != sg::outputModuleId;
        juce::Graphics::ScopedSaveState own(g);
        if (fromModule && dragTarget != nullptr && dragTarget->moduleId == sg::outputModuleId)
            g.reduceClipRegion(intoPanel);
        const auto curve =
            geometry::drawnCableCurve(jackCentre(*this, *dragFrom), end, zoom, thickness, room, fromModule);
        drawCable(g, curve, velmo::cableColour(dragColour), thickness);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Modules

PatchArea::ModuleRef PatchArea::refTo(ModuleComponent& panel)
{
    return {&panel, &panel.getModule(), panel.getModule().id};
}

ModuleComponent* PatchArea::findPanel(const ModuleRef& ref) const
{
    // The panel may have gone with a removal or a patch load. While it lives, its module lives too (a
    // replaced module waits in the processor's retired list until the panel is gone), so comparing
    // pointers cannot be fooled by a new module at an old address. A patch load leaves the old panel
    // standing until its change message arrives; its module is then no longer the engine's, even when a
    // new module carries the same id.
    auto* panel = ref.panel.getComponent();
    if (panel == nullptr || &panel->getModule() != ref.module)
        return nullptr;
    if (std::none_of(panels.begin(), panels.end(), [panel](const auto& p) { return p.get() == panel; }))
        return nullptr;
    bool inEngine = false;
    {
        std::lock_guard editLock(engine.editMutex);
        inEngine = std::any_of(engine.modules.begin(), engine.modules.end(),
                               [&ref](const auto& m) { return m.get() == ref.module; });
    }
    return inEngine && ref.module->id == ref.id ? panel : nullptr;
}

bool PatchArea::roomForModule()
{
    size_t held = 0;
    {
        std::lock_guard editLock(engine.editMutex);
        held = engine.modules.size() - 1; // the output module is always there and not counted
    }
    if (held < static_cast<size_t>(sg::Engine::maxModules))
        return true;
    showMessageBox(juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::WarningIcon)
                       .withTitle("Rack voll")
                       .withMessage(juce::String::fromUTF8("Ein Patch fasst höchstens ") +
                                    juce::String(sg::Engine::maxModules) +
                                    juce::String::fromUTF8(" Module. Für ein weiteres zuerst eines entfernen."))
                       .withButton("OK")
                       .withAssociatedComponent(this),
                   nullptr);
    return false;
}

void PatchArea::addModule(const std::string& kind, std::optional<juce::Point<int>> at)
{
    const auto* spec = sg::findSpec(kind);
    if (spec == nullptr || spec->category == sg::Category::system || !roomForModule())
        return;

    juce::Point<int> place;
    if (at.has_value())
    {
        place = geometry::placeAtPoint(*at);
    }
    else
    {
        place =
            geometry::findFreeSpot(viewport.getViewArea(), zoom, spec->widthHp * geometry::hpPixels, slotsOf(*this));
    }

    auto* module = engine.addModule(kind, place.x, place.y);
    if (module == nullptr)
        return;
    syncWithEngine(module->id);

    if (const auto* panel = panelWithId(*this, module->id))
    {
        const auto bounds = panel->getBoundsInParent();
        if (!viewport.getViewArea().contains(bounds))
            viewport.setViewPosition(std::max(bounds.getX() - 40, 0), std::max(bounds.getY() - 20, 0));
    }
    overlay.repaint();
}

void PatchArea::fillAddMenu(juce::PopupMenu& menu, sg::Category category,
                            std::function<void(const std::string&)> onChosen)
{
    if (category == sg::Category::system)
        return;
    for (const auto& spec : sg::registry())
    {
        if (spec.category != category)
            continue;
        juce::PopupMenu::Item item(juce::String::fromUTF8(spec.name.c_str()));
        item.setID(-1).setEnabled(true).setAction([onChosen, kind = spec.id] {
            if (onChosen)
                onChosen(kind);
        });
        menu.addItem(std::move(item));
    }
}

juce::PopupMenu PatchArea::makeAddMenu(juce::Point<int> contentPoint)
{
    juce::PopupMenu menu;
    menu.addSectionHeader(velmo::text("Modul hinzufügen"));
    for (int section = 0; section < velmo::numAddableCategories; ++section)
    {
        const auto category = static_cast<sg::Category>(section);
        juce::PopupMenu kinds;
        // The menu may answer after the rack has closed.
        fillAddMenu(kinds, category,
                    [rack = juce::Component::SafePointer<PatchArea>(this), contentPoint](const std::string& kind) {
                        if (rack != nullptr)
                            rack->addModule(kind, contentPoint);
                    });
        menu.addSubMenu(velmo::categoryName(section), kinds);
    }
    return menu;
}

void PatchArea::showAddMenu(juce::Point<int> contentPoint, juce::Point<int> screenPoint)
{
    // Shown at a screen point, the menu has no component to take the house look from.
    auto menu = makeAddMenu(contentPoint);
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({screenPoint.x, screenPoint.y, 1, 1}));
}

void PatchArea::moduleDragStarted(ModuleComponent& panel, const juce::MouseEvent& e)
{
    const auto& module = panel.getModule();
    moduleDragOrigin = {module.x.load(), geometry::rowY(module.row.load())};
    moduleGrabPoint = e.getEventRelativeTo(&content).position / zoom;
    panel.toFront(false);
}

void PatchArea::moduleDragged(ModuleComponent& panel, const juce::MouseEvent& e)
{
    const auto mouse = e.getEventRelativeTo(&content).position / zoom;
    const auto pos = geometry::dragPosition(moduleDragOrigin, moduleGrabPoint, mouse);
    panel.setTransform(juce::AffineTransform::translation(pos.x, pos.y).scaled(zoom));

    const auto inView = e.getEventRelativeTo(&viewport).position.roundToInt();
    viewport.autoScroll(inView.x, inView.y, geometry::autoScrollMargin, geometry::autoScrollStep);
    overlay.repaint();
}

void PatchArea::moduleDragEnded(ModuleComponent& panel)
{
    auto& module = panel.getModule();
    const auto place = geometry::placeDropped(panel.getBoundsInParent().getTopLeft(), zoom);
    module.x.store(place.x);
    module.row.store(place.y);
    resolveOverlaps(module.id);
    updateContentSize();
    overlay.repaint();
}

juce::PopupMenu PatchArea::makeModuleMenu(ModuleComponent& panel)
{
    juce::PopupMenu menu;
    menu.addSectionHeader(juce::String::fromUTF8(panel.getModule().moduleSpec->name.c_str()));
    // The choice may arrive after the rack, the panel or its module has gone.
    auto addChoice = [&menu, rack = juce::Component::SafePointer<PatchArea>(this),
                      ref = refTo(panel)](ModuleMenuItem choice, const juce::String& text) {
        juce::PopupMenu::Item item(text);
        item.setID(static_cast<int>(choice)).setAction([rack, ref, choice] {
            if (rack != nullptr)
                rack->moduleMenuChosen(ref, choice);
        });
        menu.addItem(std::move(item));
    };
    addChoice(ModuleMenuItem::duplicate, "Duplizieren");
    addChoice(ModuleMenuItem::defaults, "Standardwerte");
    addChoice(ModuleMenuItem::unplugAll, velmo::text("Alle Kabel lösen"));
    menu.addSeparator();
    addChoice(ModuleMenuItem::remove, "Entfernen");
    return menu;
}

void PatchArea::moduleMenuRequested(ModuleComponent& panel)
{
    auto menu = makeModuleMenu(panel);
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options());
}

void PatchArea::moduleMenuChosen(const ModuleRef& ref, ModuleMenuItem item)
{
    auto* panel = findPanel(ref);
    if (panel == nullptr)
        return;

    auto& module = panel->getModule();
    const auto& spec = *module.moduleSpec;
    switch (item)
    {
    case ModuleMenuItem::duplicate:
        duplicateModule(*panel);
        break;
    case ModuleMenuItem::defaults:
        // No synchronisation: the panel shows the values at its next refresh.
        for (size_t i = 0; i < spec.paramSpecs.size(); ++i)
            module.paramValues[i].store(sg::legalValue(spec.paramSpecs[i], spec.paramSpecs[i].defaultValue));
        break;
    case ModuleMenuItem::unplugAll:
        for (const auto& cable : engine.getCables())
            if (cable.from == module.id || cable.to == module.id)
                engine.disconnect(cable.to, cable.toPort);
        syncWithEngine();
        break;
    case ModuleMenuItem::remove:
        moduleRemoveRequested(*panel);
        break;
    }
}

void PatchArea::duplicateModule(ModuleComponent& panel)
{
    if (!roomForModule())
        return;
    const auto& module = panel.getModule();
    const auto& spec = *module.moduleSpec;
    auto* copy = engine.addModule(spec.id, module.x.load() + module.widthHp() * geometry::hpPixels, module.row.load());
    if (copy == nullptr)
        return;
    for (size_t i = 0; i < spec.paramSpecs.size(); ++i)
        copy->paramValues[i].store(sg::legalValue(spec.paramSpecs[i], module.paramValues[i].load()));
    syncWithEngine(copy->id);
    overlay.repaint();
}

void PatchArea::moduleRemoveRequested(ModuleComponent& panel)
{
    // Never inside the request: the panel that asked is still in its own mouse handler.
    juce::MessageManager::callAsync([rack = juce::Component::SafePointer<PatchArea>(this), ref = refTo(panel)] {
        if (rack != nullptr)
            rack->removeModuleNow(ref);
    });
}

void PatchArea::removeModuleNow(const ModuleRef& ref)
{
    auto* panel = findPanel(ref);
    if (panel == nullptr)
        return;

    // The panel goes before its module, and no drag may keep pointing into it.
    endDragsOn(*panel);
    std::erase_if(panels, [panel](const auto& p) { return p.get() == panel; });
    if (ref.id != sg::outputModuleId)
        engine.removeModule(ref.id); // destroyed here, after the engine released its locks
    syncWithEngine();
}

void PatchArea::resolveOverlaps(int32_t preferredId)
{
    const auto packed = geometry::packRows(slotsOf(*this), preferredId);
    for (size_t i = 0; i < panels.size(); ++i)
    {
        panels[i]->getModule().x.store(packed[i]);
        placePanel(*panels[i]);
    }
}

} // namespace rack
