// Cables made, lifted, replaced and cleared with the mouse on a real rack, checked in the engine.

#include "curve_support.h"
#include "editing_support.h"
#include "support/threads.h"

#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/RackGeometry.h"

#include <gtest/gtest.h>

#include <functional>

using editingtest::RackFixture;

namespace
{

std::string describe(const std::vector<sg::Cable>& cables)
{
    std::string text;
    for (const auto& c : cables)
        text += std::to_string(c.from) + "." + std::to_string(c.fromPort) + ">" + std::to_string(c.to) + "." +
                std::to_string(c.toPort) + " c" + std::to_string(c.colour) + "  ";
    return text;
}

// An oscillator (1), a filter (2) and a VCA (3) side by side in row 0.
sg::PatchData threeModules()
{
    return editingtest::patchOf({{"vco", 0, 0}, {"vcf", 300, 0}, {"vca", 600, 0}});
}

// Empty rack to the right of the three modules.
const juce::Point<float> emptyRack{1100.0f, 200.0f};

// vco saw = output 2, sqr = 3; vcf in = input 0, cutoff = 1; vca in = 0, cv = 1.
constexpr int saw = 2;
constexpr int sqr = 3;

} // namespace

TEST(CableEditing, PressOnAnOutputAndLetGoOverNothingOnlyAdvancesTheColour)
{
    RackFixture f(threeModules());
    auto& engine = f.processor.patchEngine;
    engine.nextColour = 9;

    f.dragCable(f.output(1, "saw"), emptyRack);

    EXPECT_TRUE(f.cables().empty());
    EXPECT_EQ(engine.nextColour, 10);
    EXPECT_FALSE(f.area->isDraggingCable());
}

TEST(CableEditing, DroppedCableJoinsTheNearestJackOfTheOtherDirection)
{
    struct Case
    {
        const char* name;
        std::function<const rack::JackComponent&(RackFixture&)> from;
        std::function<juce::Point<float>(RackFixture&)> to;
        std::vector<sg::Cable> expected;
    };
    const Case cases[] = {
        {"output to input",
         [](RackFixture& f) -> auto& { return f.output(1, "saw"); },
         [](RackFixture& f) { return f.centre(f.input(2, "in")); },
         {{1, saw, 2, 0, 0}}},
        {"input to output",
         [](RackFixture& f) -> auto& { return f.input(2, "cutoff"); },
         [](RackFixture& f) { return f.centre(f.output(1, "sqr")); },
         {{1, sqr, 2, 1, 0}}},
        {"into the output panel",
         [](RackFixture& f) -> auto& { return f.output(3, "out"); },
         [](RackFixture& f) { return f.centre(f.input(sg::outputModuleId, "r")); },
         {{3, 0, 0, 1, 0}}},
        {"a module into itself",
         [](RackFixture& f) -> auto& { return f.output(2, "lp"); },
         [](RackFixture& f) { return f.centre(f.input(2, "reso")); },
         {{2, 0, 2, 2, 0}}},
        {"near a jack but not on it",
         [](RackFixture& f) -> auto& { return f.output(1, "saw"); },
         [](RackFixture& f) { return f.centre(f.input(3, "cv")) + juce::Point<float>(0.0f, 12.0f); },
         {{1, saw, 3, 1, 0}}},
        {"output to output",
         [](RackFixture& f) -> auto& { return f.output(1, "saw"); },
         [](RackFixture& f) { return f.centre(f.output(2, "lp")); },
         {}},
        {"input to input",
         [](RackFixture& f) -> auto& { return f.input(2, "in"); },
         [](RackFixture& f) { return f.centre(f.input(3, "in")); },
         {}},
        {"18 pixels from the jack",
         [](RackFixture& f) -> auto& { return f.output(1, "saw"); },
         [](RackFixture& f) { return f.centre(f.input(sg::outputModuleId, "l")) + juce::Point<float>(0.0f, -18.5f); },
         {}},
    };
    for (const auto& c : cases)
    {
        RackFixture f(threeModules());
        f.dragCable(c.from(f), c.to(f));
        EXPECT_EQ(describe(f.cables()), describe(c.expected)) << c.name;
        EXPECT_EQ(f.processor.patchEngine.nextColour, 1) << c.name;
    }
}

