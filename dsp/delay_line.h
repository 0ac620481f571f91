#pragma once

#include "dsp/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sg::dsp
{

// A read `delay` samples back (not negative) taken apart once, so that many reads can share it: how many
// samples back the older of the two neighbours lies (returned) and how far toward the newer one the read
// goes (`towardsNewer`, in [0, 1]). A whole delay reads its sample alone.
template <typename T>
inline IntOf<T> splitDelay(T delay, T& towardsNewer)
{
    const IntOf<T> whole = truncateToInt(delay);
    const T fraction = delay - toFloat(whole);
    const auto between = fraction > 0.0f;
    towardsNewer = onlyWhere(between, 1.0f - fraction);
    return whole + oneWhere(between);
}

// The linear interpolation every delay read shares, between the older sample and the one after it.
template <typename T>
inline T interpolateTowards(T older, T newer, T towardsNewer)
{
    return older + (newer - older) * towardsNewer;
}

} // namespace sg::dsp

namespace sg
{

// Linear interpolation `whole` + `fraction` samples (fraction in [0, 1)) behind `writeIndex` in a ring of
// power-of-two length: the one read every delay shares, whether it holds a DelayLine or loops over a
// chunk of its own buffer.
inline float readRing(const float* buffer, int32_t mask, int32_t writeIndex, int32_t whole, float fraction)
{
    int32_t index = writeIndex - whole;
    float towardsNewer = 0.0f;
    if (fraction > 0.0f)
    {
        index -= 1;
        towardsNewer = 1.0f - fraction;
    }
    return dsp::interpolateTowards(buffer[index & mask], buffer[(index + 1) & mask], towardsNewer);
}

// A float ring buffer of power-of-two length, read at fractional delays with linear interpolation.
struct DelayLine
{
    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;

    // Sized and cleared off the audio thread (in prepare) for at least minLength samples.
    void resize(int64_t minLength)
    {
        int64_t length = 1;
        while (length < minLength)
            length *= 2;
        buffer.assign(static_cast<size_t>(length), 0.0f);
        mask = static_cast<int32_t>(length - 1);
        writeIndex = 0;
    }

    void clear()
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    // The value written `delay` samples ago. The whole and fractional parts of the delay are taken apart
    // before the position is formed, so that long lines keep their sub-sample precision.
    float read(float delay) const
    {
        if (buffer.empty())
            return 0.0f;
        if (!(delay >= 0.0f))
            delay = 0.0f; // NaN as well
        if (delay > static_cast<float>(mask))
            delay = static_cast<float>(mask);
        const float whole = std::floor(delay);
        return read(static_cast<int32_t>(whole), delay - whole);
    }

    // The same read for a delay already split into whole samples and a fraction in [0, 1): callers that
    // keep a long, gliding delay in double precision split it there, so no float ever holds the sum.
    float read(int32_t wholeSamples, float fraction) const
    {
        if (buffer.empty())
            return 0.0f;
        return readRing(buffer.data(), mask, writeIndex, wholeSamples, fraction);
    }

    void write(float value)
    {
        buffer[static_cast<size_t>(writeIndex)] = value;
        writeIndex = (writeIndex + 1) & mask;
    }
};

} // namespace sg
