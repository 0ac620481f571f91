// Renders every factory patch and every kind with a fixed playing script, and either writes the renders to
// a folder or compares them with the renders another build wrote there. For refactoring the module
// library: a change that should not change the sound shows here as the largest difference, in dB of the
// reference's peak, for each patch and kind.
//
//     sg_sound_check write DIR      # with the build before the change
//     sg_sound_check compare DIR    # with the build after it; fails above -100 dB

#include "dsp/flush_denormals.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "support/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr float sampleRate = 48000.0f;
constexpr double limitDb = -100.0;

// One render: named rows of samples (a patch's two channels, or a kind's outputs voice by voice).
struct Render
{
    std::string name;
    std::vector<std::vector<float>> rows;
};

// Odd block sizes among the usual ones, so that chunks shorter than 32 samples are played too.
constexpr int blockSizes[] = {512, 37, 64, 1, 200, 33, 512, 5};

Render renderPatch(int index)
{
    sg::Engine engine;
    engine.prepare(sampleRate);
    engine.setPatch(sg::makeTemplate(index));
    sg::HostInfo host{.beatsPerMinute = 120.0, .playing = true, .ppqValid = true, .ppqPosition = 0.0};
    Render render{"patch" + std::to_string(index), {{}, {}}};
    const int total = static_cast<int>(sampleRate) * 4;
    std::vector<float> left(512);
    std::vector<float> right(512);
    int done = 0;
    int block = 0;
    while (done < total)
    {
        const int n = std::min(blockSizes[block % std::size(blockSizes)], total - done);
        std::vector<sg::MidiEvent> events;
        // A chord, a bend and the wheel, the chord released, then a short line of single notes.
        auto at = [&](int sample) { return sample >= done && sample < done + n; };
        auto offset = [&](int sample) { return sample - done; };
        if (at(0))
            for (int k = 0; k < 8; ++k)
                events.push_back({offset(0), 0x90, static_cast<uint8_t>(48 + k * 3), static_cast<uint8_t>(60 + k * 8)});
        if (at(24000))
            events.push_back({offset(24000), 0xE0, 0, 90});
        if (at(36000))
            events.push_back({offset(36000), 0xB0, 1, 100});
        if (at(60000))
            for (int k = 0; k < 8; ++k)
                events.push_back({offset(60000), 0x80, static_cast<uint8_t>(48 + k * 3), 0});
        for (int step = 0; step < 12; ++step)
        {
            const int on = 96000 + step * 6000;
            const auto note = static_cast<uint8_t>(60 + (step * 5) % 17);
            if (at(on))
                events.push_back({offset(on), 0x90, note, static_cast<uint8_t>(40 + step * 7)});
            if (at(on + 4000))
                events.push_back({offset(on + 4000), 0x80, note, 0});
        }
        engine.process(left.data(), right.data(), n, events.data(), static_cast<int>(events.size()), host);
        render.rows[0].insert(render.rows[0].end(), left.begin(), left.begin() + n);
        render.rows[1].insert(render.rows[1].end(), right.begin(), right.begin() + n);
        host.ppqPosition += n * (host.beatsPerMinute / 60.0) / sampleRate;
        done += n;
        ++block;
    }
    return render;
}

