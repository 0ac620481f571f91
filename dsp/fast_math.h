#pragma once

// Transcendental functions for the per-sample paths, written without calls and without branches so a
// loop over samples or voices stays inlined and can be vectorised. Each is written once as a template over
// `float` and `dsp::Quad` in the vocabulary of lanes.h, so four lanes give exactly what one value gives.
// Each stays within a few parts in ten million of the library function (about -125 dB of full scale, far
// below anything audible); the bounds are checked in tests/dsp/fast_math_test.cpp.

#include "dsp/lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sg::dsp
{

// A polynomial by Horner's rule from its coefficients, highest power first. Starting at coefficient `first`
// skips the highest terms, for a shorter range than the one the series is kept for.
template <size_t first = 0, typename T, size_t N>
inline T horner(const float (&coefficients)[N], T x)
{
    static_assert(first < N);
    T p = T{} + coefficients[first];
    for (size_t k = first + 1; k < N; ++k)
        p = p * x + coefficients[k];
    return p;
}

// The same on every quad of a block, each step across the block before the next.
template <size_t N>
inline void horner(const float (&coefficients)[N], const Block& x, Block& p)
{
    for (Quad& q : p)
        q = Quad{} + coefficients[0];
    for (size_t k = 1; k < N; ++k)
        for (int i = 0; i < blockQuads; ++i)
            p[i] = p[i] * x[i] + coefficients[k];
}

// The Taylor series of (sin(x) / x - 1) / x^2 and of (1 - cos(x)) / x^2 in x^2, highest power first. The
// tangent below takes every term up to 1.52; the sine, whose argument stays within pi/2, needs all but the
// sine's first.
inline constexpr float sineSeries[] = {1.0f / 6227020800.0f, -1.0f / 39916800.0f, 1.0f / 362880.0f,
                                       -1.0f / 5040.0f,      1.0f / 120.0f,       -1.0f / 6.0f};
inline constexpr float cosineSeries[] = {1.0f / 87178291200.0f,
                                         -1.0f / 479001600.0f,
                                         1.0f / 3628800.0f,
                                         -1.0f / 40320.0f,
                                         1.0f / 720.0f,
                                         -1.0f / 24.0f,
                                         0.5f};

// sin(2 pi t) for a phase in [-0.5, 1), as an oscillator's phase is: only the upper half moves down a turn.
template <typename T>
inline T sinOfPhase(T t)
{
    const T r = t - onlyWhere(t > 0.5f, T{} + 1.0f);
    const T x = r * 6.28318530717958648f;
    // sin(x) = sin(pi - x) folds [pi/2, pi] onto [0, pi/2], where the odd series converges fast.
    const T a = lesser(3.14159265358979324f - magnitude(x), magnitude(x));
    const T a2 = a * a;
    return negateWhere(x < 0.0f, a + a * a2 * horner<1>(sineSeries, a2));
}

// sin(2 pi t) for a phase in turns. Phases beyond a million turns are held there (NaN at minus a million),
// which keeps the conversion below defined and the result finite.
template <typename T>
inline T sinTurns(T t)
{
    t = atMost(atLeast(t, -1.0e6f), 1.0e6f);
    // Into (-1, 1) turns, then the lower half up a turn.
    T r = t - toFloat(truncateToInt(t));
    r += onlyWhere(r < -0.5f, T{} + 1.0f);
    return sinOfPhase(r);
}

// tan(x) = sin(x) / cos(x) for 0 <= x <= 1.52 (just short of pi/2): the prewarped cutoff of a filter below
// Nyquist.
template <typename T>
inline T tanBelowQuarterTurn(T x)
{
    const T x2 = x * x;
    const T s = horner(sineSeries, x2);
    const T c = horner(cosineSeries, x2);
    return (x + x * x2 * s) / (1.0f - x2 * c);
}

// tanBelowQuarterTurn on a whole block, each step taken across the block before the next, so that its
// independent chains overlap: the same operations on every lane, so exactly the same values.
inline void tanBelowQuarterTurn(Block& x)
{
    Block x2;
    for (int i = 0; i < blockQuads; ++i)
        x2[i] = x[i] * x[i];
    Block s;
    Block c;
    horner(sineSeries, x2, s);
    horner(cosineSeries, x2, c);
    for (int i = 0; i < blockQuads; ++i)
        x[i] = (x[i] + x[i] * x2[i] * s[i]) / (1.0f - x2[i] * c[i]);
}

// 2^x, for x held in [-126, 127] so results stay normal numbers; NaN counts as the bottom. Split into a
// whole power and a fraction in [-0.5, 0.5], where the Taylor series of e^(fraction ln 2) needs 8 terms.
inline constexpr float exp2FastSeries[] = {1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f,
                                           1.0f / 6.0f,    0.5f,          1.0f,          1.0f};

// The held x's whole power, and its fraction times ln 2.
template <typename T>
inline T exp2FastSplit(T x, IntOf<T>& whole)
{
    x = atMost(atLeast(x, -126.0f), 127.0f);
    whole = floorToInt(x + 0.5f);
    return (x - toFloat(whole)) * 0.693147180559945309f;
}

template <typename T>
inline T exp2Fast(T x)
{
    IntOf<T> whole;
    const T f = exp2FastSplit(x, whole);
    return horner(exp2FastSeries, f) * powerOfTwo(whole);
}

// exp2Fast on a whole block, each step taken across the block before the next, so that its eight chains
// overlap instead of waiting on each other: the same operations on every lane, so exactly the same values.
inline void exp2Fast(Block& x)
{
    IntOf<Quad> whole[blockQuads];
    Block f;
    for (int i = 0; i < blockQuads; ++i)
        f[i] = exp2FastSplit(x[i], whole[i]);
    Block p;
    horner(exp2FastSeries, f, p);
    for (int i = 0; i < blockQuads; ++i)
        x[i] = p[i] * powerOfTwo(whole[i]);
}

// 2^(whole + fraction) for a fraction in [-0.5, 0.5] and a whole power that keeps the result normal: the
// fitted quintic the one-signed exponentials share.
template <typename T>
inline T exp2Quintic(IntOf<T> whole, T fraction)
{
    const T f = fraction * 0.693147180559945309f; // (fraction) * ln 2
    T p = T{} + 8.363173075e-3f;
    p = p * f + 4.187564445e-2f;
    p = p * f + 1.666657703e-1f;
    p = p * f + 4.999937214e-1f;
    p = p * f + 1.0f;
    p = p * f + 1.0f;
    return p * powerOfTwo(whole);
}

// 2^x for 0 <= x < 126, the caller's range (NaN and values outside it are not handled). The whole power
// comes from rounding, so the fraction lies in [-0.5, 0.5], where a fitted quintic reaches what exp2Fast's
// seven Taylor terms do (a few parts in ten million) with two fewer steps; x = 0 gives exactly 1.
template <typename T>
inline T exp2NonNegative(T x)
{
    const IntOf<T> whole = truncateToInt(x + 0.5f);
    return exp2Quintic<T>(whole, x - toFloat(whole));
}

// 2^x for x <= 0 (a loop gain per sample, say), with exp2NonNegative's quintic: the whole power rounds the
// other way for negative x. Below -126 (and for NaN) the result is held at 2^-126; x = 0 gives exactly 1.
template <typename T>
inline T exp2NonPositive(T x)
{
    x = atLeast(x, -126.0f);
    const IntOf<T> whole = truncateToInt(x - 0.5f);
    return exp2Quintic<T>(whole, x - toFloat(whole));
}

// 2^(i/32) for i = 0..31, as doubles.
inline constexpr uint64_t exp2ExactPowers[32] = {
    0x3ff0000000000000, 0x3ff059b0d3158574, 0x3ff0b5586cf9890f, 0x3ff11301d0125b51, 0x3ff172b83c7d517b,
    0x3ff1d4873168b9aa, 0x3ff2387a6e756238, 0x3ff29e9df51fdee1, 0x3ff306fe0a31b715, 0x3ff371a7373aa9cb,
    0x3ff3dea64c123422, 0x3ff44e086061892d, 0x3ff4bfdad5362a27, 0x3ff5342b569d4f82, 0x3ff5ab07dd485429,
    0x3ff6247eb03a5585, 0x3ff6a09e667f3bcd, 0x3ff71f75e8ec5f74, 0x3ff7a11473eb0187, 0x3ff82589994cce13,
    0x3ff8ace5422aa0db, 0x3ff93737b0cdc5e5, 0x3ff9c49182a3f090, 0x3ffa5503b23e255d, 0x3ffae89f995ad3ad,
    0x3ffb7f76f2fb5e47, 0x3ffc199bdd85529c, 0x3ffcb720dcef9069, 0x3ffd5818dcfba487, 0x3ffdfc97337b9b5f,
    0x3ffea4afa2a490da, 0x3fff50765b6e4540,
};

// 2^x the way glibc's exp2f works it out: 2^(k/32) from a table and the rest from a cubic, all in double
// precision and rounded to float once. Over every float in [-9, 9] it returns the same float as std::exp2
// there, and is within an ulp of any library's; but unlike the call it inlines, so a loop that follows a
// moving pitch keeps the library's tuning without a call per sample. NaN stays NaN; beyond +-160 the result
// is infinite or 0. Its steps are written once for a double and for a pair of them, so the row form below
// gives exactly these floats.

// Adding 1.5 * 2^47 rounds x to a multiple k/32 and leaves k in the low bits of the sum.
inline constexpr double exp2ExactShift = 0x1.8p+47;
// 2^r for |r| <= 1/64 is (c0 r + c1) r^2 + (c2 r + c3).
inline constexpr double exp2ExactCubic[] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1, 1.0};

