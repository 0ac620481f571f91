#pragma once

// Shared by the fuzz targets that go through the JUCE processor.

#include "fuzz_support.h"

#include "engine/templates.h"
#include "plugin/SurrgartenProcessor.h"

#include <cstdlib>

namespace sgfuzz
{

// JUCE's message manager without a window, as in the processor tests; made once for the whole run and
// never shut down: at exit JUCE's own statics are already gone, and shutting down would free them twice.
inline void initialiseJuce()
{
    static const bool initialised = [] {
        juce::initialiseJuce_GUI();
        return true;
    }();
    (void) initialised;
}

inline SurrgartenProcessor& processorNamed(int which)
{
    static SurrgartenProcessor* processors[2] = {};
    if (processors[which] == nullptr)
    {
        processors[which] = new SurrgartenProcessor();
        processors[which]->prepareToPlay(48000.0, 256);
    }
    return *processors[which];
}

// A few device blocks with notes through processBlock; what comes out must be audio.
inline void playBlocks(SurrgartenProcessor& processor)
{
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 67, 0.6f), 10);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 200);
    for (int block = 0; block < 3; ++block)
    {
        processor.processBlock(buffer, midi);
        requireSaneOutput(buffer.getReadPointer(0), buffer.getReadPointer(1), buffer.getNumSamples());
        midi.clear();
    }
}

// With SG_FUZZ_WRITE_SEEDS=<folder> a target writes its seed inputs (made from the factory patches) into
// that folder and exits, instead of fuzzing; that is how fuzz/corpus was made.
template <typename MakeSeed>
void writeSeedsIfAsked(MakeSeed makeSeed)
{
    const char* folder = std::getenv("SG_FUZZ_WRITE_SEEDS");
    if (folder == nullptr)
        return;
    for (int index = 0; index <= 5; ++index)
    {
        const juce::MemoryBlock seed = makeSeed(index);
        juce::File(folder)
            .getChildFile("factory-" + juce::String(index))
            .replaceWithData(seed.getData(), seed.getSize());
    }
    std::exit(0);
}

} // namespace sgfuzz