// One kind alone, driven chunk by chunk as the engine would: `voices` held notes whose gates open and
// close, every input fed by a moving signal (one per voice, or one for all), every parameter at a fraction
// of its range (or at its default for a negative fraction).
Render renderKind(const sg::ModuleSpec& spec, int voices, bool polyInputs, float fraction)
{
    std::unique_ptr<sg::Module> module = spec.factory();
    module->init(spec, 1);
    module->prepare(sampleRate);
    if (fraction >= 0.0f)
        for (int p = 0; p < module->numParams; ++p)
        {
            const auto& param = spec.paramSpecs[static_cast<size_t>(p)];
            float value = param.min + fraction * (param.max - param.min);
            if (param.stepped || !param.choices.empty())
                value = std::round(value);
            module->setParam(p, value);
        }

    std::vector<sg::Signal> inputs(module->inputs.size());
    sg::Signal pitch, gate, velocity, pressure, gateLevel;
    for (sg::Signal* s : {&pitch, &gate, &velocity, &pressure, &gateLevel})
        s->channels = voices;
    for (auto& input : inputs)
        input.channels = polyInputs ? voices : 1;
    int32_t held[sg::maxVoices];
    for (int v = 0; v < sg::maxVoices; ++v)
        held[v] = 48 + v * 3;
    const float macros[8] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.4f, 0.6f};

    sg::ProcessContext context;
    context.sampleRate = sampleRate;
    context.sampleTime = 1.0f / sampleRate;
    context.numVoices = voices;
    context.pitch = &pitch;
    context.gate = &gate;
    context.velocity = &velocity;
    context.pressure = &pressure;
    context.gateLevel = &gateLevel;
    context.playing = true;
    context.ppqValid = true;
    context.ppqPerSample = 2.0 / sampleRate;
    context.heldNotes = held;
    context.numHeldNotes = voices;
    context.macros = macros;

    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "-v%d%s-%s", voices, polyInputs ? "poly" : "mono",
                  fraction < 0.0f ? "default" : std::to_string(static_cast<int>(fraction * 100)).c_str());
    Render render{"kind-" + spec.id + suffix, {}};
    render.rows.resize(module->outputs.size() * sg::maxVoices);

    constexpr int chunkSizes[] = {32, 32, 7, 32, 1, 19, 32, 32, 31};
    const int total = static_cast<int>(sampleRate);
    int done = 0;
    for (int c = 0; done < total; ++c)
    {
        const int n = std::min(chunkSizes[c % std::size(chunkSizes)], total - done);
        for (int v = 0; v < voices; ++v)
            for (int j = 0; j < n; ++j)
            {
                const int t = done + j;
                // Each voice's gate opens for a while, closes, and opens again.
                const bool open = ((t + v * 1500) / 12000) % 2 == 0;
                pitch.samples[v][j] = static_cast<float>(v * 3 - 12) / 12.0f + 0.2f * std::sin(t * 0.0003f);
                gate.samples[v][j] = open ? 10.0f : 0.0f;
                velocity.samples[v][j] = 5.0f + v * 0.5f;
                pressure.samples[v][j] = 2.0f * v / voices;
                gateLevel.samples[v][j] = open ? 1.0f : 0.0f;
            }
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            for (int v = 0; v < inputs[i].channels; ++v)
                for (int j = 0; j < n; ++j)
                {
                    const double t = (done + j) / static_cast<double>(sampleRate);
                    const double hz = 1.5 + 0.37 * v + 3.1 * static_cast<double>(i);
                    // A slow sine with a step on top, so that clock and trigger inputs see edges.
                    inputs[i].samples[v][j] =
                        static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * hz * t + 0.7 * i) +
                                           (std::fmod(t * (2.0 + i), 1.0) < 0.5 ? 4.0 : -1.0));
                }
            module->inputs[i] = &inputs[i];
        }
        context.numSamples = n;
        module->process(context);
        context.ppqPosition += context.ppqPerSample * n;
        for (size_t o = 0; o < module->outputs.size(); ++o)
            for (int v = 0; v < sg::maxVoices; ++v)
            {
                const sg::Signal& out = module->outputs[o];
                auto& row = render.rows[o * sg::maxVoices + static_cast<size_t>(v)];
                // A one-channel output stands for every voice: stored once.
                if (v < out.channels)
                    row.insert(row.end(), out.samples[v], out.samples[v] + n);
                else
                    row.insert(row.end(), static_cast<size_t>(n), 0.0f);
            }
        done += n;
    }
    return render;
}

std::vector<Render> renderAll()
{
    sg::dsp::ScopedFlushDenormals flush;
    std::vector<Render> renders;
    for (int index = 0; index < static_cast<int>(sg::templateNames().size()); ++index)
        renders.push_back(renderPatch(index));
    for (const auto& spec : sg::registry())
    {
        if (spec.id == sg::outputKind)
            continue;
        renders.push_back(renderKind(spec, 8, true, -1.0f));
        renders.push_back(renderKind(spec, 3, false, -1.0f));
        renders.push_back(renderKind(spec, 8, true, 0.25f));
        renders.push_back(renderKind(spec, 5, true, 0.8f));
    }
    return renders;
}