inline float exp2ExactHeld(float x)
{
    x = x > 160.0f ? 160.0f : x;
    return x < -160.0f ? -160.0f : x;
}

// The part of x past the nearest k/32, given the shifted sum that holds k.
template <typename D>
inline D exp2ExactRest(D x, D sum)
{
    return x - (sum - exp2ExactShift);
}

// 2^(k/32) for the k the shifted sum holds: from the table, with k's whole octaves added to the exponent.
inline double exp2ExactScale(double sum)
{
    const auto k = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(sum)));
    const uint64_t exponent = static_cast<uint64_t>(static_cast<int64_t>(k >> 5)) << 52;
    return std::bit_cast<double>(exp2ExactPowers[k & 31] + exponent);
}

template <typename D>
inline D exp2ExactOfRest(D r)
{
    const D z = exp2ExactCubic[0] * r + exp2ExactCubic[1];
    const D r2 = r * r;
    const D y = exp2ExactCubic[2] * r + exp2ExactCubic[3];
    return z * r2 + y;
}

inline float exp2Exact(float x)
{
    const double xd = exp2ExactHeld(x);
    const double sum = xd + exp2ExactShift;
    return static_cast<float>(exp2ExactOfRest(exp2ExactRest(xd, sum)) * exp2ExactScale(sum));
}

