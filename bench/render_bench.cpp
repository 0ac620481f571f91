// Offline render benchmarks, with denormals flushed as the audio block does.
// Each case reports ns per sample and the real-time factor; factory patches also report the slowest
// block (99.9th percentile) as a fraction of that block's duration.

#include "dsp/flush_denormals.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "tests/support/full_patch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr float sampleRate = 48000.0f;

std::vector<sg::MidiEvent> eightNotes(uint8_t status = 0x90)
{
    std::vector<sg::MidiEvent> events;
    for (int k = 0; k < 8; ++k)
        events.push_back({0, status, static_cast<uint8_t>(48 + k * 3), 100});
    return events;
}

// CPU seconds per sample (printed with an SI prefix: "n" for nanoseconds) and seconds of audio per second
// of CPU.
void reportRealTime(benchmark::State& state, int blockSize)
{
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
}

// Rising edges of a sequencing module's gate, so a case whose sequence stands still is visible.
class GateWatch
{
public:
    explicit GateWatch(sg::Engine& engine)
    {
        for (const auto& module : engine.modules)
            for (size_t port = 0; port < module->moduleSpec->outputs.size(); ++port)
                if ((module->moduleSpec->id == "seq" || module->moduleSpec->id == "arp") &&
                    module->moduleSpec->outputs[port].id == "gate")
                    gate = &module->outputs[port];
    }

    bool watching() const { return gate != nullptr; }

    // Looks at the last chunk of the block only: enough for steps much longer than a block.
    void look()
    {
        if (gate == nullptr)
            return;
        const bool high = gate->samples[0][0] > 1.0f;
        if (high && !wasHigh)
            ++rises;
        wasHigh = high;
    }

    int rises = 0;

private:
    const sg::Signal* gate = nullptr;
    bool wasHigh = false;
};

