// Modules added, dragged, duplicated, reset, loosened and removed through a real rack, checked in the engine.

#include "editing_support.h"

#include "engine/registry.h"
#include "ui/Text.h"

#include <gtest/gtest.h>

#include <functional>

using editingtest::RackFixture;
using editingtest::runPendingMessages;

namespace
{

// An oscillator (1, 15 HP), a filter (2, 12 HP) and a VCA (3, 7 HP) in row 0.
sg::PatchData threeModules()
{
    // Each entry gives kind, x in pixels and row. At 15 pixels per HP the panels are 225, 180 and
    // 105 pixels wide, so there are gaps between them that the push tests rely on.
    return editingtest::patchOf({{"vco", 0, 0}, {"vcf", 300, 0}, {"vca", 600, 0}});
}

// Entries read "kind#id" in the engine's own order, so one comparison checks which modules exist,
// their ids and their order, including the output module with id 0.
std::vector<std::string> kindsOf(const sg::Engine& engine)
{
    std::vector<std::string> kinds;
    for (const auto& m : engine.modules)
        kinds.push_back(m->moduleSpec->id + "#" + std::to_string(m->id));
    return kinds;
}

// Linear search over the kind's parameter specs. An id the kind lacks throws rather than returning
// a bad index, so a misspelt id fails the test at once instead of touching another parameter.
int paramIndex(const sg::Module& m, const std::string& id)
{
    const auto& params = m.moduleSpec->paramSpecs;
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == id)
            return static_cast<int>(i);
    throw std::invalid_argument(id);
}

// Both helpers look parameters up by id, so a test stays valid when a kind's parameter order
// changes.
void setParam(sg::Module& m, const std::string& id, float value)
{
    m.setParam(paramIndex(m, id), value);
}
float param(const sg::Module& m, const std::string& id)
{
    return m.param(paramIndex(m, id));
}

} // namespace

// The x snaps to the nearest multiple of 15: 100 gives 105, 10 gives 15, and -30 ends at 0. The y
// picks the row, and y 2000 lands in row 5.
TEST(ModulePlacement, AddedModuleGoesToTheClickedGridPlaceAndRow)
{
    struct Case
    {
        juce::Point<int> at;
        juce::Point<int> expected;
    };
    for (const auto& c : {Case{{100, 400}, {105, 1}}, Case{{10, 5}, {15, 0}}, Case{{-30, 2000}, {0, 5}}})
    {
        // A fresh rack for each case, so every added module gets id 1.
        RackFixture f;
        f.area->addModule("vcf", c.at);
        ASSERT_EQ(f.area->getPanels().size(), 1u) << c.at.toString();
        EXPECT_EQ(f.position(1), c.expected) << c.at.toString();
        // The single panel must show the very engine module that was created, not a copy.
        EXPECT_EQ(&f.area->getPanels()[0]->getModule(), f.module(1));
    }
}

TEST(ModulePlacement, ModuleAddedOnAnotherOnesPlaceTakesItAndPushesItRight)
{
    // The x 302 snaps to 300, which is the filter's place. The new VCA (id 4, 105 pixels wide)
    // takes it, so the filter moves to 300 + 105 = 405. The filter then ends at 585, short of the
    // VCA at 600.
    RackFixture f(threeModules());
    f.area->addModule("vca", juce::Point<int>(302, 10));
    EXPECT_EQ(f.position(4), juce::Point<int>(300, 0));
    EXPECT_EQ(f.position(2), juce::Point<int>(405, 0)) << "the filter moved right behind it";
    EXPECT_EQ(f.position(3), juce::Point<int>(600, 0)) << "with room left, the VCA stays";
}

TEST(ModulePlacement, UnknownKindsAndTheOutputAreNotAdded)
{
    RackFixture f(threeModules());
    // Each rejected kind is tried both with a point and without one.
    for (const char* kind : {sg::outputKind, "nosuch", ""})
    {
        f.area->addModule(kind, juce::Point<int>(900, 10));
        f.area->addModule(kind, std::nullopt);
    }
    EXPECT_EQ(f.processor.patchEngine.modules.size(), 4u);
    EXPECT_EQ(f.area->getPanels().size(), 3u);
    // The id counter still reads 4 (output 0 plus modules 1 to 3), so a rejected kind spends no
    // id.
    EXPECT_EQ(f.processor.patchEngine.nextId, 4) << "no id was spent";
}

