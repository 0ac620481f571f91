/*
 * Tests how modules are bound to their kind, how the registry lists and finds kinds, and how the
 * engine wires cables and orders processing. Each test builds a fresh engine, places probe modules
 * under fixed ids with insertModule, cables them with connect and disconnect, then checks the
 * processing order, the cable list, the input pointers or the samples written. A cable is given as
 * source id and output port, then target id and input port, then colour. The output module always
 * sits at index 0 of modules, so a probe inserted with id n lands at index n.
 */
#include "engine/engine.h"
#include "engine/probe_modules.h"
#include "engine/registry.h"
#include "support/measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace sgtest;

TEST(Module, InitBindsPortsParametersAndLights)
{
    // Dereferenced without a check: the output kind has to be registered for this test to run at
    // all.
    const sg::ModuleSpec& output = *sg::findSpec(sg::outputKind);
    // The factory hands out an unbound module: no spec, and a sample rate of 48000 until the
    // engine prepares it.
    auto module = output.factory();
    EXPECT_EQ(module->moduleSpec, nullptr);
    EXPECT_EQ(module->sampleRate, 48000.0f);
    // init takes the spec and id and sizes the parameters, lights, inputs and outputs from the
    // spec.
    module->init(output, sg::outputModuleId);

    // No parameters still leaves one value; no lights still leaves one light at 0.
    EXPECT_EQ(module->numParams, 0);
    EXPECT_EQ(module->param(0), 0.0f);
    EXPECT_EQ(module->numLights, 1);
    EXPECT_EQ(module->light(0), 0.0f);
    // The output kind has two inputs, left and right, and both start unplugged as null pointers.
    ASSERT_EQ(module->inputs.size(), 2u);
    EXPECT_EQ(module->inputs[0], nullptr);
    EXPECT_EQ(module->inputs[1], nullptr);
    EXPECT_TRUE(module->outputs.empty());
    EXPECT_EQ(module->widthHp(), 10);
    EXPECT_EQ(module->visibleInputs(), 2);

    // The probe kind has two parameters, the second starting at 1, and two single-channel outputs
    // cleared to 0.
    auto probe = probeSpec().factory();
    probe->init(probeSpec(), 7);
    EXPECT_EQ(probe->id, 7);
    EXPECT_EQ(probe->numParams, 2);
    EXPECT_EQ(probe->param(1), 1.0f);
    ASSERT_EQ(probe->outputs.size(), 2u);
    for (const auto& out : probe->outputs)
    {
        EXPECT_EQ(out.channels, 1);
        EXPECT_EQ(out.samples[0][0], 0.0f);
    }
}

// Matching is exact: a different case, a trailing space, a longer id and the empty string all
// fail.
TEST(Registry, FindsKindsByExactId)
{
    const struct
    {
        const char* id;
        bool found;
    } cases[] = {{sg::outputKind, true}, {"Output", false}, {"", false}, {"vco ", false}, {"outputs", false}};
    for (const auto& c : cases)
        EXPECT_EQ(sg::findSpec(c.id) != nullptr, c.found) << '"' << c.id << '"';
}

TEST(Registry, ListsKindsByCategoryWithTheOutputLast)
{
    const auto& specs = sg::registry();
    ASSERT_FALSE(specs.empty());
    // Compared by address: findSpec returns a pointer into the registry itself, not a copy.
    EXPECT_EQ(&specs.back(), sg::findSpec(sg::outputKind));
    EXPECT_EQ(specs.back().category, sg::Category::system);
    EXPECT_EQ(specs.back().name, "Ausgang");
    EXPECT_EQ(specs.back().inputs[1].help, "Frei: wie L");
    // The order check stops short of the last entry, the output; the next loop makes sure no
    // earlier kind is in the system category.
    for (size_t i = 1; i + 1 < specs.size(); ++i)
        EXPECT_LE(specs[i - 1].category, specs[i].category) << specs[i].id;
    for (size_t i = 0; i + 1 < specs.size(); ++i)
        EXPECT_NE(specs[i].category, sg::Category::system) << specs[i].id;
}

