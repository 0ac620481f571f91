#pragma once

// Transcendental functions for the per-sample paths, written without calls and without branches so a
// loop over samples or voices stays inlined and can be vectorised. Each stays within a few parts in ten
// million of the library function (about -125 dB of full scale, far below anything audible); the bounds
// are checked in tests/modules/fast_math_test.cpp.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace sg::dsp
{

// sin(2 pi t) for a phase in turns. Phases beyond a million turns are held there (NaN at minus a million),
// which keeps the conversion below defined and the result finite.
inline float sinTurns(float t)
{
    t = t > -1.0e6f ? t : -1.0e6f;
    t = t < 1.0e6f ? t : 1.0e6f;
    // Into [-0.5, 0.5] turns, then into radians.
    float r = t - static_cast<float>(static_cast<int32_t>(t));
    r -= r > 0.5f ? 1.0f : 0.0f;
    r += r < -0.5f ? 1.0f : 0.0f;
    const float x = r * 6.28318530717958648f;
    // sin(x) = sin(pi - x) folds [pi/2, pi] onto [0, pi/2], where the odd series converges fast.
    const float a = std::min(std::abs(x), 3.14159265358979324f - std::abs(x));
    const float a2 = a * a;
    float p = -1.0f / 39916800.0f;
    p = p * a2 + 1.0f / 362880.0f;
    p = p * a2 - 1.0f / 5040.0f;
    p = p * a2 + 1.0f / 120.0f;
    p = p * a2 - 1.0f / 6.0f;
    const float s = a + a * a2 * p;
    return x < 0.0f ? -s : s;
}

// tan(x) for 0 <= x <= 1.52 (just short of pi/2): the prewarped cutoff of a filter below Nyquist.
inline float tanBelowQuarterTurn(float x)
{
    const float x2 = x * x;
    float s = 1.0f / 6227020800.0f;
    s = s * x2 - 1.0f / 39916800.0f;
    s = s * x2 + 1.0f / 362880.0f;
    s = s * x2 - 1.0f / 5040.0f;
    s = s * x2 + 1.0f / 120.0f;
    s = s * x2 - 1.0f / 6.0f;
    s = x + x * x2 * s;
    float c = 1.0f / 87178291200.0f;
    c = c * x2 - 1.0f / 479001600.0f;
    c = c * x2 + 1.0f / 3628800.0f;
    c = c * x2 - 1.0f / 40320.0f;
    c = c * x2 + 1.0f / 720.0f;
    c = c * x2 - 1.0f / 24.0f;
    c = c * x2 + 0.5f;
    c = 1.0f - x2 * c;
    return s / c;
}

// 2^x, for x held in [-126, 127] so results stay normal numbers; NaN counts as the bottom.
inline float exp2Fast(float x)
{
    x = x > -126.0f ? x : -126.0f;
    x = x < 127.0f ? x : 127.0f;
    // Split into a whole power and a fraction in [-0.5, 0.5]; the fraction's series then needs 7 terms.
    const float shifted = x + 0.5f;
    int32_t whole = static_cast<int32_t>(shifted);
    whole -= shifted < static_cast<float>(whole) ? 1 : 0;
    const float f = (x - static_cast<float>(whole)) * 0.693147180559945309f; // (fraction) * ln 2
    float p = 1.0f / 5040.0f;
    p = p * f + 1.0f / 720.0f;
    p = p * f + 1.0f / 120.0f;
    p = p * f + 1.0f / 24.0f;
    p = p * f + 1.0f / 6.0f;
    p = p * f + 0.5f;
    p = p * f + 1.0f;
    p = p * f + 1.0f;
    return p * std::bit_cast<float>((whole + 127) << 23);
}

// tanh(x): a rational function in x, exact to a few units in the last place and held at +-1 beyond +-7.9.
inline float tanhFast(float x)
{
    x = std::clamp(x, -7.90531110763549805f, 7.90531110763549805f);
    const float x2 = x * x;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return x * p / q;
}

} // namespace sg::dsp