TEST(ModulePlacement, ModuleWithoutAPointTakesTheFirstFreeSpotInView)
{
    // A view one row high: the search looks at that row alone.
    RackFixture f({}, 1700, 500);
    // With nothing in the rack the first free spot is at x 15, not 0. The filter then follows at
    // 15 + 225 = 240.
    f.area->addModule("vco", std::nullopt);
    EXPECT_EQ(f.position(1), juce::Point<int>(15, 0));
    f.area->addModule("vcf", std::nullopt);
    EXPECT_EQ(f.position(2), juce::Point<int>(240, 0)) << "right after the first";

    // Scrolled down (as far as the content goes) the second row shows most; the search starts there.
    f.viewport().setViewPosition(0, rack::geometry::rowPitch);
    // The view cannot scroll a full row pitch, so this asks only that it moved far enough for row
    // 1 to be the one most shown.
    ASSERT_GT(f.viewport().getViewPositionY(), 200);
    f.area->addModule("vca", std::nullopt);
    EXPECT_EQ(f.position(3), juce::Point<int>(15, 1));
}

TEST(ModulePlacement, NewModuleOutOfViewScrollsItIntoView)
{
    RackFixture f({}, 800, 600);
    const auto view = f.viewport().getViewArea();
    ASSERT_LT(view.getWidth(), 700);

    // The module lands outside the narrow view. The view scrolls so the panel sits 40 pixels from
    // its left edge (1500 - 40 = 1460) and 20 pixels above its row's top.
    f.area->addModule("vco", juce::Point<int>(1500, 800));
    ASSERT_EQ(f.position(1), juce::Point<int>(1500, 2));
    EXPECT_EQ(f.viewport().getViewPosition(), juce::Point<int>(1460, rack::geometry::rowY(2) - 20));

    // Inside the view nothing scrolls.
    f.area->addModule("vca", juce::Point<int>(1800, 800));
    // The view position is exactly the same as after the first add.
    EXPECT_EQ(f.viewport().getViewPosition(), juce::Point<int>(1460, rack::geometry::rowY(2) - 20));

    // Near the origin the view stops at the content's edge.
    f.area->addModule("vca", juce::Point<int>(20, 10));
    // Showing x 20 would need the view's left edge at -20, so it stops at 0. The top also stops at
    // 0.
    EXPECT_EQ(f.viewport().getViewPosition(), juce::Point<int>(0, 0));
}

TEST(ModulePlacement, AddMenuOffersEveryKindButTheOutputByCategory)
{
    RackFixture f;
    // The point passed here is where the module from any menu item is placed, as checked at the
    // end.
    auto menu = f.area->makeAddMenu({100, 400});

    const char* sections[] = {"Klangquellen", "Filter", "Modulation", "Steuerung", "Effekte", "Werkzeuge"};
    std::vector<std::string> offered;
    int section = 0;
    juce::PopupMenu::Item* ladder = nullptr;
    // Top-level entries are one section header and then one submenu per category, in the order of
    // the category's numeric value.
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
    {
        auto& item = top.getItem();
        if (item.isSectionHeader)
        {
            // The header text is compared as UTF-8.
            EXPECT_EQ(item.text, juce::String::fromUTF8("Modul hinzuf\xc3\xbcgen"));
            continue;
        }
        ASSERT_NE(item.subMenu, nullptr);
        ASSERT_LT(section, 6);
        EXPECT_EQ(item.text, sections[section]);
        std::vector<std::string> expected;
        // For each section, the expected names are the registry's kinds whose category value
        // equals the section index, in registry order.
        for (const auto& spec : sg::registry())
            if (static_cast<int>(spec.category) == section)
                expected.push_back(spec.name);
        std::vector<std::string> names;
        for (juce::PopupMenu::MenuItemIterator kinds(*item.subMenu); kinds.next();)
        {
            auto& kind = kinds.getItem();
            names.push_back(kind.text.toStdString());
            // Item id -1 with a working action means the choice runs through the item's callback
            // and not through a returned id.
            EXPECT_EQ(kind.itemID, -1);
            EXPECT_TRUE(kind.isEnabled);
            if (kind.text == "Leiterfilter")
                ladder = &kind;
        }
        EXPECT_EQ(names, expected) << sections[section];
        offered.insert(offered.end(), names.begin(), names.end());
        ++section;
    }
    EXPECT_EQ(section, 6);
    // Exactly one registered kind, the output, is missing from all six sections.
    EXPECT_EQ(offered.size() + 1, sg::registry().size()) << "all kinds but the output";

    ASSERT_NE(ladder, nullptr);
    // Calling the stored action stands in for the user picking the item. The module should appear
    // at (100, 400) snapped, which is (105, 1).
    ladder->action();
    ASSERT_NE(f.module(1), nullptr);
    EXPECT_EQ(f.module(1)->moduleSpec->id, "ladder");
    EXPECT_EQ(f.position(1), juce::Point<int>(105, 1)) << "placed at the point the menu was opened for";

    juce::PopupMenu system;
    // Filling the system category yields an empty menu, so no other path offers that category's
    // kinds.
    f.area->fillAddMenu(system, sg::Category::system, [](const std::string&) {});
    EXPECT_EQ(system.getNumItems(), 0);
}

