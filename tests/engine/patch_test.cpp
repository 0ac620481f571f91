/*
 * Tests loading a PatchData into an engine with setPatch and reading it back with getPatch. Most
 * cases spoil a copy of basePatch in one way, load it into a fresh engine, check with
 * expectBaseSurvives that the valid part loaded whole, then run a check of their own on how the
 * bad entry was skipped, clamped or corrected. Further tests cover splitting fractional tuning
 * into cents, a save and load round trip, module order, the choice of the next id and loading an
 * empty patch. Modules and parameters are looked up by id, because the engine keeps them in load
 * order, not by id.
 */
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace
{

using Patch = sg::PatchData;

// Two oscillators, the second feeding the output module: the part of every case that must survive.
Patch basePatch()
{
    Patch p;
    // Module 1 sets oct to 1 at x 30, which expectBaseSurvives checks to see it was not
    // overwritten by a later entry.
    p.modules.push_back({1, "vco", 30, 1, {{"oct", 1.0f}}});
    p.modules.push_back({2, "vco", 300, 0, {}});
    // From module 1's sin into module 2's fm, which is input 1 of a vco.
    p.cables.push_back({1, "sin", 2, "fm", 3});
    // The saw is output 2 of a vco; "l" binds to the output module's input 0.
    p.cables.push_back({2, "saw", sg::outputModuleId, "l", 4});
    return p;
}

// Linear search, null when no module has the id.
const sg::Module* moduleWithId(const sg::Engine& engine, int id)
{
    for (const auto& m : engine.modules)
        if (m->id == id)
            return m.get();
    return nullptr;
}

// Finds the parameter's index in the spec by id; an unknown id gives NaN, which equals no value,
// so a comparison against it fails.
float paramOf(const sg::Engine& engine, int id, const std::string& paramId)
{
    const sg::Module* m = moduleWithId(engine, id);
    for (size_t i = 0; i < m->moduleSpec->paramSpecs.size(); ++i)
        if (m->moduleSpec->paramSpecs[i].id == paramId)
            return m->param(static_cast<int>(i));
    return std::numeric_limits<float>::quiet_NaN();
}

void expectBaseSurvives(const sg::Engine& engine)
{
    ASSERT_NE(moduleWithId(engine, 1), nullptr);
    ASSERT_NE(moduleWithId(engine, 2), nullptr);
    EXPECT_EQ(moduleWithId(engine, 1)->x.load(), 30);
    EXPECT_EQ(paramOf(engine, 1, "oct"), 1.0f);
    const auto cables = engine.getCables();
    ASSERT_GE(cables.size(), 2u);
    EXPECT_EQ(cables[0].from, 1);
    EXPECT_EQ(cables[0].toPort, 1);
    EXPECT_EQ(cables[1].to, sg::outputModuleId);
    // Compared by address: the output's left input must point at module 2's saw buffer.
    EXPECT_EQ(engine.outputModule->inputs[0], &moduleWithId(engine, 2)->outputs[2]);
}

} // namespace