TEST(CableEditing, LiftedCableKeepsItsColourAndGoesWhereItIsDropped)
{
    // Cable A (saw into the filter, colour 5) is lifted; cable B stays where it is.
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 5});
    patch.cables.push_back({1, "sqr", 3, "in", 2});
    const sg::Cable a{1, saw, 2, 0, 5};
    const sg::Cable b{1, sqr, 3, 0, 2};

    struct Case
    {
        const char* name;
        std::function<void(RackFixture&)> gesture;
        std::vector<sg::Cable> expected;
    };
    const Case cases[] = {
        // A click without any movement in between must not unplug the cable.
        {"plain click", [](RackFixture& f) { f.mouse->click(f.centre(f.input(2, "in"))); }, {b, a}},
        {"out and back to the same input",
         [](RackFixture& f) {
             const auto in = f.centre(f.input(2, "in"));
             f.mouse->press(in);
             f.mouse->drag(emptyRack);
             f.mouse->drag(in);
             f.mouse->release(in);
         },
         {b, a}},
        {"let fall over nothing", [](RackFixture& f) { f.dragCable(f.input(2, "in"), emptyRack); }, {b}},
        {"moved to another input",
         [](RackFixture& f) { f.dragCable(f.input(2, "in"), f.input(3, "cv")); },
         {b, {1, saw, 3, 1, 5}}},
        {"dropped on a patched input replaces its cable",
         [](RackFixture& f) { f.dragCable(f.input(2, "in"), f.input(3, "in")); },
         {{1, saw, 3, 0, 5}}},
    };
    for (const auto& c : cases)
    {
        RackFixture f(patch);
        const int colourCounter = f.processor.patchEngine.nextColour;
        c.gesture(f);
        EXPECT_EQ(describe(f.cables()), describe(c.expected)) << c.name;
        EXPECT_EQ(f.processor.patchEngine.nextColour, colourCounter) << c.name << ": lifting takes no new colour";
        EXPECT_EQ(describe(f.area->getCables()), describe(c.expected)) << c.name << ": the rack's copy follows";
    }
}

TEST(CableEditing, LiftedCableFromAModuleWithoutPanelStartsANewCable)
{
    // A cable whose source has no panel (here: the source's port is unknown to its panel) cannot be
    // carried on; the press then starts a new cable from the input, and the old one is gone.
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 5});
    RackFixture f(patch);
    f.processor.patchEngine.cables[0].fromPort = 99;
    f.area->syncWithEngine();
    const int colourCounter = f.processor.patchEngine.nextColour;

    f.mouse->press(f.centre(f.input(2, "in")));
    EXPECT_EQ(f.area->getDragFrom(), &f.input(2, "in"));
    EXPECT_EQ(f.area->getDragColour(), colourCounter % 7);
    f.mouse->drag(f.centre(f.output(1, "tri")));
    f.mouse->release();

    EXPECT_EQ(describe(f.cables()), describe({{1, 1, 2, 0, colourCounter % 7}}));
}

TEST(CableEditing, JacksShowWhereTheDraggedCableCanGo)
{
    RackFixture f(threeModules());
    auto& area = *f.area;
    auto& origin = f.output(1, "saw");
    auto& target = f.input(2, "cutoff");

    EXPECT_EQ(area.jackHighlight(target), 0) << "no drag, no ring";
    f.mouse->press(f.centre(origin));
    f.mouse->drag(f.centre(target) + juce::Point<float>(3.0f, 2.0f));

    EXPECT_EQ(area.getDragTarget(), &target);
    for (int id : {1, 2, 3})
    {
        for (const auto& port : f.panel(id).inputViews())
            EXPECT_EQ(area.jackHighlight(*port.jack), port.jack.get() == &target ? 2 : 1);
        for (const auto& port : f.panel(id).outputViews())
            EXPECT_EQ(area.jackHighlight(*port.jack), 0) << "outputs, the origin too, show nothing";
    }
    EXPECT_EQ(area.jackHighlight(f.input(sg::outputModuleId, "l")), 1);

    f.mouse->drag(emptyRack);
    EXPECT_EQ(area.getDragTarget(), nullptr);
    EXPECT_EQ(area.jackHighlight(target), 1);
    f.mouse->release();
    EXPECT_EQ(area.jackHighlight(target), 0);
}

