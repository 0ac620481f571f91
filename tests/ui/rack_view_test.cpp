// What the rack's view shows and how it moves: a loaded patch from its top-left corner, the mouse wheel
// scrolling the rack wherever the pointer is, and never turning a control.

#include "editing_support.h"

#include "engine/registry.h"
#include "engine/templates.h"
#include "ui/rack/JackComponent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using editingtest::RackFixture;
using editingtest::runPendingMessages;

namespace
{

// Three rows of modules, wider and taller than the views below: the rack scrolls both ways.
sg::PatchData scrollingPatch()
{
    return editingtest::patchOf({{"vco", 0, 0}, {"mixer", 240, 0}, {"vca", 480, 0}, {"vcf", 1200, 0}, {"vco", 0, 2}});
}

// Every parameter value of every module, and the host's volume.
std::vector<float> allValues(const RackFixture& f)
{
    std::vector<float> values;
    for (const auto& m : f.processor.patchEngine.modules)
        for (size_t i = 0; i < m->moduleSpec->paramSpecs.size(); ++i)
            values.push_back(m->param(static_cast<int>(i)));
    values.push_back(f.processor.parameters.getParameter("volume")->getValue());
    return values;
}

// What a person would call a part of a panel, for the failure messages.
std::string describe(juce::Component& part)
{
    if (auto* label = dynamic_cast<juce::Label*>(&part))
        return "the value text \"" + label->getText().toStdString() + "\"";
    if (auto* button = dynamic_cast<juce::Button*>(&part))
        return "the button \"" + button->getButtonText().toStdString() + "\"";
    if (auto* slider = dynamic_cast<juce::Slider*>(&part))
        return "the control \"" + slider->getTooltip().upToFirstOccurrenceOf(":", false, false).toStdString() + "\"";
    if (auto* jack = dynamic_cast<rack::JackComponent*>(&part))
        return "the jack \"" + jack->getTooltip().upToFirstOccurrenceOf(":", false, false).toStdString() + "\"";
    return std::string("a ") + typeid(part).name();
}

// Every part of a component that shows, its children's children too.
void collectParts(juce::Component& parent, std::vector<juce::Component*>& parts)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
            continue;
        parts.push_back(child);
        collectParts(*child, parts);
    }
}

// The wheel turned down over a point scrolls the rack down, turned back up it scrolls it back, and neither
// changes a value.
void expectWheelScrollsOver(RackFixture& f, juce::Point<float> at, const std::string& what)
{
    auto& viewport = f.viewport();
    const auto values = allValues(f);
    ASSERT_EQ(viewport.getViewPosition(), juce::Point<int>()) << what;
    f.mouse->wheel(at, 0.0f, -0.25f);
    EXPECT_GT(viewport.getViewPositionY(), 0) << what << ": the wheel scrolls the rack down";
    // Back up, from where the pointer now is over the scrolled rack.
    f.mouse->wheel(at, 0.0f, 0.25f);
    EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>()) << what << ": and back up";
    EXPECT_EQ(allValues(f), values) << what << ": and turns nothing";
}

} // namespace

TEST(RackView, ALoadedPatchShowsFromItsTopLeftCornerWhileEditsKeepTheView)
{
    RackFixture f(scrollingPatch(), 1000, 500);
    auto& viewport = f.viewport();
    const juce::Point<float> emptyRack{700.0f, 420.0f};
    auto scroll = [&] {
        f.mouse->wheel(emptyRack, -0.5f, 0.0f);
        f.mouse->wheel(emptyRack, 0.0f, -0.5f);
    };

    scroll();
    const auto scrolled = viewport.getViewPosition();
    ASSERT_GT(scrolled.x, 0);
    ASSERT_GT(scrolled.y, 0);
    f.chooseFromModuleMenu(3, "Duplizieren");
    f.dragCable(f.output(3, "out"), f.input(2, "in1"));
    ASSERT_EQ(f.processor.patchEngine.modules.size(), 7u) << "the output module, five modules and the copy";
    ASSERT_EQ(f.cables().size(), 1u);
    EXPECT_EQ(viewport.getViewPosition(), scrolled) << "edits leave the view where it was";

    struct Case
    {
        const char* name;
        sg::PatchData patch;
    };
    const Case loads[] = {
        {"a factory patch", sg::makeTemplate(4)},
        {"a patch file's", scrollingPatch()},
        {"the empty rack", {}},
    };
    for (const auto& load : loads)
    {
        f.processor.loadPatch(scrollingPatch());
        runPendingMessages();
        scroll();
        ASSERT_NE(viewport.getViewPosition(), juce::Point<int>()) << load.name;
        f.processor.loadPatch(load.patch);
        runPendingMessages();
        EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>()) << load.name;
    }
}

TEST(RackView, TheWheelScrollsTheRackOverEveryControlAndTurnsNone)
{
    RackFixture f(scrollingPatch(), 1000, 500);
    auto& area = *f.area;
    auto centreOf = [&](const juce::Component& c) { return f.centre(c); };
    auto controlOf = [&](int id, bool choice) -> const juce::Component& {
        for (const auto& p : f.panel(id).paramViews())
        {
            if (choice && p.choice != nullptr)
                return *p.choice;
            if (!choice && p.slider != nullptr)
                return *p.slider;
        }
        throw std::invalid_argument("no such control");
    };
    auto& vco = f.panel(1);
    const auto& output = area.getOutputPanel();
    const auto volumeKnob = output.volumeKnobBounds();

    struct Case
    {
        std::string name;
        juce::Point<float> at;
    };
    const Case cases[] = {
        {"a knob", centreOf(controlOf(1, false))},
        {"a fader", centreOf(controlOf(2, false))},
        {"a choice button", centreOf(controlOf(3, true))},
        {"a jack", centreOf(f.output(1, "saw"))},
        {"a display", centreOf(*vco.getDisplay())},
        {"a panel's face", area.getLocalPoint(&vco, juce::Point<float>(100.0f, 26.0f))},
        {"the volume knob", area.getLocalPoint(&output, volumeKnob.toFloat().getCentre())},
        {"the volume's value text",
         area.getLocalPoint(&output, volumeKnob.getTopLeft().toFloat() +
                                         juce::Point<float>(45.0f, static_cast<float>(volumeKnob.getHeight() - 6)))},
        {"the output panel", area.getLocalPoint(&output, juce::Point<float>(40.0f, 30.0f))},
    };
    for (const auto& c : cases)
        expectWheelScrollsOver(f, c.at, c.name);
}

// A scroll that passes over any part of any panel keeps scrolling: the value texts, the buttons, the
// displays, the jacks, the mixer's strips, whatever lies on top at each part's centre.
TEST(RackView, TheWheelScrollsTheRackOverEveryPartOfEveryKindsPanel)
{
    RackFixture f({}, 1000, 500);
    for (const sg::ModuleSpec& spec : sg::registry())
    {
        if (spec.id == sg::outputKind)
            continue;
        f.processor.loadPatch(editingtest::patchOf({{spec.id, 0, 0}}));
        runPendingMessages();
        auto& panel = f.panel(1);
        std::vector<juce::Component*> parts;
        collectParts(panel, parts);
        ASSERT_FALSE(parts.empty()) << spec.id;
        for (auto* part : parts)
            expectWheelScrollsOver(f, f.centre(*part), spec.id + ", " + describe(*part));
    }
}