TEST(ModulePlacement, DraggedPanelSnapsIntoItsRowAndPushesOthers)
{
    struct Case
    {
        const char* name;
        int id;
        juce::Point<float> by;
        std::vector<juce::Point<int>> expected; // modules 1, 2, 3
    };
    // Snapping by example: 300 + 7 = 307 rounds to 300, while 300 + 8 = 308 rounds to 315. A
    // filter dropped at 0 takes the oscillator's place and pushes it to 180. An oscillator dropped
    // at 420, over the filter, goes after it at 480 and pushes the VCA to 480 + 225 = 705. A VCA
    // dropped above and left clamps to (0, 0), pushing the oscillator to 105 and the filter to
    // 330.
    const Case cases[] = {
        {"onto the grid place of another", 2, {-300, 0}, {{180, 0}, {0, 0}, {600, 0}}},
        {"7 pixels snap back", 2, {7, 0}, {{0, 0}, {300, 0}, {600, 0}}},
        {"8 pixels snap on", 2, {8, 0}, {{0, 0}, {315, 0}, {600, 0}}},
        {"into the next panel", 1, {420, 0}, {{480, 0}, {300, 0}, {705, 0}}},
        {"down into the next row", 3, {-600, 380}, {{0, 0}, {300, 0}, {0, 1}}},
        {"above and left of the rack", 3, {-900, -700}, {{105, 0}, {330, 0}, {0, 0}}},
    };
    for (const auto& c : cases)
    {
        RackFixture f(threeModules());
        f.dragPanel(f.panel(c.id), c.by);
        EXPECT_EQ(f.position(1), c.expected[0]) << c.name;
        EXPECT_EQ(f.position(2), c.expected[1]) << c.name;
        EXPECT_EQ(f.position(3), c.expected[2]) << c.name;
        // After the drop every panel, moved or pushed, sits at its module's x and at the top of
        // its module's row.
        for (int id : {1, 2, 3})
            EXPECT_EQ(f.panel(id).getBoundsInParent().getPosition(),
                      juce::Point<int>(f.position(id).x, rack::geometry::rowY(f.position(id).y)))
                << c.name << ": panel " << id << " sits at its module's place";
    }
}

TEST(ModulePlacement, PanelFollowsTheMouseButTheModuleMovesOnlyOnRelease)
{
    RackFixture f(threeModules());
    auto& panel = f.panel(2);
    // The grab point is converted from the panel's coordinates to the rack area's, where the mouse
    // works.
    const auto grab = f.area->getLocalPoint(&panel, juce::Point<float>(12.0f, 26.0f));
    f.mouse->press(grab);
    f.mouse->drag(grab + juce::Point<float>(53.0f, 21.0f));
    // While the button is held the panel moves by exactly the mouse offset (300 + 53 = 353), with
    // no snapping.
    EXPECT_EQ(panel.getBoundsInParent().getPosition(), juce::Point<int>(353, 29));
    // The engine keeps the old place until release.
    EXPECT_EQ(f.position(2), juce::Point<int>(300, 0));
    f.mouse->release();
    // On release x 353 snaps to 360 (353 / 15 is about 23.5, which rounds to 24).
    EXPECT_EQ(f.position(2), juce::Point<int>(360, 0));
}