TEST(CableEditing, JackSearchMeasuresRackPixelsAtAnyZoom)
{
    RackFixture f(threeModules());
    for (float zoom : {0.5f, 1.5f})
    {
        f.area->setZoom(zoom);
        const auto& jack = f.input(2, "in");
        const auto c = f.centre(jack);
        // Above an input row there is no other jack.
        EXPECT_EQ(f.area->jackAt(c + juce::Point<float>(0.0f, -17.5f)), &jack) << zoom;
        EXPECT_EQ(f.area->jackAt(c + juce::Point<float>(0.0f, -18.5f)), nullptr) << zoom;
    }
}

TEST(CableEditing, CableNearTheViewsEdgeScrollsTheRackButNotFromOutsideIt)
{
    // A module far to the right makes the rack wider than its view.
    RackFixture f(editingtest::patchOf({{"vco", 0, 0}, {"vca", 2400, 0}}));
    auto& viewport = f.viewport();
    const auto from = f.centre(f.output(1, "saw"));

    f.mouse->press(from);
    for (int step = 0; step < 5; ++step)
        f.mouse->drag(f.area->getLocalPoint(&viewport, juce::Point<float>(viewport.getWidth() - 15.0f, 200.0f)));
    EXPECT_EQ(viewport.getViewPositionX(), 5 * 12) << "12 pixels a step";
    f.mouse->release();

    // Over the output panel the mouse is right of the view: that is no reason to scroll.
    viewport.setViewPosition(0, 0);
    f.mouse->press(from);
    for (int step = 0; step < 5; ++step)
        f.mouse->drag(f.centre(f.input(sg::outputModuleId, "l")) + juce::Point<float>(0.0f, -100.0f));
    EXPECT_EQ(viewport.getViewPositionX(), 0);
    f.mouse->release();
    EXPECT_TRUE(f.cables().empty());
}

TEST(CableEditing, ClearingAJackRemovesEveryCableOnItThenTheRingGoes)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 1});
    patch.cables.push_back({1, "saw", 3, "in", 2});
    patch.cables.push_back({1, "saw", sg::outputModuleId, "l", 3});
    patch.cables.push_back({1, "sqr", 3, "cv", 4});

    {
        RackFixture f(patch);
        auto& jack = f.output(1, "saw");
        f.mouse->doubleClick(f.centre(jack));
        EXPECT_EQ(describe(f.cables()), describe({{1, sqr, 3, 1, 4}}));
        EXPECT_EQ(f.area->jackCableColour(jack), velmo::cableColour(1)) << "the rack's copy waits for the sync";
        editingtest::runPendingMessages();
        EXPECT_EQ(f.area->jackCableColour(jack).getARGB(), 0x00000000u);
        EXPECT_EQ(f.area->jackCableColour(f.output(1, "sqr")), velmo::cableColour(4));
    }
    {
        // The double click's first click picks the cable up and puts it back; the cable still goes.
        RackFixture f(patch);
        f.mouse->doubleClick(f.centre(f.input(3, "in")));
        editingtest::runPendingMessages();
        EXPECT_EQ(f.cables().size(), 3u);
        EXPECT_EQ(f.area->jackCableColour(f.input(3, "in")).getARGB(), 0x00000000u);
    }
    {
        // A right click clears too and starts no drag.
        RackFixture f(patch);
        f.mouse->press(f.centre(f.input(3, "cv")), juce::ModifierKeys::rightButtonModifier);
        EXPECT_FALSE(f.area->isDraggingCable());
        f.mouse->drag(f.centre(f.input(2, "cutoff")));
        f.mouse->release();
        editingtest::runPendingMessages();
        EXPECT_EQ(f.cables().size(), 3u);
        EXPECT_TRUE(f.module(3)->inputs[1] == nullptr);
    }
}

TEST(CableEditing, APatchLoadDuringADragEndsItBeforeItsPanelsGo)
{
    // The load's change message may come after another synchronisation (here a deferred one from a
    // cleared jack); neither may leave the drag pointing into a destroyed panel.
    for (const bool changeMessageFirst : {false, true})
    {
        RackFixture f(threeModules());
        f.mouse->press(f.centre(f.output(1, "saw")));
        f.mouse->drag(f.centre(f.input(2, "in")));
        ASSERT_NE(f.area->getDragTarget(), nullptr);

        f.processor.loadPatch(editingtest::patchOf({{"vcf", 0, 0}, {"vca", 300, 0}}));
        if (changeMessageFirst)
            editingtest::runPendingMessages();
        else
            f.area->syncWithEngine();

        EXPECT_FALSE(f.area->isDraggingCable());
        EXPECT_EQ(f.area->getDragFrom(), nullptr);
        EXPECT_EQ(f.area->getDragTarget(), nullptr);
        uitest::paintComponent(*f.area); // the painter must not reach the old panels
        editingtest::runPendingMessages();
        EXPECT_TRUE(f.cables().empty());
        EXPECT_EQ(f.area->getPanels().size(), 2u);
        // JUCE sends no release to a jack that is gone.
        f.mouse = std::make_unique<uitest::Mouse>(*f.area);
    }
}

