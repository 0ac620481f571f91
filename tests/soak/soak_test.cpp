// Ten minutes of playing each factory patch offline: random notes, controllers, voice counts, macro and
// knob moves. Nothing inside the patch may run away or turn into NaN (the output stage would hide that
// as silence), the audio path may not allocate once warm, memory may not grow, and the patch must still
// save and load unchanged and still sound with its own settings afterwards.

#include "support/allocation_counter.h"

#include "dsp/flush_denormals.h"
#include "engine/engine.h"
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr float sampleRate = 48000.0f;
constexpr double soakSeconds = 600.0;
constexpr double warmUpSeconds = 60.0;
// Audio is ±5 V and control voltages ±10 V; resonance, feedback and mixing may go well beyond that, but
// a signal this large means something is running away.
constexpr float largestSaneVolts = 1000.0f;

long residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// What the process holds, as opposed to what the allocator keeps for later. Each minute the test makes and
// drops a whole engine of its own, whose large blocks come from the heap once glibc has raised its mmap
// threshold; whether the freed heap top goes back to the system then turns on a few hundred bytes of
// layout, so resident memory alone moved by megabytes with unrelated start-up allocations.
struct MemoryUse
{
    long residentKilobytes = 0;  // after handing freed pages back
    long allocatedKilobytes = 0; // in live blocks, heap and mapped

    static MemoryUse now()
    {
        malloc_trim(0);
        const struct mallinfo2 info = mallinfo2();
        return {::residentKilobytes(), static_cast<long>((info.uordblks + info.hblkhd) / 1024)};
    }
};

// The first module output that is not a finite value of sane size, as text; empty when all are fine.
std::string firstInsaneSignal(const sg::Engine& engine, int numSamples)
{
    for (const auto& module : engine.modules)
    {
        for (size_t port = 0; port < module->outputs.size(); ++port)
        {
            const sg::Signal& signal = module->outputs[port];
            if (signal.channels < 1 || signal.channels > sg::maxVoices)
                return module->moduleSpec->id + " output " + std::to_string(port) + " has " +
                       std::to_string(signal.channels) + " channels";
            for (int c = 0; c < signal.channels; ++c)
                for (int i = 0; i < std::min(numSamples, sg::maxChunk); ++i)
                    if (!std::isfinite(signal.samples[c][i]) || std::abs(signal.samples[c][i]) > largestSaneVolts)
                        return module->moduleSpec->id + " output " + module->moduleSpec->outputs[port].id + " reads " +
                               std::to_string(signal.samples[c][i]);
        }
    }
    return {};
}

// A musician's evening, compressed: notes come and go, the pedal, wheel, bend and pressure move, the
// voice count and the macros change now and then, and knobs are turned anywhere in their range.
class Player
{
public:
    explicit Player(unsigned seed) : random(seed) {}

    void nextBlock(sg::Engine& engine, int numSamples, std::vector<sg::MidiEvent>& events)
    {
        events.clear();
        auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; };
        auto offset = [&] { return static_cast<int32_t>(random() % static_cast<unsigned>(numSamples)); };
        auto byte = [&](int high) { return static_cast<uint8_t>(random() % static_cast<unsigned>(high + 1)); };

        if (chance(0.08))
        {
            const auto note = static_cast<uint8_t>(24 + random() % 84);
            events.push_back({offset(), 0x90, note, static_cast<uint8_t>(1 + random() % 127)});
            held.push_back(note);
        }
        if (!held.empty() && (chance(0.06) || held.size() > 12))
        {
            const size_t k = random() % held.size();
            events.push_back({offset(), 0x80, held[k], 64});
            held.erase(held.begin() + static_cast<long>(k));
        }
        if (chance(0.02))
            events.push_back({offset(), 0xB0, 1, byte(127)});
        if (chance(0.02))
            events.push_back({offset(), 0xE0, byte(127), byte(127)});
        if (chance(0.01))
            events.push_back({offset(), 0xB0, 64, static_cast<uint8_t>(chance(0.5) ? 127 : 0)});
        if (chance(0.01))
            events.push_back({offset(), 0xD0, byte(127), 0});
        if (chance(0.01) && !held.empty())
            events.push_back({offset(), 0xA0, held.front(), byte(127)});
        if (chance(0.0005))
        {
            events.push_back({offset(), 0xB0, 123, 0});
            held.clear();
        }
        std::stable_sort(events.begin(), events.end(), [](const sg::MidiEvent& a, const sg::MidiEvent& b) {
            return a.sampleOffset < b.sampleOffset;
        });

        if (chance(0.0005))
            engine.voices = static_cast<int32_t>(1 + random() % 8);
        if (chance(0.01))
            engine.macros[random() % 8] = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        if (chance(0.002))
            engine.volumeDb = std::uniform_real_distribution<float>(-36.0f, 6.0f)(random);
        if (chance(0.05))
            moveAKnob(engine);
    }

private:
    void moveAKnob(sg::Engine& engine)
    {
        sg::Module& module = *engine.modules[random() % engine.modules.size()];
        if (module.numParams == 0)
            return;
        const int index = static_cast<int>(random() % static_cast<unsigned>(module.numParams));
        const sg::ParamSpec& spec = module.moduleSpec->paramSpecs[static_cast<size_t>(index)];
        float value = std::uniform_real_distribution<float>(spec.min, spec.max)(random);
        if (random() % 5 == 0)
            value = random() % 2 == 0 ? spec.min : spec.max;
        module.setParam(index, spec.stepped ? std::round(value) : value);
    }

    std::mt19937 random;
    std::vector<uint8_t> held;
};