TEST(ModulePlacement, PanelGrabbedLevelWithItsCrossFollowsALongDragLeft)
{
    // JUCE hands the press position over in the panel's present place; as the panel moves left, the point
    // where a title was grabbed drifts right and passes over the close cross. That must not stall the drag.
    RackFixture f(editingtest::patchOf({{"vca", 600, 0}}));
    auto& panel = f.panel(1);
    const auto grab = f.area->getLocalPoint(&panel, juce::Point<float>(12.0f, 14.0f));
    f.mouse->press(grab);
    // Thirty steps of 10 pixels move the panel 300 pixels left, from 600 to 300, with the grab
    // point level with the close cross the whole time.
    for (int step = 1; step <= 30; ++step)
        f.mouse->drag(grab + juce::Point<float>(-10.0f * static_cast<float>(step), 0.0f));
    f.mouse->release();
    EXPECT_EQ(f.position(1), juce::Point<int>(300, 0));
    EXPECT_NE(f.module(1), nullptr) << "the cross was never clicked";
}

TEST(ModulePlacement, PanelDraggedToTheViewsEdgeScrollsTheRack)
{
    // A module in row 2 makes the rack taller than its view.
    RackFixture f(editingtest::patchOf({{"vco", 0, 0}, {"vca", 300, 2}}));
    auto& viewport = f.viewport();
    auto& panel = f.panel(1);
    const auto grab = f.area->getLocalPoint(&panel, juce::Point<float>(12.0f, 26.0f));
    // The point 5 pixels above the view's bottom edge, expressed in the rack area's coordinates.
    const auto nearBottom = f.area->getLocalPoint(&viewport, juce::Point<float>(200.0f, viewport.getHeight() - 5.0f));

    f.mouse->press(grab);
    for (int step = 1; step <= 6; ++step)
        f.mouse->drag(grab + (nearBottom - grab) * std::min(1.0f, static_cast<float>(step) / 3.0f));
    const int scrolled = viewport.getViewPositionY();
    EXPECT_GE(scrolled, 3 * 12) << "every drag step near the edge scrolls";
    f.mouse->release();
    // The drop point is read in the scrolled content, so the module leaves row 0.
    EXPECT_GE(f.position(1).y, 1) << "dropped where the scrolled view showed it";
}

TEST(ModuleMenu, OffersItsFourActionsUnderTheKindsName)
{
    RackFixture f(threeModules());
    const auto menu = f.area->makeModuleMenu(f.panel(2));
    std::vector<std::pair<int, juce::String>> items;
    juce::String header;
    // Section headers and separators are set apart, so the check sees only actionable items in
    // menu order.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            header = item.text;
        else if (!item.isSeparator)
            items.emplace_back(item.itemID, item.text);
    }
    EXPECT_EQ(header, "Filter");
    // The ids 1 to 4 are what a chosen menu result maps to, so their order and numbers matter.
    const std::vector<std::pair<int, juce::String>> expected = {{1, "Duplizieren"},
                                                                {2, "Standardwerte"},
                                                                {3, juce::String::fromUTF8("Alle Kabel l\xc3\xb6sen")},
                                                                {4, "Entfernen"}};
    EXPECT_EQ(items, expected);
}

