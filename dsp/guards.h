#pragma once

// Conversions that cannot go undefined, and the checks that keep feedback memories and delay lines out of
// subnormal numbers and recover them from a NaN.

#include "dsp/lanes.h"

#include <algorithm>
#include <cmath>

namespace sg::dsp
{

// Float to int without undefined behaviour: NaN goes to lo, everything else is clamped first.
inline int clampToInt(float value, int lo, int hi)
{
    if (!(value >= static_cast<float>(lo)))
        return lo;
    if (value >= static_cast<float>(hi))
        return hi;
    return static_cast<int>(value);
}

// A choice or step parameter as an index: rounded to nearest and kept inside 0..count-1.
inline int choiceIndex(float value, int count)
{
    return clampToInt(std::round(value), 0, std::max(count - 1, 0));
}

// A value about to be stored in a delay line or feedback memory, with anything below 1e-15 in magnitude
// (far below hearing) turned into exact zero; a select, not a branch, so loops keep vectorising. A
// decaying loop then ends in zeros instead of crawling through subnormal numbers, which cost a hundred
// times more per operation on a machine that does not flush them, or circling at the smallest step a
// rounding trick would leave.
template <typename T>
inline T flushTiny(T value)
{
    return select(magnitude(value) < 1e-15f, T{}, value);
}

// State that went non-finite (NaN or infinite input) is cleared so the module recovers on the next chunk.
inline void resetIfNotFinite(float& state)
{
    if (!std::isfinite(state))
        state = 0.0f;
}

// Memories that decay in silence (filters, allpasses, envelopes) are cleared once they are far below
// anything audible, so a long silent tail ends in exact zeros rather than a crawl through denormals;
// a memory that went non-finite is cleared as well.
inline void settleState(float& state)
{
    if (!(std::abs(state) >= 1e-15f) || !std::isfinite(state))
        state = 0.0f;
}

} // namespace sg::dsp
