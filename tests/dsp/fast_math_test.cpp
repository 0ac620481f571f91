#include "dsp/fast_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

namespace
{

// One value or four lanes at a time: every approximation is a template over both, and each is held to the
// library in both forms.
template <typename T>
class Approximation : public ::testing::Test
{
};

using LaneTypes = ::testing::Types<float, sg::dsp::Quad>;
TYPED_TEST_SUITE(Approximation, LaneTypes);

// Four consecutive arguments through f, one at a time for float and side by side for a quad.
template <typename T>
void applyFour(T (*f)(T), const float* x, float* out)
{
    if constexpr (std::is_same_v<T, float>)
        for (int i = 0; i < 4; ++i)
            out[i] = f(x[i]);
    else
        sg::dsp::storeQuad(out, f(sg::dsp::loadQuad(x)));
}

// The per-sample approximations against the library, over their whole working range. The bounds are
// relative to a full-scale signal: 1e-6 is -120 dB, below the noise floor of any playback chain.
TYPED_TEST(Approximation, StaysWithinInaudibleDistanceOfTheLibraryFunction)
{
    using T = TypeParam;
    const struct
    {
        std::string name;
        T (*fast)(T);
        double (*exact)(double);
        double from;
        double to;
        double bound;
        bool relative;
    } cases[] = {
        {"sinTurns", sg::dsp::sinTurns<T>, [](double t) { return std::sin(2.0 * M_PI * t); }, -40.0, 40.0, 6e-7, false},
        {"sinOfPhase", sg::dsp::sinOfPhase<T>, [](double t) { return std::sin(2.0 * M_PI * t); }, -0.5, 0.999999, 6e-7,
         false},
        {"tanhFast", sg::dsp::tanhFast<T>, [](double x) { return std::tanh(x); }, -30.0, 30.0, 6e-7, false},
        {"exp2Fast", sg::dsp::exp2Fast<T>, [](double x) { return std::exp2(x); }, -60.0, 60.0, 5e-7, true},
        {"exp2NonNegative", sg::dsp::exp2NonNegative<T>, [](double x) { return std::exp2(x); }, 0.0, 125.0, 5e-7, true},
        {"exp2NonPositive", sg::dsp::exp2NonPositive<T>, [](double x) { return std::exp2(x); }, -125.0, 0.0, 5e-7,
         true},
        {"tanBelowQuarterTurn", sg::dsp::tanBelowQuarterTurn<T>, [](double x) { return std::tan(x); }, 1e-5, 1.52, 5e-6,
         true},
    };
    for (const auto& c : cases)
    {
        double worst = 0.0;
        double worstAt = c.from;
        constexpr int steps = 2000000;
        for (int i = 0; i <= steps; i += 4)
        {
            float x[4];
            float y[4];
            for (int k = 0; k < 4; ++k)
                x[k] = static_cast<float>(c.from + (c.to - c.from) * std::min(i + k, steps) / steps);
            applyFour(c.fast, x, y);
            for (int k = 0; k < 4; ++k)
            {
                const double exact = c.exact(x[k]);
                double error = std::abs(y[k] - exact);
                if (c.relative)
                    error /= std::abs(exact);
                if (error > worst)
                {
                    worst = error;
                    worstAt = x[k];
                }
            }
        }
        EXPECT_LT(worst, c.bound) << c.name << " at " << worstAt;
    }
}

// The inlined exponential that stands in for the library call on pitch paths: within one unit in the last
// place of the library everywhere (on glibc it returns its very floats), and its answers at the edges.
TEST(FastMath, ExactExponentialGivesTheLibrarysFloats)
{
    constexpr int steps = 2000000;
    for (int i = 0; i <= steps; ++i)
    {
        const float x = -140.0f + 280.0f * static_cast<float>(i) / steps;
        const float got = sg::dsp::exp2Exact(x);
        const float want = std::exp2(x);
        // One unit in the last place, of a normal float or of the smallest subnormal.
        const bool close = got == want || std::abs(got - want) <= std::max(std::abs(want) * 1.2e-7f, 1.5e-45f);
        ASSERT_TRUE(close) << "at " << x << ": " << got << " against " << want;
    }
    for (const float x :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f})
        EXPECT_EQ(sg::dsp::exp2Exact(x), std::exp2(x)) << x;
    EXPECT_TRUE(std::isnan(sg::dsp::exp2Exact(std::numeric_limits<float>::quiet_NaN())));
}