TEST(CableDrawing, DraggedCableHangsBetweenItsJackAndTheMouse)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "sqr", 3, "cv", 4});
    RackFixture f(patch);
    auto& area = *f.area;
    f.processor.patchEngine.nextColour = 2;

    const auto from = f.centre(f.output(1, "saw"));
    const juce::Point<float> mouse = from + juce::Point<float>(260.0f, 140.0f);
    f.mouse->press(from);
    f.mouse->drag(mouse);
    ASSERT_EQ(area.getDragTarget(), nullptr);

    const auto image = uitest::paintComponent(area);
    uitest::saveSnapshot(image, "editing_cable_drag");
    uitest::saveSnapshot(image.getClippedImage({0, 260, 720, 300}).rescaled(1440, 600), "editing_cable_drag_jacks");

    // Half-way along the curve the cable's body shows its colour, just below its highlight.
    const auto curve = rack::geometry::cableCurve(from, mouse, area.getZoom());
    const auto middle = (curve.start + curve.end) * 0.5f + juce::Point<float>(0.0f, curve.sag * 0.75f + 1.5f);
    const auto colour = velmo::cableColour(2);
    const auto centre = middle.roundToInt();
    int matching = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            matching += uitest::coloursClose(image.getPixelAt(centre.x + dx, centre.y + dy), colour, 48);
    EXPECT_GT(matching, 3);

    // Both plugs: darker discs at the jack and at the mouse.
    const auto plug = colour.darker(0.35f);
    EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(juce::roundToInt(mouse.x), juce::roundToInt(mouse.y)), plug, 30));
    EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(juce::roundToInt(from.x), juce::roundToInt(from.y)), plug, 30));
    f.mouse->release();
}

TEST(CableDrawing, CableWithoutItsJacksIsNotDrawn)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "sqr", 3, "cv", 4});
    RackFixture f(patch);
    const auto before = uitest::paintComponent(f.overlay());

    // The rack draws from its copy of the engine's list; a cable there whose jacks it cannot find is left out.
    auto& engineCables = f.processor.patchEngine.cables;
    for (const sg::Cable bogus :
         {sg::Cable{1, 99, 2, 0, 1}, sg::Cable{42, 0, 2, 1, 1}, sg::Cable{1, 0, sg::outputModuleId, 7, 1}})
    {
        engineCables.push_back(bogus);
        f.area->syncWithEngine();
        ASSERT_EQ(f.area->getCables().size(), 2u);
        const auto after = uitest::paintComponent(f.overlay());
        engineCables.pop_back();
        f.area->syncWithEngine();
        bool same = true;
        for (int y = 0; y < before.getHeight() && same; ++y)
            for (int x = 0; x < before.getWidth() && same; ++x)
                same = before.getPixelAt(x, y) == after.getPixelAt(x, y);
        EXPECT_TRUE(same) << describe({bogus});
    }
}

TEST(CableDrawing, OnlyCablesIntoTheOutputPanelCrossIt)
{
    // The VCA stands beyond the view's right edge, where the output panel covers the rack.
    auto patch = editingtest::patchOf({{"vco", 0, 0}, {"vca", 855, 0}});
    patch.cables.push_back({1, "saw", 2, "in", 0});
    RackFixture f(patch, 1000, 700);
    auto& area = *f.area;
    const auto panel = area.getOutputPanel().getBounds();
    ASSERT_TRUE(panel.contains(f.centre(f.input(2, "in")).toInt())) << "the VCA's input lies under the panel";

    const auto transparent = juce::Colours::transparentBlack;
    auto cables = uitest::paintComponent(f.overlay());
    EXPECT_EQ(uitest::countInk(cables, panel, transparent), 0) << "nothing seems plugged into the panel";
    const int viewRight = f.viewport().getRight() - rack::geometry::scrollBarThickness;
    EXPECT_GT(uitest::countInk(cables, {viewRight - 40, 0, 40, area.getHeight()}, transparent), 0)
        << "the cable runs out of the view at its edge";

    f.dragCable(f.output(1, "sqr"), f.input(sg::outputModuleId, "l"));
    ASSERT_EQ(f.cables().size(), 2u);
    cables = uitest::paintComponent(f.overlay());
    uitest::saveSnapshot(cables, "cable_into_output_panel");
    const auto plug = f.centre(f.input(sg::outputModuleId, "l")).toInt();
    EXPECT_GT(uitest::countInk(cables, panel.withRight(plug.x + 8), transparent), 100)
        << "a cable into L / MONO crosses the panel to its plug";
}