TEST(ModuleMenu, DuplicateCopiesLegalValuesNotCablesRightBehindTheSource)
{
    auto patch = threeModules();
    // Cable fields read source module, output, target module, input, and a final index. One cable
    // ends at the source and one starts from it.
    patch.cables.push_back({1, "saw", 2, "in", 0});
    patch.cables.push_back({3, "out", 1, "fm", 1});
    RackFixture f(patch);
    auto& vco = *f.module(1);
    setParam(vco, "oct", 2.5f);   // stepped: rounds half away from zero
    setParam(vco, "tune", -2.5f); // stepped
    setParam(vco, "pw", 0.2f);
    setParam(vco, "fine", 500.0f); // beyond its range

    // Duplicate copies values through the parameters' legal forms. Stepped values round half away
    // from zero (2.5 to 3, -2.5 to -3), and the out-of-range fine value clamps to 100.
    f.chooseFromModuleMenu(1, "Duplizieren");

    auto* copy = f.module(4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->moduleSpec->id, "vco");
    EXPECT_EQ(param(*copy, "oct"), 3.0f);
    EXPECT_EQ(param(*copy, "tune"), -3.0f);
    EXPECT_EQ(param(*copy, "pw"), 0.2f);
    EXPECT_EQ(param(*copy, "fine"), 100.0f);
    EXPECT_EQ(param(vco, "oct"), 2.5f) << "the source keeps its values";
    // Neither cable was copied, and neither was removed.
    EXPECT_EQ(f.cables().size(), 2u);

    // The copy lands right after the oscillator at 225. That pushes the filter to 225 + 225 = 450
    // and the VCA to 450 + 180 = 630.
    EXPECT_EQ(f.position(4), juce::Point<int>(225, 0));
    EXPECT_EQ(f.position(2), juce::Point<int>(450, 0)) << "pushed right behind the copy";
    EXPECT_EQ(f.position(3), juce::Point<int>(630, 0));
    EXPECT_EQ(f.area->getPanels().size(), 4u);
}

TEST(ModuleMenu, DuplicateGoesRightAfterItsSourceAheadOfTheNeighbourThere)
{
    // Built as a person builds it: an oscillator where the rack was clicked, then a filter from a category
    // button, which takes the first free spot, right beside the oscillator.
    RackFixture f;
    // A click at (100, 200) snaps to (105, 0). Without a point, the filter takes the first free
    // spot, 105 + 225 = 330.
    f.area->addModule("vco", juce::Point<int>(100, 200));
    f.area->addModule("vcf", std::nullopt);
    ASSERT_EQ(f.position(1), juce::Point<int>(105, 0));
    ASSERT_EQ(f.position(2), juce::Point<int>(330, 0));

    // The copy takes the filter's x 330, and the filter moves behind it to 330 + 225 = 555.
    f.chooseFromModuleMenu(1, "Duplizieren");
    ASSERT_NE(f.module(3), nullptr);
    EXPECT_EQ(f.position(3), juce::Point<int>(330, 0)) << "the copy right after its source";
    EXPECT_EQ(f.position(2), juce::Point<int>(555, 0)) << "the filter moved right behind the copy";
    EXPECT_EQ(f.panel(3).getBoundsInParent().getX(), 330) << "its panel stands where the copy is";
}

TEST(ModuleMenu, DefaultValuesResetEveryParameterButNotTheHostMacros)
{
    RackFixture f(editingtest::patchOf({{"macro", 0, 0}, {"seq", 300, 0}}));
    auto& macro = *f.module(1);
    auto& seq = *f.module(2);
    setParam(macro, "m1", 0.9f);
    setParam(macro, "m8", 0.1f);
    setParam(seq, "length", 3.0f);
    setParam(seq, "step4", 7.0f);
    // A host-facing parameter of the processor. Its value must outlive a reset of the module's own
    // macros.
    auto* hostMacro = f.processor.parameters.getParameter("makro1");
    ASSERT_NE(hostMacro, nullptr);
    hostMacro->setValueNotifyingHost(0.2f);

    f.chooseFromModuleMenu(1, "Standardwerte");
    f.chooseFromModuleMenu(2, "Standardwerte");

    // Each parameter returns to its default: 0.5 for the macros, 8 for length and 0 for a step.
    EXPECT_EQ(param(macro, "m1"), 0.5f);
    EXPECT_EQ(param(macro, "m8"), 0.5f);
    EXPECT_EQ(param(seq, "length"), 8.0f);
    EXPECT_EQ(param(seq, "step4"), 0.0f);
    EXPECT_FLOAT_EQ(hostMacro->getValue(), 0.2f);
}

