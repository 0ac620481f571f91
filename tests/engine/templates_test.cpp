/*
 * Checks the factory patches from makeTemplate against tables kept here: menu names, then module
 * ids, kinds, rows and positions, then cables with their ports and colours, all in order.
 * Positions and loaded counts depend on which kinds the registry holds. Checks that need every
 * kind therefore run only when findSpec finds all of them, and the loading test counts only
 * modules and cables whose ends exist. Indices outside 1 to 5 give an empty rack.
 */
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

// One expected module: its id, its kind id, its rack row and its horizontal position.
struct ModuleRow
{
    int id;
    const char* kind;
    int row;
    int x;
};

struct CableRow
{
    int from;
    const char* fromPort;
    int to;
    const char* toPort;
    // The colours in the tables run 0 to 6 and then start over at 0.
    int colour;
};

struct Expected
{
    // The index into templateNames, which is also the argument to makeTemplate.
    int index;
    const char* name;
    std::vector<ModuleRow> modules;
    std::vector<CableRow> cables;
};

const std::vector<Expected>& factoryPatches()
{
    static const std::vector<Expected> patches = {
        {1,
         "Grundpatch: Subtraktiv",
         {{1, "vco", 0, 0},
          {2, "vco", 0, 225},
          {3, "xfade", 0, 450},
          {4, "vcf", 0, 570},
          {5, "adsr", 0, 750},
          {6, "adsr", 0, 930},
          {7, "vca", 0, 1110},
          {8, "mixer", 1, 0},
          {9, "delay", 1, 180},
          {10, "reverb", 1, 360}},
         {{1, "saw", 3, "a", 0},
          {2, "saw", 3, "b", 1},
          {3, "out", 4, "in", 2},
          {5, "env", 4, "cutoff", 3},
          {4, "lp", 7, "in", 4},
          {6, "env", 7, "cv", 5},
          {7, "out", 8, "in1", 6},
          {8, "l", 9, "l", 0},
          {8, "r", 9, "r", 1},
          {9, "l", 10, "l", 2},
          {9, "r", 10, "r", 3},
          {10, "l", sg::outputModuleId, "l", 4},
          {10, "r", sg::outputModuleId, "r", 5}}},
        {2,
         "Sequenzer-Groove",
         {{1, "seq", 0, 0},
          {2, "quant", 0, 450},
          {3, "vco", 1, 0},
          {4, "ladder", 1, 225},
          {5, "adsr", 1, 405},
          {6, "adsr", 1, 585},
          {7, "vca", 1, 765},
          {8, "delay", 0, 570},
          {9, "reverb", 0, 750}},
         {{1, "voct", 2, "in", 0},
          {2, "out", 3, "voct", 1},
          {3, "saw", 4, "in", 2},
          {1, "gate", 5, "gate", 3},
          {1, "gate", 6, "gate", 4},
          {5, "env", 4, "cutoff", 5},
          {4, "lp24", 7, "in", 6},
          {6, "env", 7, "cv", 0},
          {7, "out", 8, "l", 1},
          {8, "l", 9, "l", 2},
          {8, "r", 9, "r", 3},
          {9, "l", sg::outputModuleId, "l", 4},
          {9, "r", sg::outputModuleId, "r", 5}}},
        {3,
         "Gezupfte Harfe",
         {{1, "string", 0, 0}, {2, "eq", 0, 135}, {3, "chorus", 0, 270}, {4, "reverb", 0, 405}, {5, "scope", 1, 0}},
         {{1, "out", 2, "in", 0},
          {2, "out", 3, "l", 1},
          {3, "l", 4, "l", 2},
          {3, "r", 4, "r", 3},
          {1, "out", 5, "a", 4},
          {4, "l", sg::outputModuleId, "l", 5},
          {4, "r", sg::outputModuleId, "r", 6}}},
        {4,
         "Arpeggio",
         {{1, "arp", 0, 0},
          {2, "vco", 0, 180},
          {3, "vcf", 0, 405},
          {4, "lfo", 0, 585},
          {5, "adsr", 1, 0},
          {6, "vca", 1, 180},
          {7, "delay", 1, 285},
          {8, "reverb", 1, 465}},
         {{1, "voct", 2, "voct", 0},
          {2, "out", 3, "in", 1},
          {4, "tri", 3, "cutoff", 2},
          {3, "lp", 6, "in", 3},
          {1, "gate", 5, "gate", 4},
          {5, "env", 6, "cv", 5},
          {6, "out", 7, "l", 6},
          {7, "l", 8, "l", 0},
          {7, "r", 8, "r", 1},
          {8, "l", sg::outputModuleId, "l", 2},
          {8, "r", sg::outputModuleId, "r", 3}}},
        {5,
         "Glocken",
         {{1, "vco", 0, 0},
          {2, "vco", 0, 225},
          {3, "ring", 0, 450},
          {4, "adsr", 1, 0},
          {5, "vca", 1, 180},
          {6, "mixer", 1, 285},
          {7, "reverb", 1, 465}},
         {{1, "sin", 3, "a", 0},
          {2, "sin", 3, "b", 1},
          {3, "out", 5, "in", 2},
          {4, "env", 5, "cv", 3},
          {5, "out", 6, "in1", 4},
          {6, "l", 7, "l", 5},
          {6, "r", 7, "r", 6},
          {7, "l", sg::outputModuleId, "l", 0},
          {7, "r", sg::outputModuleId, "r", 1}}},
    };
    return patches;
}

