// Cable editing, cable drawing, module placement and menus of the rack.

#include "ui/rack/PatchArea.h"

#include "ui/VelmoLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace rack
{

void PatchArea::jackPressed(JackComponent&, const juce::MouseEvent&) {}

void PatchArea::jackDragged(const juce::MouseEvent&) {}

void PatchArea::jackReleased(const juce::MouseEvent&) {}

void PatchArea::jackCleared(JackComponent&) {}

int PatchArea::jackHighlight(const JackComponent&) const { return 0; }

juce::Colour PatchArea::jackCableColour(const JackComponent& jack) const
{
    for (const auto& cable : cables)
    {
        const bool onJack = jack.isOutput ? (cable.from == jack.moduleId && cable.fromPort == jack.port)
                                          : (cable.to == jack.moduleId && cable.toPort == jack.port);
        if (onJack)
            return velmo::cableColour(cable.colour);
    }
    return juce::Colour(0x00000000u);
}

JackComponent* PatchArea::jackAt(juce::Point<float>) const { return nullptr; }

void PatchArea::drawCable(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Colour colour,
                          float thickness) const
{
    const float sag = std::min(a.getDistanceFrom(b) * 0.28f + 18.0f * zoom, 160.0f * zoom);
    juce::Path path;
    path.startNewSubPath(a);
    path.cubicTo(a + (b - a) * 0.25f + juce::Point<float>(0.0f, sag), a + (b - a) * 0.75f + juce::Point<float>(0.0f, sag),
                 b);
    const juce::PathStrokeType stroke(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour.withAlpha(0.9f));
    g.strokePath(path, stroke);
    for (const auto end : {a, b})
    {
        const float r = 1.25f * thickness;
        g.setColour(colour.darker(0.35f));
        g.fillEllipse(end.x - r, end.y - r, 2.0f * r, 2.0f * r);
    }
}

void PatchArea::paintCables(juce::Graphics& g) const
{
    const float thickness = std::max(zoom * 5.0f, 2.5f);
    auto centre = [this](const JackComponent& jack) {
        return getLocalPoint(&jack, jack.getLocalBounds().toFloat().getCentre());
    };
    auto panelOf = [this](int32_t id) -> const ModuleComponent* {
        for (const auto& panel : panels)
            if (panel->module->id == id)
                return panel.get();
        return nullptr;
    };
    for (const auto& cable : cables)
    {
        const JackComponent* source = nullptr;
        const JackComponent* target = nullptr;
        if (const auto* panel = panelOf(cable.from); panel != nullptr && cable.from != 0 && cable.fromPort >= 0 &&
                                                     cable.fromPort < static_cast<int32_t>(panel->outputs.size()))
            source = panel->outputs[static_cast<size_t>(cable.fromPort)].jack.get();
        if (cable.to == 0)
            target = cable.toPort == 0 ? &outputPanel.leftJack : cable.toPort == 1 ? &outputPanel.rightJack : nullptr;
        else if (const auto* panel = panelOf(cable.to);
                 panel != nullptr && cable.toPort >= 0 && cable.toPort < static_cast<int32_t>(panel->inputs.size()))
            target = panel->inputs[static_cast<size_t>(cable.toPort)].jack.get();
        if (source != nullptr && target != nullptr && source->isVisible() && target->isVisible())
            drawCable(g, centre(*source), centre(*target), velmo::cableColour(cable.colour), thickness);
    }
}

void PatchArea::moduleDragStarted(ModuleComponent&, const juce::MouseEvent&) {}

void PatchArea::moduleDragged(ModuleComponent&, const juce::MouseEvent&) {}

void PatchArea::moduleDragEnded(ModuleComponent&) {}

void PatchArea::moduleMenuRequested(ModuleComponent&) {}

void PatchArea::moduleRemoveRequested(ModuleComponent&) {}

void PatchArea::addModule(const std::string&, std::optional<juce::Point<int>>) {}

void PatchArea::fillAddMenu(juce::PopupMenu&, sg::Category, std::function<void(const std::string&)>) {}

void PatchArea::resolveOverlaps(int32_t preferredId)
{
    std::map<int32_t, std::vector<ModuleComponent*>> rows;
    for (auto& panel : panels)
        rows[panel->module->row.load(std::memory_order_relaxed)].push_back(panel.get());

    for (auto& [row, group] : rows)
    {
        std::sort(group.begin(), group.end(), [preferredId](const ModuleComponent* a, const ModuleComponent* b) {
            const int32_t ax = a->module->x.load(std::memory_order_relaxed);
            const int32_t bx = b->module->x.load(std::memory_order_relaxed);
            if (ax != bx)
                return ax < bx;
            return a->module->id == preferredId && b->module->id != preferredId;
        });
        int32_t cursor = 0;
        for (auto* panel : group)
        {
            auto& module = *panel->module;
            const int32_t snapped =
                static_cast<int32_t>(std::lround(static_cast<float>(module.x.load(std::memory_order_relaxed)) /
                                                 static_cast<float>(hpWidth))) *
                hpWidth;
            cursor = std::max({cursor, snapped, 0});
            module.x.store(cursor, std::memory_order_relaxed);
            placePanel(*panel);
            cursor += module.widthHp() * hpWidth;
        }
    }
}

void PatchArea::showAddMenu(juce::Point<int>, juce::Point<int>) {}

} // namespace rack
