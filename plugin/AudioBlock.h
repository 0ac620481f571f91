#pragma once

#include "engine/engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What one audio block hands the engine besides the audio: the block's MIDI as engine events and the host's
// tempo and transport. Plain functions of JUCE's buffer and play head, so the audio block's rules can be
// checked without a device.
namespace audioblock
{

// The events of one block the engine hears at the most; the processor reserves room for this many once.
inline constexpr int maxEventsPerBlock = 2048;

// Appends the block's MIDI as engine events, offsets inside the block; the list holds at most
// maxEventsPerBlock and never grows beyond its room, so the audio thread does not allocate.
void collectMidiEvents(const juce::MidiBuffer& midi, int numSamples, std::vector<sg::MidiEvent>& events);

// Tempo and transport as the host reports them; 120 BPM, stopped, no position otherwise.
sg::HostInfo readHostInfo(juce::AudioPlayHead* playHead);

} // namespace audioblock
