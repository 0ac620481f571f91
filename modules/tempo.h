#pragma once

// Note values and beat lengths shared by the tempo-following kinds (LFO, clock, sequencer,
// arpeggiator, echo).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sg
{

// A note value such as "1/8T" or "1/4." as a length in quarter notes. A text without "/" is one beat;
// a denominator below 1 counts as 1. Allocation-free, so the audio thread may call it.
double divisionToBeats(std::string_view text);

// The beat length of each "sync" choice of a kind whose first choice ("Frei") runs free and counts 0. Worked
// out when the module is made, off the audio thread, so that a chunk reads a table instead of parsing text.
template <size_t N>
std::array<double, N> syncChoiceBeats(const std::vector<std::string>& choices)
{
    std::array<double, N> beats{};
    for (size_t k = 1; k < N && k < choices.size(); ++k)
        beats[k] = divisionToBeats(choices[k]);
    return beats;
}

// The LFO's "sync" choices: index 0 is free running.
const std::vector<std::string>& lfoDivisions();

// The sequencer's and arpeggiator's "div" choices.
const std::vector<std::string>& sequencerDivisions();

} // namespace sg
