#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sg
{

// Linear interpolation `whole` + `fraction` samples (fraction in [0, 1)) behind `writeIndex` in a ring of
// power-of-two length: the one read every delay shares, whether it holds a DelayLine or loops over a
// chunk of its own buffer.
inline float readRing(const float* buffer, int32_t mask, int32_t writeIndex, int32_t whole, float fraction)
{
    int32_t index = writeIndex - whole;
    float t = 0.0f;
    if (fraction > 0.0f)
    {
        index -= 1;
        t = 1.0f - fraction;
    }
    const float a = buffer[index & mask];
    const float b = buffer[(index + 1) & mask];
    return a + (b - a) * t;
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
