#include "support/allocation_counter.h"

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <cmath>

#include <random>
#include <string>
#include <vector>

namespace
{

// Moves a few knobs between blocks as the user interface does: anywhere in their range, often to an end,
// where feedback, resonance and the tempo-synced kinds take their other paths.
void moveParameters(sg::Engine& engine, std::mt19937& random)
{
    for (int move = 0; move < 3; ++move)
    {
        sg::Module& module = *engine.modules[random() % engine.modules.size()];
        if (module.numParams == 0)
            continue;
        const int index = static_cast<int>(random() % static_cast<unsigned>(module.numParams));
        const sg::ParamSpec& spec = module.moduleSpec->paramSpecs[static_cast<size_t>(index)];
        float value = spec.min + (spec.max - spec.min) * std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        if (random() % 4 == 0)
            value = random() % 2 == 0 ? spec.min : spec.max;
        module.setParam(index, spec.stepped ? std::round(value) : value);
    }
}

// Plays a block stream that touches every path of the audio thread: notes, stealing, pedal,
// controllers, bend, pressure, voice-count changes, parameter moves and odd block sizes.
std::size_t allocationsWhilePlaying(sg::Engine& engine, int blocks)
{
    std::mt19937 random(7);
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    std::vector<sg::MidiEvent> events;
    events.reserve(64);
    const sg::HostInfo host{.beatsPerMinute = 128.0, .playing = true, .ppqValid = true, .ppqPosition = 0.0};

    sgtest::CountAllocations counter;
    for (int block = 0; block < blocks; ++block)
    {
        events.clear();
        const auto note = static_cast<uint8_t>(36 + (block * 7) % 48);
        events.push_back({0, 0x90, note, 100});
        events.push_back({3, 0xB0, 64, static_cast<uint8_t>(block % 3 == 0 ? 127 : 0)});
        events.push_back({9, 0xE0, static_cast<uint8_t>(block % 128), 0x40});
        events.push_back({17, 0xA0, note, 80});
        events.push_back({40, 0xD0, 30, 0});
        events.push_back({70, 0xB0, 1, static_cast<uint8_t>(block % 128)});
        events.push_back({90, 0x80, static_cast<uint8_t>(36 + (block * 7 + 21) % 48), 0});
        if (block % 50 == 49)
            events.push_back({100, 0xB0, 123, 0});
        if (block % 20 == 0)
            engine.voices = 1 + (block / 20) % 8;
        if (block >= blocks / 4)
            moveParameters(engine, random);
        const int numSamples = block % 7 == 0 ? 33 : (block % 5 == 0 ? 1000 : 256);
        engine.process(left.data(), right.data(), numSamples, events.data(), static_cast<int>(events.size()), host);
    }
    return counter.count();
}

} // namespace

TEST(AudioPath, RenderingEveryFactoryPatchNeverAllocates)
{
    for (int index = 0; index <= 5; ++index)
    {
        sg::Engine engine;
        engine.setPatch(sg::makeTemplate(index));
        EXPECT_EQ(allocationsWhilePlaying(engine, 400), 0u) << sg::templateNames()[static_cast<size_t>(index)];
    }
}

TEST(AudioPath, RenderingEveryKindNeverAllocates)
{
    sg::Engine engine;
    std::vector<int> ids;
    for (const auto& spec : sg::registry())
        if (sg::Module* m = engine.addModule(spec.id, 0, 0))
            ids.push_back(m->id);
    // Chain every kind's first output into the next kind's first input, and the last into the output.
    for (size_t i = 0; i + 1 < ids.size(); ++i)
        engine.connect(ids[i], 0, ids[i + 1], 0, 0);
    if (!ids.empty())
        engine.connect(ids.back(), 0, sg::outputModuleId, 0, 0);
    EXPECT_EQ(allocationsWhilePlaying(engine, 400), 0u);
}

TEST(AudioPath, TheCounterSeesAnAllocation)
{
    sgtest::CountAllocations counter;
    // A plain call, which no compiler may leave out as it may a new-expression.
    void* p = ::operator new(100);
    ::operator delete(p);
    EXPECT_EQ(counter.count(), 1u);
}