TEST(PatchLoading, SkipsWhatDoesNotFitAndKeepsTheRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct Case
    {
        const char* what;
        std::function<void(Patch&)> spoil;
        std::function<void(const sg::Engine&)> check;
    } cases[] = {
        {"unknown kind and its cables",
         [](Patch& p) {
             // The cable from the skipped module goes with it, and nextId stays 3: a skipped id
             // does not count toward the largest.
             p.modules.push_back({3, "theremin", 0, 0, {}});
             p.cables.push_back({3, "out", 2, "voct", 0});
         },
         [](const sg::Engine& e) {
             EXPECT_EQ(moduleWithId(e, 3), nullptr);
             EXPECT_EQ(e.getCables().size(), 2u);
             EXPECT_EQ(e.nextId, 3);
         }},
        {"id 0 or below",
         [](Patch& p) {
             // Ids of 0 and below are skipped, leaving the output and the two oscillators.
             p.modules.push_back({0, "vco", 0, 0, {}});
             p.modules.push_back({-4, "vco", 0, 0, {}});
         },
         [](const sg::Engine& e) { EXPECT_EQ(e.modules.size(), 3u); }},
        {"duplicate id keeps the first",
         [](Patch& p) {
             // The duplicate's position and parameters are dropped, yet its cable is kept and
             // binds to the first module 1: tri is output 1, pwm is input 2.
             p.modules.push_back({1, "vco", 999, 0, {{"oct", -2.0f}}});
             p.cables.push_back({1, "tri", 2, "pwm", 0});
         },
         [](const sg::Engine& e) {
             EXPECT_EQ(e.modules.size(), 3u);
             EXPECT_EQ(moduleWithId(e, 2)->inputs[2], &moduleWithId(e, 1)->outputs[1]);
         }},
        {"unknown parameter id", [](Patch& p) { p.modules[1].paramValues.push_back({"warp", 3.0f}); },
         [](const sg::Engine& e) { EXPECT_EQ(paramOf(e, 2, "form"), 2.0f); }},
        {"values outside the range",
         [](Patch& p) { p.modules[1].paramValues = {{"oct", 7.0f}, {"pw", -1.0f}, {"fm", 1e9f}}; },
         [](const sg::Engine& e) {
             // Each value is clamped into its parameter's range: oct up to 3, pw down to 0.05, fm
             // down to 1.
             EXPECT_EQ(paramOf(e, 2, "oct"), 3.0f);
             EXPECT_EQ(paramOf(e, 2, "pw"), 0.05f);
             EXPECT_EQ(paramOf(e, 2, "fm"), 1.0f);
         }},
        {"stepped values round half away from zero",
         [](Patch& p) { p.modules[1].paramValues = {{"oct", 2.5f}, {"tune", -2.5f}, {"fine", 0.0f}}; },
         [](const sg::Engine& e) {
             EXPECT_EQ(paramOf(e, 2, "oct"), 3.0f);
             EXPECT_EQ(paramOf(e, 2, "tune"), -3.0f);
         }},
        {"non-finite values fall back to the default",
         [nan, inf](Patch& p) {
             p.modules[1].paramValues = {{"form", nan}, {"pw", inf}, {"fm", -inf}, {"fine", 1.0f}};
         },
         [](const sg::Engine& e) {
             // Non-finite values take the parameter's default: form 2, pw 0.5, fm 0.
             EXPECT_EQ(paramOf(e, 2, "form"), 2.0f);
             EXPECT_EQ(paramOf(e, 2, "pw"), 0.5f);
             EXPECT_EQ(paramOf(e, 2, "fm"), 0.0f);
         }},
        {"unknown port ids and modules in cables",
         [](Patch& p) {
             // In turn an unknown output port, an unknown input port, an unknown module and the
             // output used as a source; none is built, so voct, input 0, stays empty.
             p.cables.push_back({1, "bogus", 2, "voct", 0});
             p.cables.push_back({1, "sin", 2, "nowhere", 0});
             p.cables.push_back({7, "sin", 2, "voct", 0});
             p.cables.push_back({sg::outputModuleId, "l", 2, "voct", 0});
         },
         [](const sg::Engine& e) {
             EXPECT_EQ(e.getCables().size(), 2u);
             EXPECT_EQ(moduleWithId(e, 2)->inputs[0], nullptr);
         }},
        {"a second cable into a taken input", [](Patch& p) { p.cables.push_back({1, "tri", 2, "fm", 6}); },
         [](const sg::Engine& e) {
             EXPECT_EQ(e.getCables().size(), 2u);
             EXPECT_EQ(e.nextColour, 2);
         }},
        {"several output entries: only the last position counts",
         [](Patch& p) {
             // The output module is never built twice; each output entry, whatever its id, only
             // moves it, and the last one wins.
             p.modules.push_back({sg::outputModuleId, sg::outputKind, -50, 3, {{"oct", 1.0f}}});
             p.modules.push_back({5, sg::outputKind, 700, 2, {}});
         },
         [](const sg::Engine& e) {
             EXPECT_EQ(e.outputModule->x.load(), 700);
             EXPECT_EQ(e.outputModule->row.load(), 2);
             EXPECT_EQ(moduleWithId(e, 5), nullptr);
         }},
        {"no output entry leaves the output at the origin", [](Patch&) {},
         [](const sg::Engine& e) {
             EXPECT_EQ(e.outputModule->x.load(), 0);
             EXPECT_EQ(e.outputModule->row.load(), 0);
         }},
        {"the output module's position is bounded as every other module's is",
         [](Patch& p) {
             // INT_MIN moves into the rack at 0, and INT_MAX is bounded to the same row as an
             // oscillator given the same value.
             p.modules.push_back({sg::outputModuleId, sg::outputKind, INT_MIN, INT_MAX, {}});
             p.modules.push_back({3, "vco", INT_MIN, INT_MAX, {}});
         },
         [](const sg::Engine& e) {
             EXPECT_EQ(e.outputModule->x.load(), 0);
             EXPECT_EQ(e.outputModule->row.load(), moduleWithId(e, 3)->row.load());
         }},
        {"the output module's position is bounded as every other module's is, the other way round",
         [](Patch& p) {
             p.modules.push_back({sg::outputModuleId, sg::outputKind, INT_MAX, INT_MIN, {}});
             p.modules.push_back({3, "vco", INT_MAX, INT_MIN, {}});
         },
         [](const sg::Engine& e) {
             EXPECT_EQ(e.outputModule->x.load(), moduleWithId(e, 3)->x.load());
             EXPECT_EQ(e.outputModule->row.load(), 0);
         }},
        {"negative positions are moved into the rack", [](Patch& p) { p.modules.push_back({3, "vco", -50, -2, {}}); },
         [](const sg::Engine& e) {
             EXPECT_EQ(moduleWithId(e, 3)->x.load(), 0);
             EXPECT_EQ(moduleWithId(e, 3)->row.load(), 0);
         }},
        {"positions too large for the rack's arithmetic are bounded",
         [](Patch& p) { p.modules.push_back({3, "vco", INT_MAX, INT_MAX, {}}); },
         [](const sg::Engine& e) {
             const auto* m = moduleWithId(e, 3);
             EXPECT_GT(m->x.load(), 0);
             // The bounded position must leave room for row times 392 plus 8, and x plus 1500,
             // within int.
             EXPECT_LT(static_cast<long long>(m->row.load()) * 392 + 8, INT_MAX);
             EXPECT_LT(static_cast<long long>(m->x.load()) + 100 * 15, INT_MAX);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Patch patch = basePatch();
        c.spoil(patch);
        sg::Engine engine;
        engine.setPatch(patch);
        expectBaseSurvives(engine);
        c.check(engine);
    }
}

// A fractional tune is rounded half away from zero and the rest goes to fine in cents: 4.6 gives 5
// and -40, and 30.4 is clamped to 12 while its 0.4 still gives 40. A fine given in the patch wins
// in either order.
TEST(PatchLoading, MovesFractionalTuningIntoCents)
{
    const struct
    {
        std::vector<std::pair<std::string, float>> values;
        float tune, fine;
    } cases[] = {
        {{{"tune", 4.3f}}, 4.0f, 30.0f},
        {{{"tune", -4.3f}}, -4.0f, -30.0f},
        {{{"tune", 4.6f}}, 5.0f, -40.0f},
        {{{"tune", 2.5f}}, 3.0f, -50.0f},
        {{{"tune", -2.5f}}, -3.0f, 50.0f},
        {{{"tune", 30.4f}}, 12.0f, 40.0f},
        {{{"tune", 4.3f}, {"fine", 12.0f}}, 4.0f, 12.0f},
        {{{"fine", 12.0f}, {"tune", 4.3f}}, 4.0f, 12.0f},
        {{{"oct", 1.0f}}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        sg::Engine engine;
        engine.setPatch({.modules = {{1, "vco", 0, 0, c.values}}});
        // The message names the first value of the case.
        EXPECT_EQ(paramOf(engine, 1, "tune"), c.tune) << c.values[0].second;
        EXPECT_NEAR(paramOf(engine, 1, "fine"), c.fine, 1e-3f) << c.values[0].second;
    }
}

TEST(PatchLoading, RoundTripKeepsEverything)
{
    Patch patch = basePatch();
    patch.modules.insert(patch.modules.begin(), {sg::outputModuleId, sg::outputKind, 1200, 1, {}});
    patch.modules.push_back({9, "vco", 45, 3, {{"form", 1.25f}, {"fine", -7.5f}}});
    patch.cables.push_back({9, "sqr", sg::outputModuleId, "r", 12});
    // A self-loop has to survive the round trip like any other cable.
    patch.cables.push_back({9, "sin", 9, "sync", 0}); // a self-loop

    sg::Engine first;
    first.setPatch(patch);
    const Patch saved = first.getPatch();
    sg::Engine second;
    second.setPatch(saved);
    const Patch again = second.getPatch();

    // Four modules (the output, 1, 2 and 9) and four cables.
    ASSERT_EQ(again.modules.size(), 4u);
    ASSERT_EQ(again.cables.size(), 4u);
    for (size_t i = 0; i < again.modules.size(); ++i)
    {
        EXPECT_EQ(again.modules[i].id, saved.modules[i].id);
        EXPECT_EQ(again.modules[i].type, saved.modules[i].type);
        EXPECT_EQ(again.modules[i].x, saved.modules[i].x);
        EXPECT_EQ(again.modules[i].row, saved.modules[i].row);
        EXPECT_EQ(again.modules[i].paramValues, saved.modules[i].paramValues);
    }
    for (size_t i = 0; i < again.cables.size(); ++i)
    {
        EXPECT_EQ(again.cables[i].from, saved.cables[i].from);
        EXPECT_EQ(again.cables[i].fromPort, saved.cables[i].fromPort);
        EXPECT_EQ(again.cables[i].to, saved.cables[i].to);
        EXPECT_EQ(again.cables[i].toPort, saved.cables[i].toPort);
        EXPECT_EQ(again.cables[i].colour, saved.cables[i].colour);
    }
    EXPECT_EQ(again.modules[0].type, sg::outputKind);
    EXPECT_EQ(again.modules[0].x, 1200);
    EXPECT_EQ(again.cables[2].colour, 12);
    // nextId is one past the largest id, 9.
    EXPECT_EQ(second.nextId, 10);
    EXPECT_EQ(second.nextColour, 4);
}

TEST(PatchLoading, KeepsModuleOrderAndCountsIdsFromTheLargest)
{
    sg::Engine engine;
    engine.setPatch({.modules = {{5, "vco", 0, 0, {}}, {2, "noise", 0, 0, {}}, {9, "vco", 0, 0, {}}}});
    std::vector<int> ids;
    for (const auto& m : engine.modules)
        ids.push_back(m->id);
    if (sg::findSpec("noise") != nullptr)
    {
        // The output comes first, then the modules in patch order, not sorted by id.
        EXPECT_EQ(ids, (std::vector<int>{0, 5, 2, 9}));
    }
    EXPECT_EQ(engine.nextId, 10);
    EXPECT_EQ(engine.addModule("vco", 0, 0)->id, 10);
}

TEST(PatchLoading, AnIdAtTheTopOfTheRangeNeverWrapsIntoANegativeId)
{
    sg::Engine engine;
    // With an id of INT_MAX, one past the largest would overflow, so the next id must be found
    // some other way.
    engine.setPatch({.modules = {{INT_MAX, "vco", 0, 0, {}}, {1, "vco", 0, 0, {}}}});
    EXPECT_GT(engine.nextId, 0);
    const sg::Module* added = engine.addModule("vco", 0, 0);
    ASSERT_NE(added, nullptr);
    EXPECT_GT(added->id, 0);
    EXPECT_NE(added->id, INT_MAX);
    // The new id must be positive and must not collide with either loaded id.
    EXPECT_NE(added->id, 1);
    // The next save and load keeps all three.
    sg::Engine reloaded;
    reloaded.setPatch(engine.getPatch());
    EXPECT_EQ(reloaded.modules.size(), 4u);
}

TEST(PatchLoading, AnEmptyPatchLeavesAFreshOutputModule)
{
    sg::Engine engine;
    engine.setPatch(basePatch());
    auto replaced = engine.setPatch({});
    // setPatch hands back every module it replaced, the old output included: the output and the
    // two oscillators.
    EXPECT_EQ(replaced.size(), 3u); // the old output module included
    ASSERT_EQ(engine.modules.size(), 1u);
    EXPECT_EQ(engine.outputModule->id, 0);
    EXPECT_EQ(engine.outputModule->inputs[0], nullptr);
    EXPECT_TRUE(engine.cables.empty());
    EXPECT_TRUE(engine.order.empty());
    EXPECT_EQ(engine.nextId, 1);
    EXPECT_EQ(engine.nextColour, 0);
}