// Scrolled every way past the output panel's edge, in the racks of the editor's smallest and first windows at
// the zoom the editor picks for them: a module's cable into the output panel never crosses the panel's texts,
// knob or meters. From a module in view it runs across the scroll bar and the gap into the lane below them; from
// one hidden behind the panel it enters at the view's edge; it always reaches its plug.
TEST(CableDrawing, NoCableCrossesTheOutputPanelsFaceWhereverItsModuleIsScrolled)
{
    struct Case
    {
        const char* name;
        int row;
        const char* input;
    };
    const Case cases[] = {{"row 0 into L / MONO", 0, "l"}, {"row 1 into L / MONO", 1, "l"}, {"row 0 into R", 0, "r"}};
    const juce::Point<int> racks[] = {{1068, 454}, {1408, 654}};
    const auto transparent = juce::Colours::transparentBlack;
    for (const auto rackSize : racks)
        for (const auto& c : cases)
        {
            const std::string name = c.name + std::string(" in a rack of ") + rackSize.toString().toStdString();
            // The equalizer starts right of the view, behind the output panel.
            auto patch = editingtest::patchOf({{"vco", 0, 0}, {"eq", 1800, c.row}});
            patch.cables.push_back({2, "out", sg::outputModuleId, c.input, 3});
            RackFixture f(patch, rackSize.x, rackSize.y);
            auto& area = *f.area;
            auto& viewport = f.viewport();
            area.setZoom(rack::geometry::automaticZoom(viewport.getHeight()));

            const auto& output = area.getOutputPanel();
            const auto lane = output.cableLane().translated(output.getX(), output.getY());
            const auto face = output.getBounds().withBottom(lane.getY());
            const int viewRight = viewport.getRight() - rack::geometry::scrollBarThickness;
            const auto plug = f.centre(f.input(sg::outputModuleId, c.input)).toInt();
            const juce::Rectangle<int> atPlug(plug.x - 4, plug.y - 4, 9, 9);
            const auto& source = f.output(2, "out");

            int hidden = 0, shown = 0;
            const int farthest = viewport.getViewedComponent()->getWidth() - viewport.getViewWidth();
            for (int x = 0; x <= farthest; x += 30)
            {
                viewport.setViewPosition(x, 0);
                const auto image = uitest::paintComponent(f.overlay());
                const auto where = name + ", the view at x " + std::to_string(x);
                EXPECT_EQ(uitest::countInk(image, face, transparent), 0) << where << ": over the panel's face";
                EXPECT_GT(uitest::countInk(image, atPlug, transparent), 20) << where << ": at the plug";
                if (f.centre(source).x >= static_cast<float>(viewRight))
                {
                    ++hidden;
                    EXPECT_GT(uitest::countInk(image, {viewRight, lane.getY(), 4, lane.getHeight()}, transparent), 0)
                        << where << ": entering at the view's edge";
                    // Only its rounded end reaches back over the edge.
                    EXPECT_EQ(uitest::countInk(image, {0, 0, viewRight - 8, viewport.getHeight()}, transparent), 0)
                        << where << ": nothing in the view";
                }
                else
                {
                    ++shown;
                    EXPECT_GT(uitest::countInk(image, {0, 0, viewRight, viewport.getHeight()}, transparent), 0)
                        << where << ": in the view";
                }
                if (x == 0)
                {
                    // Lifted out of its input, the cable still hangs from the view's edge.
                    const auto jack = f.centre(f.input(sg::outputModuleId, c.input));
                    f.mouse->press(jack);
                    ASSERT_TRUE(area.isDraggingCable()) << where;
                    const auto lifted = uitest::paintComponent(f.overlay());
                    EXPECT_EQ(uitest::countInk(lifted, face, transparent), 0) << where << ": lifted";
                    f.mouse->release(jack);
                    ASSERT_EQ(f.cables().size(), 1u) << where;
                }
            }
            EXPECT_GT(hidden, 0) << name;
            EXPECT_GT(shown, 0) << name;
        }
}