void renderPatch(benchmark::State& state, sg::Engine& engine, int blockSize, bool trackSlowest)
{
    sg::dsp::ScopedFlushDenormals flush;
    std::vector<float> left(static_cast<size_t>(blockSize));
    std::vector<float> right(left.size());
    const auto notes = eightNotes();
    // A playing host, so that sequencers and arpeggiators following the transport step.
    sg::HostInfo host{.beatsPerMinute = 120.0, .playing = true, .ppqValid = true, .ppqPosition = 0.0};
    const double ppqPerBlock = blockSize * (host.beatsPerMinute / 60.0) / sampleRate;
    engine.process(left.data(), right.data(), blockSize, notes.data(), static_cast<int>(notes.size()), host);
    // Let envelopes open and tails fill before measuring.
    for (int i = 0; i < static_cast<int>(sampleRate) / blockSize; ++i)
    {
        host.ppqPosition += ppqPerBlock;
        engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
    }

    GateWatch steps(engine);
    std::vector<double> blockSeconds;
    if (trackSlowest)
        blockSeconds.reserve(1 << 20);
    for (auto _ : state)
    {
        host.ppqPosition += ppqPerBlock;
        const auto start = std::chrono::steady_clock::now();
        engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
        if (trackSlowest && blockSeconds.size() < blockSeconds.capacity())
            blockSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(left.data());
        steps.look();
    }
    reportRealTime(state, blockSize);
    if (steps.watching())
    {
        const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
        state.counters["steps_per_s"] = steps.rises / audioSeconds;
        if (steps.rises == 0 && audioSeconds > 1.0)
            state.SkipWithError("the sequence did not step");
    }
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

// Moving eight-voice signals for a kind's inputs: per voice and input a sine of its own frequency,
// precomputed for a whole period so the loop measures the kind and not the feeder.
class PolyFeed
{
public:
    static constexpr int chunks = 32;

    explicit PolyFeed(size_t numInputs) : signals(numInputs * chunks)
    {
        for (size_t input = 0; input < numInputs; ++input)
            for (int c = 0; c < chunks; ++c)
            {
                sg::Signal& signal = signals[input * chunks + static_cast<size_t>(c)];
                signal.channels = sg::maxVoices;
                for (int v = 0; v < sg::maxVoices; ++v)
                    for (int j = 0; j < sg::maxChunk; ++j)
                    {
                        const double t = static_cast<double>(c * sg::maxChunk + j) / (chunks * sg::maxChunk);
                        const double cycles = 1.0 + v + 2.0 * static_cast<double>(input);
                        signal.samples[v][j] = static_cast<float>(
                            3.0 * std::sin(2.0 * std::numbers::pi * cycles * t + 0.7 * static_cast<double>(input)));
                    }
            }
    }

    const sg::Signal* at(size_t input, int chunk) const
    {
        return &signals[input * chunks + static_cast<size_t>(chunk % chunks)];
    }

private:
    std::vector<sg::Signal> signals;
};

// One kind alone with eight held notes, every input fed by a moving eight-voice signal, driven chunk by
// chunk with the context the engine builds. Reports the voices its first output carries.
void singleKind(benchmark::State& state, const sg::ModuleSpec& spec)
{
    sg::dsp::ScopedFlushDenormals flush;
    std::unique_ptr<sg::Module> module = spec.factory();
    module->init(spec, 1);
    module->prepare(sampleRate);
    // A kind with a polyphony switch (the noise) renders one channel per voice only when it is on.
    for (int p = 0; p < module->numParams; ++p)
        if (spec.paramSpecs[static_cast<size_t>(p)].id == "poly")
            module->setParam(p, spec.paramSpecs[static_cast<size_t>(p)].max);
    const PolyFeed feed(module->inputs.size());

    sg::Signal pitch;
    sg::Signal gate;
    sg::Signal velocity;
    sg::Signal pressure;
    sg::Signal gateLevel;
    for (sg::Signal* s : {&pitch, &gate, &velocity, &pressure, &gateLevel})
        s->channels = sg::maxVoices;
    for (int v = 0; v < sg::maxVoices; ++v)
        for (int j = 0; j < sg::maxChunk; ++j)
        {
            pitch.samples[v][j] = static_cast<float>(v * 3 - 12) / 12.0f;
            gate.samples[v][j] = 10.0f;
            velocity.samples[v][j] = 8.0f;
            gateLevel.samples[v][j] = 1.0f;
        }
    int32_t held[sg::maxVoices];
    for (int v = 0; v < sg::maxVoices; ++v)
        held[v] = 48 + v * 3;
    float macros[sg::numMacros];
    std::fill(std::begin(macros), std::end(macros), 0.5f);

    sg::ProcessContext context;
    context.sampleRate = sampleRate;
    context.sampleTime = 1.0f / sampleRate;
    context.numSamples = sg::maxChunk;
    context.numVoices = sg::maxVoices;
    context.pitch = &pitch;
    context.gate = &gate;
    context.velocity = &velocity;
    context.pressure = &pressure;
    context.gateLevel = &gateLevel;
    context.playing = true;
    context.ppqValid = true;
    context.ppqPerSample = 2.0 / sampleRate;
    context.heldNotes = held;
    context.numHeldNotes = sg::maxVoices;
    context.macros = macros;

    int chunk = 0;
    auto runChunk = [&] {
        for (size_t i = 0; i < module->inputs.size(); ++i)
            module->inputs[i] = feed.at(i, chunk);
        module->process(context);
        context.ppqPosition += context.ppqPerSample * sg::maxChunk;
        ++chunk;
    };
    for (int i = 0; i < static_cast<int>(sampleRate) / sg::maxChunk; ++i)
        runChunk();
    for (auto _ : state)
    {
        runChunk();
        if (!module->outputs.empty())
            benchmark::DoNotOptimize(module->outputs[0].samples[0][0]);
    }
    reportRealTime(state, sg::maxChunk);
    int voices = 0;
    for (const auto& output : module->outputs)
        voices = std::max(voices, output.channels);
    state.counters["voices"] = voices;
}

// As many modules as a patch may hold and up to 150 cables, each into an input of its own: chains of every
// kind, cross-linked, with feedback.
void largePatch(benchmark::State& state)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    std::vector<sg::Module*> modules;
    const auto& specs = sg::registry();
    for (size_t i = 0; modules.size() < static_cast<size_t>(sg::Engine::maxModules) && i < specs.size() * 10; ++i)
    {
        const auto& spec = specs[i % specs.size()];
        if (sg::Module* m = engine.addModule(spec.id, 0, 0))
            modules.push_back(m);
    }
    std::set<std::pair<size_t, size_t>> taken;
    for (size_t round = 1; round <= 32 && taken.size() < 150; ++round)
        for (size_t i = 0; i < modules.size() && taken.size() < 150; ++i)
        {
            sg::Module* from = modules[i];
            const size_t target = (i * 7 + round * 13) % modules.size();
            sg::Module* to = modules[target];
            if (from == to || from->outputs.empty() || to->inputs.empty())
                continue;
            const size_t port = (i + round) % to->inputs.size();
            if (!taken.insert({target, port}).second)
                continue;
            engine.connect(from->id, static_cast<int>(round % from->outputs.size()), to->id, static_cast<int>(port), 0);
        }
    for (size_t i = modules.size(); i-- > 0;)
        if (!modules[i]->outputs.empty())
        {
            engine.connect(modules[i]->id, 0, sg::outputModuleId, 0, 0);
            break;
        }
    state.SetLabel(std::to_string(modules.size()) + " modules, " + std::to_string(engine.getCables().size()) +
                   " cables");
    renderPatch(state, engine, 512, false);
}

