// The rack's cost on the message thread with factory patch 1 playing, and with a patch at the module
// limit: the 30 Hz poll (every panel's refresh and the output meters) and a full repaint of a 1440 x 900
// rack into a software image. Audio renders on its own thread meanwhile, with notes held, so lights,
// meters and displays move. Then what a patch at the limit costs on its way in: the patch file read and
// loaded, and the rack's synchronisation with it.

#include "patchtext/PatchFiles.h"
#include "plugin/SurrgartenProcessor.h"
#include "tests/support/full_patch.h"
#include "ui/SurrgartenEditor.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/PatchArea.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{

class PlayingRack
{
public:
    // The patch, when given, is loaded before the rack exists, so no panel ever shows a replaced module.
    explicit PlayingRack(const std::optional<sg::PatchData>& patch = std::nullopt) : rack(loaded(processor, patch))
    {
        processor.prepareToPlay(48000.0, 512);
        rack.setLookAndFeel(&look);
        rack.setSize(1440, 900);
        rack.setVisible(true);
        audio = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            for (int note = 48; note < 56; note += 2)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            while (!stop)
            {
                processor.processBlock(buffer, midi);
                midi.clear();
                // About real time: a 512-sample block lasts 10.7 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    ~PlayingRack()
    {
        stop = true;
        audio.join();
        rack.setLookAndFeel(nullptr);
    }

    SurrgartenProcessor processor;
    VelmoLookAndFeel look;
    rack::PatchArea rack;

private:
    static SurrgartenProcessor& loaded(SurrgartenProcessor& processor, const std::optional<sg::PatchData>& patch)
    {
        if (patch.has_value())
            processor.loadPatch(*patch);
        return processor;
    }

    std::atomic<bool> stop{false};
    std::thread audio;
};

void RackTimerCallback(benchmark::State& state)
{
    PlayingRack playing;
    for (auto _ : state)
        playing.rack.pollLiveValues();
}
BENCHMARK(RackTimerCallback)->Unit(benchmark::kMicrosecond);

void RackFullRepaint(benchmark::State& state)
{
    PlayingRack playing;
    juce::Image image(juce::Image::ARGB, 1440, 900, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        playing.rack.paintEntireComponent(g, true);
    }
}
BENCHMARK(RackFullRepaint)->Unit(benchmark::kMillisecond);

// The patch at the limit these cases use: the kind with the most jacks to draw and cables to follow.
sg::PatchData patchAtTheLimit()
{
    return sgtest::fullPatch("mixer");
}

void RackTimerCallbackAtTheLimit(benchmark::State& state)
{
    PlayingRack playing(patchAtTheLimit());
    for (auto _ : state)
        playing.rack.pollLiveValues();
}
BENCHMARK(RackTimerCallbackAtTheLimit)->Unit(benchmark::kMicrosecond);

void RackFullRepaintAtTheLimit(benchmark::State& state)
{
    PlayingRack playing(patchAtTheLimit());
    juce::Image image(juce::Image::ARGB, 1440, 900, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        playing.rack.paintEntireComponent(g, true);
    }
}
BENCHMARK(RackFullRepaintAtTheLimit)->Unit(benchmark::kMillisecond);

// What every tick repaints for the output meters, at the limit: the meter area, with the rack under it
// and every cable over it.
void RackMeterRepaintAtTheLimit(benchmark::State& state)
{
    PlayingRack playing(patchAtTheLimit());
    juce::Image image(juce::Image::ARGB, 1440, 900, true, juce::SoftwareImageType());
    const auto& output = playing.rack.getOutputPanel();
    const auto meters = playing.rack.getLocalArea(&output, output.meterRepaintBounds());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(meters);
        playing.rack.paintEntireComponent(g, true);
    }
}
BENCHMARK(RackMeterRepaintAtTheLimit)->Unit(benchmark::kMicrosecond);

// Opening a patch file at the limit as the editor does: the text read and checked, then loaded over the
// same patch with no editor open, so the replaced modules die at once.
void PatchFileAtTheLimit(benchmark::State& state)
{
    SurrgartenProcessor processor;
    juce::MemoryOutputStream text;
    SurrgartenProcessor::patchToTree(patchAtTheLimit()).createXml()->writeTo(text, {});
    for (auto _ : state)
    {
        const auto result = patchfile::readText(static_cast<const char*>(text.getData()), text.getDataSize());
        processor.loadPatch(result.patch);
    }
    state.SetLabel(std::to_string(text.getDataSize() / 1024) + " KiB");
}
BENCHMARK(PatchFileAtTheLimit)->Unit(benchmark::kMillisecond);

// The editor's rack catching up with a patch at the limit that replaced another: every old panel and
// every parked module goes, a panel for each new module comes, the rows are packed. Echoes are the kind
// whose parked modules free the most memory. And the synchronisation that ends every edit of that rack,
// when no panel comes or goes.
void RackSyncAtTheLimit(benchmark::State& state, const std::string& kind, bool afterLoad)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    editor->setSize(1440, 900);
    rack::PatchArea* found = nullptr;
    for (auto* child : editor->getChildren())
        if (found == nullptr)
            found = dynamic_cast<rack::PatchArea*>(child);
    auto& rack = *found;
    const auto patch = sgtest::fullPatch(kind);
    processor.loadPatch(patch);
    rack.syncWithEngine();
    for (auto _ : state)
    {
        if (afterLoad)
        {
            // From a host's thread: on the message thread the load would let the rack catch up before it
            // returns, leaving nothing to measure here.
            state.PauseTiming();
            std::thread([&] { processor.loadPatch(patch); }).join();
            state.ResumeTiming();
        }
        rack.syncWithEngine();
    }
}
BENCHMARK_CAPTURE(RackSyncAtTheLimit, mixerLoaded, std::string("mixer"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RackSyncAtTheLimit, delayLoaded, std::string("delay"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RackSyncAtTheLimit, mixerEdited, std::string("mixer"), false)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