// exp2Exact over a row, two values to a register: the same double arithmetic lane by lane, so the same
// floats, with only the table look-up done a value at a time. `count` is even.
inline void exp2ExactRow(const float* x, float* out, int count)
{
    for (int i = 0; i < count; i += 2)
    {
        const DoublePair xd = {exp2ExactHeld(x[i]), exp2ExactHeld(x[i + 1])};
        const DoublePair sum = xd + exp2ExactShift;
        const DoublePair scale = {exp2ExactScale(sum[0]), exp2ExactScale(sum[1])};
        const DoublePair y = exp2ExactOfRest(exp2ExactRest(xd, sum)) * scale;
        out[i] = static_cast<float>(y[0]);
        out[i + 1] = static_cast<float>(y[1]);
    }
}

// tanh(x) = x p(x^2) / q(x^2), a rational function exact to a few units in the last place and held at +-1
// beyond +-7.9 (NaN passing, as std::clamp lets it). p and q highest power first.
inline constexpr float tanhNumerator[] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                          5.12229709037114e-08f,  1.48572235717979e-05f, 6.37261928875436e-04f,
                                          4.89352455891786e-03f};
inline constexpr float tanhDenominator[] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                            4.89352518554385e-03f};
inline constexpr float tanhHeldBeyond = 7.90531110763549805f;

template <typename T>
inline T tanhFast(T x)
{
    x = clampTo(x, -tanhHeldBeyond, tanhHeldBeyond);
    const T x2 = x * x;
    return x * horner(tanhNumerator, x2) / horner(tanhDenominator, x2);
}

// 2^x in float arithmetic, within one unit in the last place of std::exp2 (and equal to it in about nine
// cases of ten): 2^f = 1 + f q(f) for the fraction f in [-0.5, 0.5], with q a quintic through the Chebyshev
// nodes (5e-9 before rounding), so that only the last addition rounds at the result's scale. For a delay
// that follows a moving pitch: one unit is a ten-thousandth of a cent. NaN stays NaN; beyond +-126 octaves
// the result is held like exp2Fast's.
template <typename T>
inline T exp2Close(T x)
{
    const T held = atMost(atLeast(x, -126.0f), 127.0f);
    const IntOf<T> whole = floorToInt(held + 0.5f);
    const T f = held - toFloat(whole);
    T q = 0.00015453162939509034f * f + 0.001339086336462805f;
    q = q * f + 0.009618082557302569f;
    q = q * f + 0.055503571142191475f;
    q = q * f + 0.24022650760567846f;
    q = q * f + 0.6931471880262288f;
    const T scaled = (1.0f + f * q) * powerOfTwo(whole);
    return select(x == x, scaled, x);
}

// tanhFast's rational function with its polynomials taken in pairs and halves instead of one long chain,
// and the division started as soon as the short denominator is known. A few units in the last place from
// the library, like tanhFast, but in about half the latency, for a feedback loop that waits on every result.
template <typename T>
inline T tanhShort(T x)
{
    const auto& p = tanhNumerator;   // p[k] multiplies z^(6 - k)
    const auto& q = tanhDenominator; // q[k] multiplies z^(3 - k)
    x = clampTo(x, -tanhHeldBeyond, tanhHeldBeyond);
    const T z = x * x;
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T denominator = (q[1] * z + q[2]) * z + ((q[0] * z) * z2 + q[3]);
    const T ratio = x / denominator;
    const T p01 = p[5] * z + p[6];
    const T p23 = p[3] * z + p[4];
    const T p45 = p[1] * z + p[2];
    const T p456 = p[0] * z2 + p45;
    const T numerator = (p23 * z2 + p01) + p456 * z4;
    return numerator * ratio;
}

} // namespace sg::dsp