TEST(CableDrawing, CableBetweenJacksInViewHangsAboveTheScrollBar)
{
    // A view so low that the cables' full sag would take them under the horizontal scroll bar, where
    // they vanish (and one comes back beyond it, at the output panel).
    struct Case
    {
        const char* name;
        sg::PatchData::CableData cable;
    };
    const Case cases[] = {
        {"oscillator to L / MONO", {1, "saw", sg::outputModuleId, "l", 0}},
        {"oscillator to the filter", {1, "saw", 2, "in", 0}},
    };
    for (const auto& c : cases)
    {
        auto patch = editingtest::patchOf({{"vco", 0, 0}, {"vcf", 600, 0}});
        patch.cables.push_back(c.cable);
        RackFixture f(patch, 1000, 440);
        auto& area = *f.area;
        ASSERT_EQ(area.getHeight(), 440);
        const int viewBottom = f.viewport().getBottom() - rack::geometry::scrollBarThickness;
        const auto a = f.centre(f.output(1, "saw"));
        const auto b = f.centre(c.cable.to == sg::outputModuleId ? f.input(sg::outputModuleId, "l") : f.input(2, "in"));
        ASSERT_LT(std::max(a.y, b.y), static_cast<float>(viewBottom)) << c.name << ": both jacks in view";
        const auto full = rack::geometry::cableCurve(a, b, area.getZoom());
        ASSERT_GT(curvetest::lowestY(full), static_cast<float>(viewBottom))
            << c.name << ": with its full sag the cable would dip under the scroll bar";

        const auto cables = uitest::paintComponent(f.overlay());
        uitest::saveSnapshot(cables,
                             juce::File::createLegalFileName(juce::String("cable above scroll bar, ") + c.name));
        int columnsWithout = 0;
        for (int x = juce::roundToInt(a.x) + 10; x < juce::roundToInt(b.x) - 10; ++x)
            columnsWithout += uitest::countInk(cables, {x, 0, 1, viewBottom}, juce::Colours::transparentBlack) == 0;
        EXPECT_EQ(columnsWithout, 0) << c.name << ": the cable shows along its whole length";
    }
}

// A host may restore a state on its own thread, which resets the engine's colour counter, while the user
// starts cables in the rack, each taking the counter's next colour. Run under ThreadSanitizer by make tsan.
TEST(ProcessorConcurrency, TheRackTakesCableColoursWhileAStateLoadsOnAnotherThread)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 0});
    patch.cables.push_back({1, "sqr", 3, "cv", 1});
    patch.cables.push_back({3, "out", sg::outputModuleId, "l", 2});
    RackFixture f(patch);
    juce::MemoryBlock state;
    f.processor.getStateInformation(state);

    const auto restore = [&f, &state] {
        f.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    };
    sgtest::RepeatingThread host([&restore](int) { restore(); });
    // Presses without a release: each starts a new cable and takes a colour, and no synchronisation with the
    // engine runs while the loads go on.
    const auto saw = f.centre(f.output(1, "saw"));
    for (int press = 0; press < 200 || host.roundsDone() < 3; ++press)
    {
        f.mouse->press(saw);
        EXPECT_GE(f.area->getDragColour(), 0);
        EXPECT_LT(f.area->getDragColour(), 7);
    }
    host.stop();

    // Whether the host's last load came before the last press or after it is down to timing; one more load
    // settles it. The loads' change messages end the drag and bring the rack in step; the next cable takes
    // the colour that follows the loaded patch's three cables.
    restore();
    editingtest::runPendingMessages();
    f.mouse = std::make_unique<uitest::Mouse>(*f.area);
    f.mouse->press(f.centre(f.output(1, "saw")));
    EXPECT_EQ(f.area->getDragColour(), 3);
    f.mouse->release(emptyRack);
    EXPECT_EQ(f.processor.patchEngine.nextColour.load(), 4);
    EXPECT_EQ(f.cables().size(), 3u);
}
