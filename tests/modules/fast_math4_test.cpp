/*
 * Checks that each four-lane SSE function gives bit-identical results to its one-lane counterpart,
 * over a dense sweep plus edge values. phases builds the sweep, and each case stretches and clamps
 * it into that function's range. The test then loads four floats at a time and compares every
 * lane's bits with the scalar call. It is compiled only where __SSE2__ is defined.
 */
#include "modules/dsp/fast_math4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)

namespace
{

// 4000001 values from −40 to 40 in steps of 2e-5, followed by zeros of both signs, subnormals,
// large magnitudes, infinities, NaN and the float extremes. 0.125 pads the count to a multiple of
// four, so every load fills four lanes.
std::vector<float> phases()
{
    std::vector<float> t;
    for (int i = -2000000; i <= 2000000; ++i)
        t.push_back(static_cast<float>(i) * 2.0e-5f);
    for (float special : {0.0f, -0.0f, 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, 1.0f, 1e-40f, -1e-40f, 999999.5f, 1.0e6f,
                          -1.0e6f, 3.0e7f, -3.0e7f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()})
        t.push_back(special);
    while (t.size() % 4 != 0)
        t.push_back(0.125f);
    return t;
}

} // namespace

// Four lanes must give what the one-lane function gives, bit for bit, so a loop can take either.
TEST(FastMath4, EachFunctionMatchesItsOneLaneOriginalInEveryBit)
{
    const struct
    {
        const char* name;
        __m128 (*four)(__m128);
        float (*one)(float);
        float scale; // the sweep of phases stretched over the function's working range
        float lowest = -std::numeric_limits<float>::infinity(); // and held inside it where it has an edge
        float highest = std::numeric_limits<float>::infinity();
    } cases[] = {
        {"sinTurns", sg::dsp::sinTurns4, sg::dsp::sinTurns, 1.0f},
        {"tanhFast", sg::dsp::tanhFast4, sg::dsp::tanhFast, 0.25f},
        {"clamp", [](__m128 x) { return sg::dsp::clamp4(x, -1.0f, 1.0f); },
         [](float x) { return std::clamp(x, -1.0f, 1.0f); }, 0.1f},
        {"exp2NonNegative", sg::dsp::exp2NonNegative4, sg::dsp::exp2NonNegative, 3.0f, 0.0f, 125.0f},
    };
    for (const auto& c : cases)
    {
        auto t = phases();
        for (float& x : t)
        {
            // With these scales, sinTurns sweeps ±40, tanhFast ±10 and clamp ±4; exp2NonNegative
            // sweeps up to 120, with larger specials held at 125 and negatives at 0.
            x = std::clamp(x * c.scale, c.lowest, c.highest);
            // std::clamp passes NaN through unchanged, so only a case with a finite lowest swaps
            // it for that bound; the other functions get NaN itself.
            if (std::isnan(x) && std::isfinite(c.lowest))
                x = c.lowest;
        }
        for (size_t i = 0; i < t.size(); i += 4)
        {
            float lanes[4];
            _mm_storeu_ps(lanes, c.four(_mm_loadu_ps(&t[i])));
            // Comparing bit patterns also checks signed zeros and NaN payloads, which == on floats
            // would not.
            for (size_t j = 0; j < 4; ++j)
                ASSERT_EQ(std::bit_cast<uint32_t>(lanes[j]), std::bit_cast<uint32_t>(c.one(t[i + j])))
                    << c.name << " at " << t[i + j];
        }
    }
}

#endif