// A patch at the module limit, every input cabled, loaded over the same patch: all that setPatch does
// (building, preparing and wiring every module, then the swap). The mixer has the most to check and wire;
// the echo the most memory to clear, which the first load of a process pays for in fresh pages and later
// loads mostly in pages the last patch gave back. The replaced patch is destroyed outside the timing, as
// the processor does after the load.
void loadAtTheLimit(benchmark::State& state, const std::string& kind)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    const auto patch = sgtest::fullPatch(kind);
    for (auto _ : state)
    {
        auto replaced = engine.setPatch(patch);
        state.PauseTiming();
        replaced.clear();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(engine.modules.size() - 1) + " " + kind + ", " +
                   std::to_string(engine.cables.size()) + " cables");
}

// What a load does while it holds the audio lock, for the mixer patch above: the processing order.
void orderAtTheLimit(benchmark::State& state)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    engine.setPatch(sgtest::fullPatch("mixer"));
    for (auto _ : state)
    {
        std::lock_guard editLock(engine.editMutex);
        std::lock_guard audioLock(engine.audioMutex);
        engine.rebuildLocked();
    }
}

// Minutes of silence after the notes, without flushing denormals: the mean block time of the last ten
// seconds against that of the first ten after the release. Decaying memories that crawl through
// denormals show up as a ratio well above one.
void silence(benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr int minutes = 3;
    constexpr int blocksPerTenSeconds = static_cast<int>(sampleRate) * 10 / blockSize;
    constexpr int totalBlocks = static_cast<int>(sampleRate) * 60 * minutes / blockSize;
    sg::dsp::ScopedFlushDenormals keepDenormals(false);
    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    double early = 0.0;
    double late = 0.0;
    for (auto _ : state)
    {
        sg::Engine engine;
        engine.prepare(sampleRate);
        engine.setPatch(sg::makeTemplate(static_cast<int>(state.range(0))));
        const sg::HostInfo host{};
        const auto on = eightNotes(0x90);
        const auto off = eightNotes(0x80);
        engine.process(left.data(), right.data(), blockSize, on.data(), 8, host);
        for (int b = 0; b < blocksPerTenSeconds / 5; ++b)
            engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
        engine.process(left.data(), right.data(), blockSize, off.data(), 8, host);
        for (int b = 0; b < totalBlocks; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            engine.process(left.data(), right.data(), blockSize, nullptr, 0, host);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (b < blocksPerTenSeconds)
                early += seconds;
            else if (b >= totalBlocks - blocksPerTenSeconds)
                late += seconds;
        }
    }
    state.counters["late_over_early"] = late / early;
    state.SetLabel(sg::templateNames()[static_cast<size_t>(state.range(0))]);
}

// Other sessions share the machine: with --benchmark_repetitions the least disturbed run is reported too.
double smallest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

int registerAll()
{
    for (int index = 1; index <= 5; ++index)
        for (int block : {512, 64})
            benchmark::RegisterBenchmark("FactoryPatch", factoryPatch)
                ->Args({index, block})
                ->MinTime(0.5)
                ->ComputeStatistics("min", smallest)
                ->ComputeStatistics("max", largest);
    for (const auto& spec : sg::registry())
        if (spec.id != sg::outputKind)
            benchmark::RegisterBenchmark(("Kind/" + spec.id).c_str(),
                                         [&spec](benchmark::State& s) { singleKind(s, spec); })
                ->MinTime(0.2)
                ->ComputeStatistics("min", smallest)
                ->ComputeStatistics("max", largest);
    benchmark::RegisterBenchmark("LargePatch", largePatch)
        ->MinTime(0.5)
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest);
    for (const char* kind : {"mixer", "delay"})
        benchmark::RegisterBenchmark((std::string("LoadAtTheLimit/") + kind).c_str(),
                                     [kind](benchmark::State& s) { loadAtTheLimit(s, kind); })
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", smallest)
            ->ComputeStatistics("max", largest);
    benchmark::RegisterBenchmark("OrderAtTheLimit", orderAtTheLimit)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest);
    for (int index = 1; index <= 5; ++index)
        benchmark::RegisterBenchmark("Silence", silence)->Arg(index)->Iterations(1)->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
