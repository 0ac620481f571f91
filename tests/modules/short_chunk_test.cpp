// Hosts hand over blocks of any length, so the last chunk of a block is often a few samples long. A kind
// that works four samples or four voices at a time must still write only the chunk's own samples: what
// lies past them in an output row was never computed for this chunk (a stray value there is read by the
// next module that works in quads, and by anything that looks at the whole row).

#include "engine/registry.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace
{

constexpr float untouched = 1234.5f;

TEST(ShortChunks, EveryKindWritesOnlyTheChunksOwnSamples)
{
    for (const sg::ModuleSpec& spec : sg::registry())
    {
        if (spec.id == sg::outputKind)
            continue;
        sgtest::ModuleHarness h(spec.id, 48000.0f, sg::maxVoices);
        for (int v = 0; v < sg::maxVoices; ++v)
            h.setNoteGate(v, true);
        for (const sg::PortSpec& port : spec.inputs)
        {
            sg::Signal& in = h.input(port.id, sg::maxVoices);
            for (int v = 0; v < sg::maxVoices; ++v)
                for (int j = 0; j < sg::maxChunk; ++j)
                    in.samples[v][j] = 3.0f * std::sin(0.3f * static_cast<float>(j + 7 * v));
        }
        h.processChunk(sg::maxChunk);
        for (const int n : {1, 2, 3, 5, 31})
        {
            for (sg::Signal& out : h.module().outputs)
                for (auto& row : out.samples)
                    for (int j = n; j < sg::maxChunk; ++j)
                        row[j] = untouched;
            h.processChunk(n);
            for (size_t o = 0; o < spec.outputs.size(); ++o)
            {
                const sg::Signal& out = h.module().outputs[o];
                for (int v = 0; v < out.channels; ++v)
                    for (int j = n; j < sg::maxChunk; ++j)
                        ASSERT_EQ(out.samples[v][j], untouched)
                            << spec.id << " output " << spec.outputs[o].id << ", voice " << v << ", sample " << j
                            << " of a chunk of " << n;
            }
        }
    }
}

} // namespace
