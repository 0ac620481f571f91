// The rack's cost on the message thread with factory patch 1 playing: the 30 Hz poll (every panel's
// refresh and the output meters) and a full repaint of a 1440 x 900 rack into a software image.
// Audio renders on its own thread meanwhile, with notes held, so lights, meters and displays move.

#include "plugin/SurrgartenProcessor.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/PatchArea.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

class PlayingRack
{
public:
    PlayingRack() : rack(processor)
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
    std::atomic<bool> stop{false};
    std::thread audio;
};

void RackTimerCallback(benchmark::State& state)
{
    PlayingRack playing;
    for (auto _ : state)
        playing.rack.timerCallback();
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
