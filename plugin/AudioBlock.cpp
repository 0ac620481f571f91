/*
 * Turns one block's JUCE MIDI into engine events and reads tempo and transport from the host's
 * play head, keeping only finite host values so the engine never sees infinity or NaN.
 */
#include "plugin/AudioBlock.h"

#include <algorithm>
#include <cmath>

namespace audioblock
{

void collectMidiEvents(const juce::MidiBuffer& midi, int numSamples, std::vector<sg::MidiEvent>& events)
{
    // Events already in the list count against this room, which is whatever is smaller of reserved
    // capacity and the cap, so push_back never reallocates: capacity 4096 gives 2048, capacity 100
    // gives 100.
    const size_t room = std::min(events.capacity(), static_cast<size_t>(maxEventsPerBlock));
    for (const auto metadata : midi)
    {
        if (metadata.numBytes <= 0)
            continue;
        if (events.size() >= room)
            break;

        sg::MidiEvent event;
        // Offsets are clamped into the block: position 600 in a 512-sample block becomes 511, a
        // negative one becomes 0, and a zero-length block still yields 0.
        event.sampleOffset = std::max(std::min(metadata.samplePosition, numSamples - 1), 0);
        event.status = metadata.data[0];
        event.firstData = metadata.numBytes > 1 ? metadata.data[1] : 0;
        event.secondData = metadata.numBytes > 2 ? metadata.data[2] : 0;
        events.push_back(event);
    }
}

sg::HostInfo readHostInfo(juce::AudioPlayHead* playHead)
{
    sg::HostInfo info;
    if (playHead == nullptr)
        return info;
    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return info;

    // A host's infinite tempo or position would poison every tempo-following module for good.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm))
        info.beatsPerMinute = *bpm;
    info.playing = position->getIsPlaying();
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite(*ppq))
    {
        info.ppqValid = true;
        info.ppqPosition = *ppq;
    }
    return info;
}

} // namespace audioblock
