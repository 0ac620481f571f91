#include "engine/engine.h"
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Minutes of silence after eight notes, with denormals left on as a host may leave them. Memories that
// decay towards zero must end in exact zeros: a value that crawls through the subnormal range costs a
// hundred times more per operation and, on a machine without flushing, slows every block down.
class SilenceAfterNotes : public testing::TestWithParam<int>
{
};

TEST_P(SilenceAfterNotes, LeavesNoSubnormalValueOnAnyOutput)
{
    sg::Engine engine;
    engine.setPatch(sg::makeTemplate(GetParam()));
    constexpr int blockSize = 512;
    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    std::vector<sg::MidiEvent> on;
    std::vector<sg::MidiEvent> off;
    for (int k = 0; k < 8; ++k)
    {
        on.push_back({0, 0x90, static_cast<uint8_t>(48 + k * 3), 100});
        off.push_back({0, 0x80, static_cast<uint8_t>(48 + k * 3), 0});
    }
    const sg::HostInfo host{};
    engine.process(left.data(), right.data(), blockSize, on.data(), 8, host);
    for (int b = 0; b < 48000 / blockSize; ++b)
        engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
    engine.process(left.data(), right.data(), blockSize, off.data(), 8, host);

    const int blocks = 48000 * 150 / blockSize;
    for (int b = 0; b < blocks; ++b)
        engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);

    for (const auto& module : engine.modules)
        for (size_t port = 0; port < module->outputs.size(); ++port)
        {
            const sg::Signal& signal = module->outputs[port];
            int subnormal = 0;
            for (int c = 0; c < signal.channels; ++c)
                for (float x : signal.samples[c])
                    subnormal += std::fpclassify(x) == FP_SUBNORMAL ? 1 : 0;
            EXPECT_EQ(subnormal, 0) << module->moduleSpec->id << " output " << module->moduleSpec->outputs[port].id;
        }
    for (float x : left)
        EXPECT_NE(std::fpclassify(x), FP_SUBNORMAL);
    // The engine's own followers feed every kind that reads the gate level.
    for (int v = 0; v < engine.gateLevelSignal.channels; ++v)
        for (float x : engine.gateLevelSignal.samples[v])
            EXPECT_NE(std::fpclassify(x), FP_SUBNORMAL) << "gate level of voice " << v;
}

INSTANTIATE_TEST_SUITE_P(FactoryPatches, SilenceAfterNotes, testing::Range(1, 6));

} // namespace