TEST(ModuleMenu, LoosenAllCablesTakesOnlyThisModulesCables)
{
    auto patch = threeModules();
    // Module 2 has an incoming cable, an outgoing one and one from itself to itself. Only the
    // cable from 1 to 3 does not touch it.
    patch.cables.push_back({1, "saw", 2, "in", 0});
    patch.cables.push_back({2, "lp", 3, "in", 1});
    patch.cables.push_back({1, "sqr", 3, "cv", 2});
    patch.cables.push_back({2, "hp", 2, "reso", 3});
    RackFixture f(patch);

    // Loosening removes the three cables touching module 2, the self cable included, from the
    // engine and from the drawn cables.
    f.chooseFromModuleMenu(2, velmo::text("Alle Kabel lösen"));

    const auto cables = f.cables();
    ASSERT_EQ(cables.size(), 1u);
    EXPECT_EQ(cables[0].from, 1);
    EXPECT_EQ(cables[0].to, 3);
    EXPECT_EQ(f.area->getCables().size(), 1u);
    const auto& inputs = f.module(2)->inputs;
    // Every input of module 2 and the input of module 3 that the filter fed are cleared in the
    // engine.
    EXPECT_TRUE(std::all_of(inputs.begin(), inputs.end(), [](const sg::Signal* in) { return in == nullptr; }));
    EXPECT_EQ(f.module(3)->inputs[0], nullptr);
}

TEST(ModuleMenu, DismissedMenuChangesNothing)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 0});
    RackFixture f(patch);
    {
        // Shown, then closed without a choice: no item's action runs.
        const auto menu = f.area->makeModuleMenu(f.panel(2));
    }
    runPendingMessages();
    EXPECT_EQ(kindsOf(f.processor.patchEngine), (std::vector<std::string>{"output#0", "vco#1", "vcf#2", "vca#3"}));
    EXPECT_EQ(f.cables().size(), 1u);
}

TEST(ModuleRemoval, CloseCrossAndMenuRemoveTheModuleLaterWithItsCables)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 0});
    patch.cables.push_back({2, "lp", 3, "in", 1});
    patch.cables.push_back({1, "sqr", 3, "cv", 2});

    for (const bool byMenu : {false, true})
    {
        RackFixture f(patch);
        // A SafePointer turns null when the panel is deleted, which shows when the removal really
        // happened.
        juce::Component::SafePointer<rack::ModuleComponent> panel(&f.panel(2));
        if (byMenu)
        {
            f.chooseFromModuleMenu(2, "Entfernen");
        }
        else
        {
            const auto cross = f.area->getLocalPoint(panel.getComponent(), panel->getCloseBox().toFloat().getCentre());
            f.mouse->click(cross);
        }
        // Right after the request, the module and its panel still exist. Removal is posted and
        // runs only when messages are handled.
        EXPECT_NE(f.module(2), nullptr) << "not inside the request";
        EXPECT_NE(panel, nullptr);

        runPendingMessages();
        EXPECT_EQ(f.module(2), nullptr);
        EXPECT_EQ(panel, nullptr);
        EXPECT_EQ(f.area->getPanels().size(), 2u);
        // Of the three cables only the one from 1 to 3 avoids module 2, so it alone remains in the
        // engine and on screen.
        ASSERT_EQ(f.cables().size(), 1u);
        EXPECT_EQ(f.area->getCables().size(), 1u);
        EXPECT_EQ(f.module(3)->inputs[0], nullptr) << "the input it fed is free";
        EXPECT_NE(f.module(3)->inputs[1], nullptr);
    }
}