// True when the registry knows every kind the patch uses; false at the first unknown one.
bool everyKindExists(const Expected& patch)
{
    for (const auto& m : patch.modules)
        if (sg::findSpec(m.kind) == nullptr)
            return false;
    return true;
}

} // namespace

TEST(FactoryPatches, AreNamedForTheMenu)
{
    const auto& names = sg::templateNames();
    // Six entries: index 0 is the empty rack, and 1 to 5 are the patches below.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "Leeres Rack");
    for (const auto& patch : factoryPatches())
        EXPECT_EQ(names[static_cast<size_t>(patch.index)], patch.name);
}

TEST(FactoryPatches, OtherIndicesGiveTheEmptyRack)
{
    // 0 and every index outside 1..5, negatives and very large ones included, give no modules and
    // no cables. Loading such a patch leaves the engine with only its output module.
    for (int index : {0, 6, -1, 1000})
    {
        const sg::PatchData patch = sg::makeTemplate(index);
        EXPECT_TRUE(patch.modules.empty()) << index;
        EXPECT_TRUE(patch.cables.empty()) << index;
        sg::Engine engine;
        engine.setPatch(patch);
        EXPECT_EQ(engine.modules.size(), 1u);
    }
}

TEST(FactoryPatches, BuildTheirModulesAndCablesInOrder)
{
    for (const auto& expected : factoryPatches())
    {
        SCOPED_TRACE(expected.name);
        const sg::PatchData patch = sg::makeTemplate(expected.index);
        ASSERT_EQ(patch.modules.size(), expected.modules.size());
        for (size_t i = 0; i < patch.modules.size(); ++i)
        {
            EXPECT_EQ(patch.modules[i].id, expected.modules[i].id);
            EXPECT_EQ(patch.modules[i].type, expected.modules[i].kind);
            EXPECT_EQ(patch.modules[i].row, expected.modules[i].row);
            // Positions follow the kinds' widths, so they hold once every kind is registered.
            if (everyKindExists(expected))
            {
                // In the first patch, for example, two vcos at 0 and 225 put the xfade at 450, so
                // each vco is 225 wide.
                EXPECT_EQ(patch.modules[i].x, expected.modules[i].x) << expected.modules[i].kind;
            }
        }
        ASSERT_EQ(patch.cables.size(), expected.cables.size());
        for (size_t i = 0; i < patch.cables.size(); ++i)
        {
            EXPECT_EQ(patch.cables[i].from, expected.cables[i].from);
            EXPECT_EQ(patch.cables[i].fromPort, expected.cables[i].fromPort);
            EXPECT_EQ(patch.cables[i].to, expected.cables[i].to);
            EXPECT_EQ(patch.cables[i].toPort, expected.cables[i].toPort);
            EXPECT_EQ(patch.cables[i].colour, expected.cables[i].colour);
        }
    }
}

TEST(FactoryPatches, LoadWithEveryKindThatExists)
{
    for (const auto& expected : factoryPatches())
    {
        SCOPED_TRACE(expected.name);
        sg::Engine engine;
        engine.setPatch(sg::makeTemplate(expected.index));

        // Id 0 is the output module, which every engine holds.
        std::set<int> present = {0};
        for (const auto& m : expected.modules)
            if (sg::findSpec(m.kind) != nullptr)
                present.insert(m.id);
        EXPECT_EQ(engine.modules.size(), present.size());
        size_t cables = 0;
        // A cable counts only when both its ends loaded, and cables to the output module always
        // qualify at that end.
        for (const auto& c : expected.cables)
            if (present.contains(c.from) && present.contains(c.to))
                ++cables;
        EXPECT_EQ(engine.getCables().size(), cables);
        // Each loaded cable takes the next colour, so the counter ends at the cable count even
        // though the tables' colours wrap.
        EXPECT_EQ(engine.nextColour, static_cast<int>(cables));
        if (everyKindExists(expected))
        {
            // Ids run from 1 to n, so the next free id is n + 1.
            EXPECT_EQ(engine.nextId, static_cast<int>(expected.modules.size()) + 1);
            for (const auto& m : expected.modules)
            {
                const sg::Module* module = nullptr;
                for (const auto& candidate : engine.modules)
                    if (candidate->id == m.id)
                        module = candidate.get();
                ASSERT_NE(module, nullptr);
                // x and row are atomics, so they are read with load.
                EXPECT_EQ(module->x.load(), m.x);
                EXPECT_EQ(module->row.load(), m.row);
            }
        }
    }
}
