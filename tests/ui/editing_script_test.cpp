// A person builds factory patch 1 on an empty rack with the mouse alone: each module from the add menu
// that a double click on empty rack opens, each cable dragged from jack to jack.

#include "editing_support.h"

#include "engine/registry.h"
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <sstream>

using editingtest::RackFixture;

namespace
{

// Modules as (id, kind, x, row) and cables as the engine holds them.
std::string describe(const sg::PatchData& patch)
{
    std::ostringstream text;
    for (const auto& m : patch.modules)
        text << "module " << m.id << ' ' << m.type << " at " << m.x << ',' << m.row << '\n';
    for (const auto& c : patch.cables)
        text << "cable " << c.from << '.' << c.fromPort << " > " << c.to << '.' << c.toPort << " colour " << c.colour
             << '\n';
    return text.str();
}

} // namespace

TEST(EditingScript, FactoryPatchOneBuiltWithTheMouse)
{
    const auto factory = sg::makeTemplate(1);
    RackFixture f(sg::makeTemplate(0));
    auto& area = *f.area;

    // The menu itself needs a window; the test takes the one the double click asks for and picks from it.
    std::optional<juce::PopupMenu> openMenu;
    auto& content = *uitest::findComponent<rack::RackContent>(area);
    content.onAddMenu = [&area, &openMenu](juce::Point<int> contentPoint, juce::Point<int>) {
        openMenu = area.makeAddMenu(contentPoint);
    };

    for (const auto& m : factory.modules)
    {
        // Just right of the modules already in the row, in the middle of the row's band.
        const juce::Point<float> contentPoint(static_cast<float>(m.x + 5),
                                              static_cast<float>(rack::geometry::rowY(m.row) + 190));
        const auto at = area.getLocalPoint(&content, contentPoint * area.getZoom());
        openMenu.reset();
        f.mouse->doubleClick(at);
        ASSERT_TRUE(openMenu.has_value()) << "double click on empty rack for " << m.type;
        ASSERT_TRUE(uitest::choose(*openMenu, juce::String::fromUTF8(sg::findSpec(m.type)->name.c_str()))) << m.type;
    }

    for (const auto& c : factory.cables)
        f.dragCable(f.output(c.from, c.fromPort), f.input(c.to, c.toPort));

    // The factory patch as a rack shows it: rows packed around the mixer's width for its cables.
    RackFixture shown(factory);
    EXPECT_EQ(describe(f.processor.patchEngine.getPatch()), describe(shown.processor.patchEngine.getPatch()));

    // And as the factory made it, apart from the packing.
    const auto built = f.processor.patchEngine.getPatch();
    ASSERT_EQ(built.modules.size(), factory.modules.size() + 1);
    for (size_t i = 0; i < factory.modules.size(); ++i)
    {
        EXPECT_EQ(built.modules[i + 1].id, factory.modules[i].id);
        EXPECT_EQ(built.modules[i + 1].type, factory.modules[i].type);
        EXPECT_EQ(built.modules[i + 1].row, factory.modules[i].row);
    }
    ASSERT_EQ(built.cables.size(), factory.cables.size());
    for (size_t i = 0; i < factory.cables.size(); ++i)
    {
        const auto& a = built.cables[i];
        const auto& b = factory.cables[i];
        EXPECT_TRUE(a.from == b.from && a.fromPort == b.fromPort && a.to == b.to && a.toPort == b.toPort &&
                    a.colour == b.colour)
            << i;
    }

    uitest::saveSnapshot(uitest::paintComponent(area), "editing_factory_patch_1");
}
