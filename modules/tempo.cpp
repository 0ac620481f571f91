/*
 * Converts note-value texts into lengths in quarter notes and holds the fixed division lists the
 * LFO and sequencer offer, each built once on first call and handed out by reference.
 */
#include "modules/tempo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sg
{

namespace
{

// atof semantics on a piece of a text: leading blanks skipped, longest valid prefix, 0 when none.
double leadingNumber(std::string_view text)
{
    char buffer[64];
    // Copying into a stack buffer gives strtod the terminator it needs without allocating; any
    // text past 63 characters is ignored.
    const size_t length = std::min(text.size(), sizeof(buffer) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return std::strtod(buffer, nullptr);
}

} // namespace

double divisionToBeats(std::string_view text)
{
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return 1.0;

    const double numerator = leadingNumber(text.substr(0, slash));
    double denominator = leadingNumber(text.substr(slash + 1));
    if (!(denominator >= 1.0))
        denominator = 1.0; // also NaN
    // For "1/8T" this is 1 × 4 / 8 = 0.5, then × 2/3 ≈ 0.333 beats; "1/4." gives 1 × 1.5 = 1.5
    // beats.
    double beats = numerator * 4.0 / denominator;

    const char last = text.back();
    if (last == 'T')
        beats *= 2.0 / 3.0;
    else if (last == '.')
        beats *= 1.5;
    return beats;
}

const std::vector<std::string>& lfoDivisions()
{
    static const std::vector<std::string> d = {"Frei", "4/1",  "2/1", "1/1",  "1/2",
                                               "1/4",  "1/4T", "1/8", "1/8T", "1/16"};
    return d;
}

const std::vector<std::string>& sequencerDivisions()
{
    static const std::vector<std::string> d = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
    return d;
}

} // namespace sg