// A fresh engine runs nothing, because the output module is never part of the order; ids start at
// 1 since the output holds id 0.
TEST(Engine, StartsWithOnlyTheOutputModule)
{
    sg::Engine engine;
    ASSERT_EQ(engine.modules.size(), 1u);
    EXPECT_EQ(engine.modules[0]->id, sg::outputModuleId);
    EXPECT_EQ(engine.outputModule, engine.modules[0].get());
    EXPECT_TRUE(engine.order.empty());
    EXPECT_EQ(engine.nextId, 1);
    EXPECT_EQ(engine.nextColour, 0);
    EXPECT_EQ(engine.voices.load(), 8);
    EXPECT_EQ(engine.macros[3].load(), 0.5f);
}

// A refused add must not consume an id, or the next module added would skip one.
TEST(Engine, RefusesToAddTheOutputOrAnUnknownKind)
{
    sg::Engine engine;
    for (const char* kind : {sg::outputKind, "nonexistent", "", "OUTPUT"})
    {
        EXPECT_EQ(engine.addModule(kind, 10, 1), nullptr) << kind;
        EXPECT_EQ(engine.nextId, 1);
        EXPECT_EQ(engine.modules.size(), 1u);
    }
}

// The order is a queue of modules with no unprocessed source, taken in module order. After Q feeds
// P, R and Q are ready (2, 3) and P follows (1); once P feeds Q instead, P and R are ready (1, 2)
// and Q follows.
TEST(ProcessingOrder, FollowsCablesAndOtherwiseModuleOrder)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1); // P
    insertModule(engine, probeSpec(), 2); // R
    insertModule(engine, probeSpec(), 3); // Q
    EXPECT_EQ(orderIds(engine), (std::vector<int>{1, 2, 3}));

    engine.connect(3, 0, 1, 0, 0); // Q feeds P: P waits for Q
    EXPECT_EQ(orderIds(engine), (std::vector<int>{2, 3, 1}));

    engine.disconnect(1, 0);
    engine.connect(1, 0, 3, 0, 0); // P feeds Q: Q joins the queue behind R
    EXPECT_EQ(orderIds(engine), (std::vector<int>{1, 2, 3}));
}

// A and B feed each other, so neither is ever ready; both go at the end in module order, with C
// after B. The values fit A reading B's last chunk: after three chunks A holds 5 and B 6.
TEST(ProcessingOrder, PutsLoopsLastInModuleOrderAndTheyReadThePreviousChunk)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1); // A
    insertModule(engine, probeSpec(), 2); // B
    insertModule(engine, probeSpec(), 3); // C, fed by B
    engine.connect(1, 0, 2, 0, 0);
    engine.connect(2, 0, 1, 0, 0);
    engine.connect(2, 0, 3, 0, 0);
    EXPECT_EQ(orderIds(engine), (std::vector<int>{1, 2, 3}));

    // A reads B's previous chunk: the counter climbs by 2 per chunk through the loop.
    float left[32];
    float right[32];
    for (int chunk = 0; chunk < 3; ++chunk)
        engine.process(left, right, 32, nullptr, 0, {});
    const auto* a = engine.modules[1].get();
    const auto* b = engine.modules[2].get();
    EXPECT_EQ(a->outputs[0].samples[0][0], 5.0f);
    EXPECT_EQ(b->outputs[0].samples[0][0], 6.0f);
}

// A cable from a module into itself does not hold it back; it reads its own previous chunk, so
// after two chunks the last sample is 2.
TEST(ProcessingOrder, SelfCableRunsLikeAnUnconnectedModule)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1);
    insertModule(engine, probeSpec(), 2);
    engine.connect(2, 0, 2, 0, 0);
    EXPECT_EQ(orderIds(engine), (std::vector<int>{1, 2}));
    float left[32];
    float right[32];
    engine.process(left, right, 32, nullptr, 0, {});
    engine.process(left, right, 32, nullptr, 0, {});
    EXPECT_EQ(engine.modules[2]->outputs[0].samples[0][31], 2.0f);
}