bool write(const std::string& dir, const std::vector<Render>& renders)
{
    for (const auto& render : renders)
    {
        std::ofstream file(dir + "/" + render.name + ".f32", std::ios::binary);
        const auto rows = static_cast<uint32_t>(render.rows.size());
        file.write(reinterpret_cast<const char*>(&rows), sizeof rows);
        for (const auto& row : render.rows)
        {
            const auto length = static_cast<uint32_t>(row.size());
            file.write(reinterpret_cast<const char*>(&length), sizeof length);
            file.write(reinterpret_cast<const char*>(row.data()),
                       static_cast<std::streamsize>(row.size() * sizeof(float)));
        }
        if (!file)
        {
            std::fprintf(stderr, "cannot write %s\n", render.name.c_str());
            return false;
        }
    }
    std::printf("wrote %zu renders to %s\n", renders.size(), dir.c_str());
    return true;
}

bool read(const std::string& path, std::vector<std::vector<float>>& rows)
{
    std::ifstream file(path, std::ios::binary);
    uint32_t count = 0;
    if (!file.read(reinterpret_cast<char*>(&count), sizeof count) || count > 4096)
        return false;
    rows.resize(count);
    for (auto& row : rows)
    {
        uint32_t length = 0;
        if (!file.read(reinterpret_cast<char*>(&length), sizeof length) || length > (1u << 24))
            return false;
        row.resize(length);
        if (!file.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(length * sizeof(float))))
            return false;
    }
    return true;
}

// The largest difference in dB of the reference's peak (at least 1 mV, so a silent output does not turn
// rounding noise into a large figure). Any difference in shape or in NaN counts as +inf.
double differenceDb(const std::vector<std::vector<float>>& reference, const std::vector<std::vector<float>>& now)
{
    if (reference.size() != now.size())
        return INFINITY;
    double peak = 1.0e-3;
    double worst = 0.0;
    for (size_t r = 0; r < reference.size(); ++r)
    {
        if (reference[r].size() != now[r].size())
            return INFINITY;
        for (size_t i = 0; i < reference[r].size(); ++i)
        {
            const float a = reference[r][i];
            const float b = now[r][i];
            if (std::isnan(a) != std::isnan(b) || std::isinf(a) != std::isinf(b))
                return INFINITY;
            if (std::isfinite(a))
            {
                peak = std::max(peak, static_cast<double>(std::abs(a)));
                worst = std::max(worst, std::abs(static_cast<double>(a) - static_cast<double>(b)));
            }
        }
    }
    return worst == 0.0 ? -INFINITY : sgtest::decibels(worst / peak);
}

bool compare(const std::string& dir, const std::vector<Render>& renders)
{
    bool good = true;
    double overall = -INFINITY;
    std::string patchOrKind;
    double groupWorst = -INFINITY;
    auto group = [](const std::string& name) { return name.substr(0, name.find('-', 5)); };
    auto flush = [&] {
        if (!patchOrKind.empty())
            std::printf("%-28s %8.1f dB\n", patchOrKind.c_str(), groupWorst);
    };
    for (const auto& render : renders)
    {
        std::vector<std::vector<float>> reference;
        double db = INFINITY;
        if (!read(dir + "/" + render.name + ".f32", reference))
            std::printf("%s: no reference\n", render.name.c_str());
        else
            db = differenceDb(reference, render.rows);
        if (db > limitDb)
        {
            std::printf("%s: %.1f dB\n", render.name.c_str(), db);
            good = false;
        }
        if (group(render.name) != patchOrKind)
        {
            flush();
            patchOrKind = group(render.name);
            groupWorst = -INFINITY;
        }
        groupWorst = std::max(groupWorst, db);
        overall = std::max(overall, db);
    }
    flush();
    std::printf("largest difference %.1f dB over %zu renders (limit %.0f dB): %s\n", overall, renders.size(), limitDb,
                good ? "same sound" : "DIFFERENT");
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "compare") != 0))
    {
        std::fprintf(stderr, "usage: %s write|compare DIR\n", argv[0]);
        return 2;
    }
    const auto renders = renderAll();
    const bool ok = std::strcmp(argv[1], "write") == 0 ? write(argv[2], renders) : compare(argv[2], renders);
    return ok ? 0 : 1;
}
