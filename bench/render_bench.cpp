// Offline render benchmarks through Engine::process, with denormals flushed as the audio block does.
// Each case reports ns per sample and the real-time factor; factory patches also report the slowest
// block (99.9th percentile) as a fraction of that block's duration.

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

constexpr float sampleRate = 48000.0f;

class FlushDenormals
{
public:
    FlushDenormals()
    {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040); // flush-to-zero and denormals-are-zero
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }

private:
    unsigned saved = 0;
};

std::vector<sg::MidiEvent> eightNotes()
{
    std::vector<sg::MidiEvent> events;
    for (int k = 0; k < 8; ++k)
        events.push_back({0, 0x90, static_cast<uint8_t>(48 + k * 3), 100});
    return events;
}

void reportRealTime(benchmark::State& state, int blockSize)
{
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // Seconds of CPU per sample (printed with an SI prefix, "n" for nanoseconds) and seconds of audio
    // per second of CPU.
    state.counters["cpu_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
}

void renderPatch(benchmark::State& state, sg::Engine& engine, int blockSize, bool trackSlowest)
{
    FlushDenormals flush;
    std::vector<float> left(static_cast<size_t>(blockSize));
    std::vector<float> right(left.size());
    const auto notes = eightNotes();
    sg::HostInfo host{.beatsPerMinute = 120.0, .playing = true, .ppqValid = true, .ppqPosition = 0.0};
    engine.process(left.data(), right.data(), blockSize, notes.data(), static_cast<int>(notes.size()), host);
    // Let envelopes open and tails fill before measuring.
    for (int i = 0; i < static_cast<int>(sampleRate) / blockSize; ++i)
    {
        engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
        host.ppqPosition += blockSize * 2.0 / sampleRate;
    }

    std::vector<double> blockSeconds;
    if (trackSlowest)
        blockSeconds.reserve(1 << 20);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
        host.ppqPosition += blockSize * 2.0 / sampleRate;
        if (trackSlowest && blockSeconds.size() < blockSeconds.capacity())
            blockSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(left.data());
    }
    reportRealTime(state, blockSize);
    if (trackSlowest && !blockSeconds.empty())
    {
        std::sort(blockSeconds.begin(), blockSeconds.end());
        const size_t at = std::min(blockSeconds.size() - 1, static_cast<size_t>(blockSeconds.size() * 0.999));
        state.counters["p999_block_load"] = blockSeconds[at] / (blockSize / static_cast<double>(sampleRate));
    }
}

void factoryPatch(benchmark::State& state)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    engine.setPatch(sg::makeTemplate(static_cast<int>(state.range(0))));
    renderPatch(state, engine, static_cast<int>(state.range(1)), true);
    state.SetLabel(sg::templateNames()[static_cast<size_t>(state.range(0))]);
}

// One kind alone with eight voices: every input fed by a slow moving LFO-like signal from a
// feeder module of the same patch, and its first output into the output module.
void singleKind(benchmark::State& state, const std::string& kind)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    sg::Module* module = engine.addModule(kind, 0, 0);
    if (module == nullptr)
    {
        state.SkipWithError("kind missing");
        return;
    }
    // A vco (when it exists) at a low pitch moves every input; otherwise inputs stay free.
    if (sg::Module* feeder = engine.addModule("vco", 0, 1))
        for (size_t i = 0; i < module->inputs.size(); ++i)
            engine.connect(feeder->id, static_cast<int>(i % feeder->outputs.size()), module->id, static_cast<int>(i), 0);
    if (!module->outputs.empty())
        engine.connect(module->id, 0, 0, 0, 0);
    renderPatch(state, engine, 512, false);
}

// About a hundred modules and 150 cables: chains of every kind, cross-linked, with feedback.
void largePatch(benchmark::State& state)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    std::vector<sg::Module*> modules;
    const auto& specs = sg::registry();
    for (size_t i = 0; modules.size() < 100 && i < specs.size() * 10; ++i)
    {
        const auto& spec = specs[i % specs.size()];
        if (sg::Module* m = engine.addModule(spec.id, 0, 0))
            modules.push_back(m);
    }
    int cables = 0;
    for (size_t i = 0; i < modules.size() && cables < 150; ++i)
        for (size_t k = 1; k <= 2 && cables < 150; ++k)
        {
            sg::Module* from = modules[i];
            sg::Module* to = modules[(i * 7 + k * 13) % modules.size()];
            if (from->outputs.empty() || to->inputs.empty())
                continue;
            engine.connect(from->id, static_cast<int>(k % from->outputs.size()), to->id,
                           static_cast<int>((i + k) % to->inputs.size()), 0);
            ++cables;
        }
    for (size_t i = modules.size(); i-- > 0;)
        if (!modules[i]->outputs.empty())
        {
            engine.connect(modules[i]->id, 0, 0, 0, 0);
            break;
        }
    state.SetLabel(std::to_string(modules.size()) + " modules, " + std::to_string(engine.getCables().size()) + " cables");
    renderPatch(state, engine, 512, false);
}

int registerAll()
{
    for (int index = 1; index <= 5; ++index)
        for (int block : {512, 64})
            benchmark::RegisterBenchmark("FactoryPatch", factoryPatch)->Args({index, block})->MinTime(0.5);
    for (const auto& spec : sg::registry())
        if (spec.id != "output")
            benchmark::RegisterBenchmark(("Kind/" + spec.id).c_str(),
                                         [id = spec.id](benchmark::State& s) { singleKind(s, id); })
                ->MinTime(0.2);
    benchmark::RegisterBenchmark("LargePatch", largePatch)->MinTime(0.5);
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
