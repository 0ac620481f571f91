// Fuzz bytes become a stream of audio blocks for a factory patch: block sizes, raw MIDI events at any
// offset, voice-count and volume changes, host tempo and position, macro and parameter moves.

#include "fuzz_support.h"

#include "engine/templates.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <vector>

namespace
{

// The static sample buffers hold this many samples, and each block's length is drawn from
// 0..maxBlock, so process never writes past them.
constexpr int maxBlock = 1100;
// Caps the blocks per input; the loop also stops early once the bytes run out.
constexpr int maxBlocks = 24;

// Picks any loaded module by index and, if it has parameters, one parameter and a value within
// that parameter's spec range.
void moveAParameter(FuzzedDataProvider& in, sg::Engine& engine)
{
    // Knobs and faders stay within their range, and stepped ones on whole numbers: that is all the user
    // interface can send.
    sg::Module& module = *engine.modules[in.ConsumeIntegralInRange<size_t>(0, engine.modules.size() - 1)];
    if (module.numParams == 0)
        return;
    const int index = in.ConsumeIntegralInRange(0, module.numParams - 1);
    // paramSpecs is indexed by the same parameter index that setParam takes.
    const sg::ParamSpec& spec = module.moduleSpec->paramSpecs[static_cast<size_t>(index)];
    const float value = in.ConsumeFloatingPointInRange<float>(spec.min, spec.max);
    module.setParam(index, spec.stepped ? std::round(value) : value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    sg::Engine engine;
    // Only these five rates are drawn, so one input always prepares the engine at a single rate.
    engine.prepare(in.PickValueInArray({44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f}));
    engine.setPatch(sg::makeTemplate(in.ConsumeIntegralInRange(0, 5)));

    // Static so the buffers are allocated once and reused by every input of the run.
    static std::vector<float> left(maxBlock);
    static std::vector<float> right(maxBlock);
    std::vector<sg::MidiEvent> events;
    for (int block = 0; block < maxBlocks && in.remaining_bytes() > 0; ++block)
    {
        const int numSamples = in.ConsumeIntegralInRange(0, maxBlock);
        events.clear();
        const int numEvents = in.ConsumeIntegralInRange(0, 48);
        for (int e = 0; e < numEvents && in.remaining_bytes() > 0; ++e)
        {
            sg::MidiEvent event;
            // Half the events land inside the block, at 0 when the block is empty. The other half
            // carry any 32-bit offset, including negative ones and ones past the block.
            event.sampleOffset = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, std::max(0, numSamples - 1))
                                                  : in.ConsumeIntegral<int32_t>();
            event.status = in.ConsumeIntegral<uint8_t>();
            event.firstData = in.ConsumeIntegral<uint8_t>();
            event.secondData = in.ConsumeIntegral<uint8_t>();
            events.push_back(event);
        }

        sg::HostInfo host;
        // Case 0 keeps a default HostInfo and case 1 draws values in moderate ranges. Draws 2 and
        // 3 both take the default branch, which allows any double for the first and last fields.
        switch (in.ConsumeIntegralInRange(0, 3))
        {
        case 0:
            break;
        case 1:
            host = {in.ConsumeFloatingPointInRange(0.0, 999.0), in.ConsumeBool(), in.ConsumeBool(),
                    in.ConsumeFloatingPointInRange(-1.0e6, 1.0e9)};
            break;
        default:
            host = {in.ConsumeFloatingPoint<double>(), in.ConsumeBool(), in.ConsumeBool(),
                    in.ConsumeFloatingPoint<double>()};
            break;
        }

        const int controls = in.ConsumeIntegralInRange(0, 3);
        for (int c = 0; c < controls; ++c)
        {
            switch (in.ConsumeIntegralInRange(0, 3))
            {
            case 0:
                // Covers zero and negative voice counts as well as counts above any usual setting.
                engine.voices = in.ConsumeIntegralInRange(-2, 12);
                break;
            case 1:
                engine.volumeDb = in.ConsumeFloatingPointInRange(-36.0f, 6.0f);
                break;
            case 2:
                engine.macros[in.ConsumeIntegralInRange<size_t>(0, 7)] = in.ConsumeProbability<float>();
                break;
            default:
                moveAParameter(in, engine);
                break;
            }
        }

        engine.process(left.data(), right.data(), numSamples, events.data(), static_cast<int>(events.size()), host);
        sgfuzz::requireSaneOutput(left.data(), right.data(), numSamples);
    }
    // Checked once after all blocks, so the patch has already been through every parameter move.
    sgfuzz::requireRoundTrip(engine);
    return 0;
}