// Puts every knob of the factory patch back, so what follows hears the patch as it was designed.
void restoreSettings(sg::Engine& engine, const sg::PatchData& original)
{
    sg::Engine reference;
    reference.setPatch(original);
    for (size_t m = 0; m < engine.modules.size(); ++m)
        for (int p = 0; p < engine.modules[m]->numParams; ++p)
            engine.modules[m]->setParam(p, reference.modules[m]->param(p));
    engine.volumeDb = 0.0f;
    engine.voices = 8;
    for (auto& macro : engine.macros)
        macro = 0.5f;
}

class Soak : public ::testing::TestWithParam<int>
{
};

TEST_P(Soak, TenMinutesOfPlayingKeepTheFactoryPatchSound)
{
    // The processor flushes denormals for every block; the soak renders the way the instrument does.
    const sg::dsp::ScopedFlushDenormals flush;
    const int index = GetParam();
    const sg::PatchData original = sg::makeTemplate(index);

    sg::Engine engine;
    engine.prepare(sampleRate);
    engine.setPatch(original);

    Player player(static_cast<unsigned>(1000 + index));
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    std::vector<sg::MidiEvent> events;
    events.reserve(64);
    std::mt19937 blockSizes(static_cast<unsigned>(index));

    const auto totalSamples = static_cast<int64_t>(soakSeconds * sampleRate);
    const auto warmUpSamples = static_cast<int64_t>(warmUpSeconds * sampleRate);
    const auto minuteSamples = static_cast<int64_t>(60.0 * sampleRate);
    double ppq = 0.0;
    MemoryUse afterWarmUp;
    bool warmedUp = false;
    std::size_t allocationsWhenWarm = 0;
    int64_t nextMinute = minuteSamples;

    for (int64_t done = 0; done < totalSamples;)
    {
        // Mostly the device's usual block, now and then an odd one, as hosts do.
        const int numSamples = blockSizes() % 16 == 0 ? static_cast<int>(1 + blockSizes() % 1024) : 512;
        player.nextBlock(engine, numSamples, events);
        const sg::HostInfo host{.beatsPerMinute = 124.0, .playing = true, .ppqValid = true, .ppqPosition = ppq};
        {
            const bool warm = done >= warmUpSamples;
            sgtest::CountAllocations counter;
            engine.process(left.data(), right.data(), numSamples, events.data(), static_cast<int>(events.size()), host);
            if (warm)
                allocationsWhenWarm += counter.count();
        }
        ppq += numSamples * 124.0 / 60.0 / sampleRate;

        for (int i = 0; i < numSamples; ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]) && std::abs(left[i]) <= 1.0f &&
                        std::abs(right[i]) <= 1.0f)
                << "after " << done / sampleRate << " s";
        const std::string insane = firstInsaneSignal(engine, numSamples);
        ASSERT_TRUE(insane.empty()) << insane << " after " << done / sampleRate << " s";

        done += numSamples;
        if (done >= warmUpSamples && !warmedUp)
        {
            afterWarmUp = MemoryUse::now();
            warmedUp = true;
        }
        if (done >= nextMinute)
        {
            nextMinute += minuteSamples;
            // What the state would save now must load back exactly; a fresh engine keeps this one's
            // ten minutes of history going.
            const sg::PatchData saved = engine.getPatch();
            sg::Engine reloaded;
            reloaded.setPatch(saved);
            ASSERT_EQ(saved, reloaded.getPatch()) << "after " << done / sampleRate << " s";
        }
    }

    EXPECT_EQ(allocationsWhenWarm, 0u);
    // Some slack for the allocator's own bookkeeping and pages first touched late; a leak per block would be
    // megabytes, a leaked engine per minute tens of them.
    const MemoryUse atEnd = MemoryUse::now();
    EXPECT_LT(atEnd.residentKilobytes - afterWarmUp.residentKilobytes, 2048) << "kB resident grown since the warm-up";
    EXPECT_LT(atEnd.allocatedKilobytes - afterWarmUp.allocatedKilobytes, 256) << "kB allocated since the warm-up";

    // Back to the patch's own settings, the instrument still plays it: nothing is stuck inside.
    restoreSettings(engine, original);
    const sg::MidiEvent allOff[] = {{0, 0xB0, 64, 0}, {0, 0xB0, 123, 0}, {0, 0xE0, 0, 0x40}};
    engine.process(left.data(), right.data(), 512, allOff, 3, {});
    float loudest = 0.0f;
    const sg::MidiEvent chord[] = {{0, 0x90, 60, 110}, {0, 0x90, 64, 110}, {0, 0x90, 67, 110}};
    for (int block = 0; block < 200; ++block)
    {
        const sg::HostInfo host{.beatsPerMinute = 124.0, .playing = true, .ppqValid = true, .ppqPosition = ppq};
        engine.process(left.data(), right.data(), 512, chord, block == 0 ? 3 : 0, host);
        ppq += 512 * 124.0 / 60.0 / sampleRate;
        for (int i = 0; i < 512; ++i)
            loudest = std::max({loudest, std::abs(left[i]), std::abs(right[i])});
        ASSERT_TRUE(firstInsaneSignal(engine, 512).empty());
    }
    EXPECT_GT(loudest, 0.01f) << "the patch no longer sounds";

    const sg::PatchData saved = engine.getPatch();
    auto replaced = engine.setPatch(saved);
    EXPECT_EQ(saved, engine.getPatch());
}

INSTANTIATE_TEST_SUITE_P(FactoryPatches, Soak, ::testing::Range(1, 6), [](const ::testing::TestParamInfo<int>& patch) {
    return "Patch" + std::to_string(patch.param);
});

} // namespace
