#pragma once

// Note values and beat lengths shared by the tempo-following kinds (LFO, clock, sequencer,
// arpeggiator, echo).

#include <string>
#include <string_view>
#include <vector>

namespace sg
{

// A note value such as "1/8T" or "1/4." as a length in quarter notes. A text without "/" is one beat;
// a denominator below 1 counts as 1. Allocation-free, so the audio thread may call it.
double divisionToBeats(std::string_view text);

// The LFO's "sync" choices: index 0 is free running.
const std::vector<std::string>& lfoDivisions();

// The sequencer's and arpeggiator's "div" choices.
const std::vector<std::string>& sequencerDivisions();

} // namespace sg