TEST(ModuleRemoval, RemovingTheModuleACableHangsFromEndsTheDrag)
{
    RackFixture f(threeModules());
    // Starts a cable drag from the filter's output and hovers it over the VCA's input.
    f.mouse->press(f.centre(f.output(2, "lp")));
    f.mouse->drag(f.centre(f.input(3, "in")));
    ASSERT_TRUE(f.area->isDraggingCable());

    // The cable's source module is removed while the drag is still open.
    f.area->moduleRemoveRequested(f.panel(2));
    runPendingMessages();

    EXPECT_FALSE(f.area->isDraggingCable());
    EXPECT_EQ(f.area->getDragFrom(), nullptr);
    EXPECT_EQ(f.area->getDragTarget(), nullptr);
    // Painting after the removal must not touch the deleted jack or the cleared drag state.
    uitest::paintComponent(*f.area);
    // A new mouse object replaces the one whose press target was deleted. This way no release is
    // sent to the gone component.
    f.mouse = std::make_unique<uitest::Mouse>(*f.area); // the pressed jack is gone: no release reaches it
    EXPECT_TRUE(f.cables().empty());

    // Removing a module the drag only points at ends it too.
    f.mouse->press(f.centre(f.output(1, "saw")));
    // This time the removed module is only the drag's target, not its source.
    f.mouse->drag(f.centre(f.input(3, "cv")));
    ASSERT_NE(f.area->getDragTarget(), nullptr);
    f.area->moduleRemoveRequested(f.panel(3));
    runPendingMessages();
    EXPECT_EQ(f.area->getDragTarget(), nullptr);
    EXPECT_FALSE(f.area->isDraggingCable());
    // A release after the removal connects nothing.
    f.mouse->release();
    EXPECT_TRUE(f.cables().empty());
}

// Answers that arrive late: after the rack closed, or after a patch load gave another module the same id.
TEST(LateAnswers, AfterTheRackClosedNothingHappens)
{
    auto patch = threeModules();
    patch.cables.push_back({1, "saw", 2, "in", 0});
    RackFixture f(patch);
    f.area->moduleRemoveRequested(f.panel(2));
    // Both the removal request and the double click leave messages queued that run after the rack
    // is gone.
    f.mouse->doubleClick(f.centre(f.input(2, "in"))); // posts a deferred synchronisation
    f.mouse.reset();
    f.ownRack.reset();
    f.editor.reset();
    // The whole UI is torn down before the queued messages run. Any message acting on it would
    // reach a destroyed rack.
    f.area = nullptr;

    runPendingMessages();
    // With no rack left, the queued removal does nothing, and module 2 stays in the engine.
    EXPECT_NE(f.module(2), nullptr);
}

TEST(LateAnswers, AfterAPatchLoadTheNewModuleWithTheSameIdIsLeftAlone)
{
    // The new patch's module 2 is a VCA with a cable; the old module 2 was a filter.
    auto next = editingtest::patchOf({{"vco", 0, 0}, {"vca", 300, 0}});
    next.cables.push_back({1, "saw", 2, "in", 3});

    for (const auto& result : {juce::String("Duplizieren"), juce::String("Standardwerte"),
                               velmo::text("Alle Kabel lösen"), juce::String("Entfernen")})
    {
        RackFixture f(threeModules());
        // The menu is built for the old module 2, the filter. The load then gives id 2 to a VCA.
        const auto menu = f.area->makeModuleMenu(f.panel(2));
        f.processor.loadPatch(next);
        auto& vca = *f.module(2);
        setParam(vca, "level", 0.25f);

        // The choice is made after the load but before its change message is processed. Each of
        // the four actions must then leave the VCA, its cable and its set level untouched.
        ASSERT_TRUE(uitest::choose(menu, result)); // before the load's change message arrives
        runPendingMessages();

        EXPECT_EQ(kindsOf(f.processor.patchEngine), (std::vector<std::string>{"output#0", "vco#1", "vca#2"})) << result;
        EXPECT_EQ(f.cables().size(), 1u) << result;
        EXPECT_EQ(param(vca, "level"), 0.25f) << result;
        EXPECT_EQ(f.area->getPanels().size(), 2u) << result;
    }

    // The same for a removal asked for before the load and run after it.
    RackFixture f(threeModules());
    // A removal requested for the old module 2 stays queued across the load. When it runs it must
    // remove nothing and retire nothing.
    f.area->moduleRemoveRequested(f.panel(2));
    f.processor.loadPatch(next);
    runPendingMessages();
    EXPECT_EQ(kindsOf(f.processor.patchEngine), (std::vector<std::string>{"output#0", "vco#1", "vca#2"}));
    EXPECT_TRUE(f.processor.retiredModules.empty());
}