TEST(ProcessingOrder, NeverRunsTheOutputModule)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1);
    // Cabling into the output does not put the output into the order.
    engine.connect(1, 1, sg::outputModuleId, 0, 0);
    EXPECT_EQ(orderIds(engine), (std::vector<int>{1}));
}

TEST(Cables, ConnectingIntoATakenInputReplacesItsCable)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1);
    insertModule(engine, probeSpec(), 2);
    insertModule(engine, probeSpec(), 3);
    engine.connect(1, 0, 3, 0, 4);
    engine.connect(1, 1, 3, 1, 5);
    // Input 0 of module 3 is taken by module 1; this cable replaces it, so two cables remain and
    // the replacement comes last with colour 6.
    engine.connect(2, 1, 3, 0, 6);
    const auto cables = engine.getCables();
    ASSERT_EQ(cables.size(), 2u);
    EXPECT_EQ(cables[0].toPort, 1);
    EXPECT_EQ(cables[1].from, 2);
    EXPECT_EQ(cables[1].colour, 6);
    EXPECT_EQ(engine.modules[3]->inputs[0], &engine.modules[2]->outputs[1]);
}

// Kinds skip outputs no cable reads; the engine must tell them as cables come and go, and an output
// heard again must carry the current chunk, not what it held when it was last plugged in.
TEST(Cables, OutputsAreMarkedUsedExactlyWhileACableReadsThem)
{
    sg::Engine engine;
    sg::Module* vco = engine.addModule("vco", 0, 0);
    sg::Module* other = engine.addModule("vco", 0, 1);
    ASSERT_NE(vco, nullptr);
    ASSERT_NE(other, nullptr);
    const int saw = 2;
    const int sine = 0;
    engine.connect(vco->id, saw, sg::outputModuleId, 0, 0);
    engine.connect(vco->id, saw, other->id, 0, 0);
    // usedOutputs is a bit mask by output index: the saw (bit 2) is read by two cables but set
    // only once, and the other oscillator feeds nothing.
    EXPECT_EQ(vco->usedOutputs, 1u << saw);
    EXPECT_EQ(other->usedOutputs, 0u);

    std::vector<float> left(64);
    std::vector<float> right(64);
    // A note-on at sample 0 for MIDI note 69, 440 Hz, velocity 100.
    const std::vector<sg::MidiEvent> note = {{0, 0x90, 69, 100}};
    engine.process(left.data(), right.data(), 64, note.data(), 1, {});
    // This replaces the saw cable into the output's left input; the saw stays marked because the
    // other oscillator still reads it.
    engine.connect(vco->id, sine, sg::outputModuleId, 0, 0);
    EXPECT_EQ(vco->usedOutputs, (1u << saw) | (1u << sine));
    engine.process(left.data(), right.data(), 64, nullptr, 0, {});
    // The sine at 440 Hz moves within the first chunk after the cable came.
    EXPECT_GT(sgtest::peak(left, 0, 32), 0.01f);
    const float first = vco->outputs[static_cast<size_t>(sine)].samples[0][0];
    const float last = vco->outputs[static_cast<size_t>(sine)].samples[0][31];
    EXPECT_NE(first, last);

    // Removing the last reader of each output clears its bit.
    engine.disconnect(other->id, 0);
    engine.disconnect(sg::outputModuleId, 0);
    EXPECT_EQ(vco->usedOutputs, 0u);
}