// The row form pairs values in one register; each must still come out as the one-at-a-time float, NaN
// and the held edges included.
TEST(FastMath, ExactExponentialRowMatchesOneAtATime)
{
    constexpr int steps = 1 << 21;
    constexpr int row = 32;
    float in[row];
    float out[row];
    for (int i = 0; i < steps; i += row)
    {
        for (int k = 0; k < row; ++k)
            in[k] = -170.0f + 340.0f * static_cast<float>(i + k) / steps;
        sg::dsp::exp2ExactRow(in, out, row);
        for (int k = 0; k < row; ++k)
            ASSERT_EQ(out[k], sg::dsp::exp2Exact(in[k])) << "at " << in[k];
    }
    const float edges[] = {std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1e30f,
                           -1e30f,
                           0.0f,
                           -0.0f,
                           1.0f / 64.0f,
                           -1.0f / 64.0f};
    sg::dsp::exp2ExactRow(edges, out, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out[k], sg::dsp::exp2Exact(edges[k])) << edges[k];
    const float nans[] = {std::numeric_limits<float>::quiet_NaN(), 2.0f};
    sg::dsp::exp2ExactRow(nans, out, 2);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 4.0f);
}

// The short, row and one-value forms share their coefficients, and each keeps the floats it has always
// given: a coefficient mistyped or read from the wrong place in a shared series moves these, and with them
// every patch's sound.
TEST(FastMath, KeepsItsFloatsToTheBit)
{
    const auto exp2Row = [](float x) {
        const float in[2] = {x, 0.0f};
        float out[2];
        sg::dsp::exp2ExactRow(in, out, 2);
        return out[0];
    };
    const struct
    {
        const char* name;
        float (*f)(float);
        float x;
        float want;
    } cases[] = {
        {"tanhFast", sg::dsp::tanhFast<float>, -0x1.4p+1f, -0x1.f92582p-1f},
        {"tanhFast", sg::dsp::tanhFast<float>, -0x1.47ae14p-7f, -0x1.47ab46p-7f},
        {"tanhFast", sg::dsp::tanhFast<float>, 0x1.19999ap+0f, 0x1.99db04p-1f},
        {"tanhFast", sg::dsp::tanhFast<float>, 0x1.cp+2f, 0x1.ffffc8p-1f},
        {"tanhShort", sg::dsp::tanhShort<float>, -0x1.2p+3f, -0x1.fffff4p-1f},
        {"tanhShort", sg::dsp::tanhShort<float>, -0x1.47ae14p-7f, -0x1.47ab48p-7f},
        {"tanhShort", sg::dsp::tanhShort<float>, 0x1.333334p-2f, 0x1.2a4ddcp-2f},
        {"tanhShort", sg::dsp::tanhShort<float>, 0x1p+2f, 0x1.ffa818p-1f},
        {"sinOfPhase", sg::dsp::sinOfPhase<float>, -0x1.0a3d7p-2f, -0x1.fefd5ap-1f},
        {"sinOfPhase", sg::dsp::sinOfPhase<float>, 0x1.0a3d7p-3f, 0x1.753b6p-1f},
        {"sinOfPhase", sg::dsp::sinOfPhase<float>, 0x1p-2f, 0x1.fffffcp-1f},
        {"sinOfPhase", sg::dsp::sinOfPhase<float>, 0x1.f5c29p-2f, 0x1.0130a8p-4f},
        {"sinOfPhase", sg::dsp::sinOfPhase<float>, 0x1.f0a3d8p-1f, -0x1.7fc1bp-3f},
        {"tanBelowQuarterTurn", sg::dsp::tanBelowQuarterTurn<float>, 0x1.99999ap-3f, 0x1.9f267p-3f},
        {"tanBelowQuarterTurn", sg::dsp::tanBelowQuarterTurn<float>, 0x1.ccccccp-1f, 0x1.4299b8p+0f},
        {"tanBelowQuarterTurn", sg::dsp::tanBelowQuarterTurn<float>, 0x1.8p+0f, 0x1.c33ec4p+3f},
        {"exp2Exact", sg::dsp::exp2Exact, -0x1.44ccccp+4f, 0x1.9fdf9ap-21f},
        {"exp2Exact", sg::dsp::exp2Exact, -0x1p-6f, 0x1.fa7c18p-1f},
        {"exp2Exact", sg::dsp::exp2Exact, 0x1.7ae148p-2f, 0x1.4ad7a2p+0f},
        {"exp2Exact", sg::dsp::exp2Exact, 0x1.fe6666p+4f, 0x1.ddb678p+31f},
        {"exp2ExactRow", exp2Row, 0x1.0624dep-10f, 0x1.002d72p+0f},
        {"exp2ExactRow", exp2Row, 0x1.6p+2f, 0x1.6a09e6p+5f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(c.f(c.x)), std::bit_cast<uint32_t>(c.want))
            << c.name << " at " << c.x << " gives " << c.f(c.x) << ", not " << c.want;
}

TEST(FastMath, KeepsTheShapeOfTheCurves)
{
    // A soft clipper must stay odd, bounded and rising, or it would add even harmonics or fold over; near
    // the rails a step back of a few units in the last place (-130 dB) is rounding, not a fold.
    float previous = -2.0f;
    for (float x = -12.0f; x <= 12.0f; x += 1.0f / 1024.0f)
    {
        const float y = sg::dsp::tanhFast(x);
        EXPECT_EQ(y, -sg::dsp::tanhFast(-x));
        EXPECT_LE(std::abs(y), 1.0f);
        EXPECT_GE(y, previous - 5e-7f) << x;
        previous = y;
    }
    EXPECT_EQ(sg::dsp::tanhFast(0.0f), 0.0f);
    EXPECT_EQ(sg::dsp::sinTurns(0.0f), 0.0f);
    EXPECT_EQ(sg::dsp::sinTurns(0.5f), 0.0f);
    EXPECT_EQ(sg::dsp::exp2Fast(0.0f), 1.0f);
    EXPECT_EQ(sg::dsp::exp2Fast(3.0f), 8.0f);
    EXPECT_EQ(sg::dsp::exp2NonNegative(0.0f), 1.0f);
    EXPECT_EQ(sg::dsp::exp2NonPositive(0.0f), 1.0f);
    EXPECT_EQ(sg::dsp::exp2NonPositive(-3.0f), 0.125f);
    // A loop gain just short of one must not round up to one, or a string would ring for ever.
    EXPECT_LT(sg::dsp::exp2NonPositive(-1e-6f), 1.0f);
    EXPECT_EQ(sg::dsp::exp2NonPositive(-1000.0f), std::exp2(-126.0f));
    EXPECT_EQ(sg::dsp::exp2NonPositive(std::nanf("")), std::exp2(-126.0f));
    // Out of range and NaN land on the ends instead of on infinities or undefined conversions.
    EXPECT_EQ(sg::dsp::exp2Fast(1000.0f), std::exp2(127.0f));
    EXPECT_EQ(sg::dsp::exp2Fast(std::nanf("")), std::exp2(-126.0f));
    EXPECT_TRUE(std::isfinite(sg::dsp::sinTurns(std::nanf(""))));
    EXPECT_TRUE(std::isfinite(sg::dsp::sinTurns(1e30f)));
}

} // namespace