TEST(Cables, BadIdsAndPortsChangeNothing)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1);
    insertModule(engine, probeSpec(), 2);
    const struct
    {
        // Failing cases: unknown source or target, a negative port, port 2 past the probe's two
        // ports, and the output as a source, as it has no outputs.
        int from, fromPort, to, toPort;
    } cases[] = {
        {9, 0, 2, 0},
        {1, 0, 9, 0},
        {1, -1, 2, 0},
        {1, 2, 2, 0},
        {1, 0, 2, -1},
        {1, 0, 2, 2},
        {sg::outputModuleId, 0, 1, 0},
    };
    for (const auto& c : cases)
    {
        engine.connect(c.from, c.fromPort, c.to, c.toPort, 0);
        EXPECT_TRUE(engine.getCables().empty());
    }
    engine.connect(1, 0, 2, 0, 0);
    // Disconnecting an unknown module, an out-of-range input or an input with no cable leaves the
    // one real cable in place.
    for (const auto& [id, input] : {std::pair{9, 0}, {2, -1}, {2, 2}, {2, 1}})
        engine.disconnect(id, input);
    EXPECT_EQ(engine.getCables().size(), 1u);
    EXPECT_NE(engine.modules[2]->inputs[0], nullptr);
}

TEST(Cables, RemovingAModuleFreesEveryInputItFed)
{
    sg::Engine engine;
    insertModule(engine, probeSpec(), 1);
    insertModule(engine, probeSpec(), 2);
    insertModule(engine, probeSpec(), 3);
    // Module 2 feeds 1 and input 1 of 3; module 1 feeds 2 and input 0 of 3.
    engine.connect(2, 0, 1, 0, 0);
    engine.connect(2, 1, 3, 1, 0);
    engine.connect(1, 0, 2, 0, 0);
    engine.connect(1, 0, 3, 0, 0);

    // The output and an unknown id are refused with null; a removed module is handed back to the
    // caller.
    EXPECT_EQ(engine.removeModule(sg::outputModuleId), nullptr);
    EXPECT_EQ(engine.removeModule(42), nullptr);
    auto removed = engine.removeModule(2);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->id, 2);
    EXPECT_EQ(engine.modules.size(), 3u);
    // Indices shift after the removal: index 1 is module 1 and index 2 is module 3.
    EXPECT_EQ(engine.modules[1]->inputs[0], nullptr);
    EXPECT_EQ(engine.modules[2]->inputs[1], nullptr);
    EXPECT_NE(engine.modules[2]->inputs[0], nullptr);
    const auto cables = engine.getCables();
    ASSERT_EQ(cables.size(), 1u);
    EXPECT_EQ(cables[0].from, 1);
    EXPECT_EQ(orderIds(engine), (std::vector<int>{1, 3}));
}

TEST(Registry, HoldsEveryKindInMenuOrder)
{
    const std::vector<std::string> expected = {
        "vco",   "noise",  "string",   "vcf",    "ladder", "comb",   "eq",           "adsr", "lfo",
        "sh",    "slew",   "follower", "macro",  "midi",   "clock",  "seq",          "arp",  "quant",
        "delay", "reverb", "chorus",   "phaser", "drive",  "folder", "crush",        "ring", "comp",
        "mixer", "vca",    "atten",    "cvmix",  "xfade",  "scope",  sg::outputKind,
    };
    std::vector<std::string> ids;
    for (const auto& spec : sg::registry())
        ids.push_back(spec.id);
    EXPECT_EQ(ids, expected);
}

// Each add takes nextId and then raises it: 33 kinds after id 0 end at 34, and all 33 enter the
// order.
TEST(Engine, AddsRegisteredKindsWithFreshIdsWhereTheyAreAsked)
{
    sg::Engine engine;
    for (const auto& spec : sg::registry())
    {
        if (spec.id == sg::outputKind)
            continue;
        sg::Module* module = engine.addModule(spec.id, 123, 4);
        ASSERT_NE(module, nullptr) << spec.id;
        EXPECT_EQ(module->moduleSpec, &spec);
        EXPECT_EQ(module->x.load(), 123);
        EXPECT_EQ(module->row.load(), 4);
        EXPECT_EQ(module->id, engine.nextId - 1);
    }
    EXPECT_EQ(engine.nextId, 34);
    EXPECT_EQ(engine.order.size(), 33u);
}
