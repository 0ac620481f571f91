#pragma once

// Functions of fast_math.h four lanes at a time with SSE2, for loops the compiler does not vectorise well
// by itself (its selects between floats cost four instructions where SSE2 has a min or a max). Each takes
// the same steps in the same order as its one-lane original, so every lane gives that function's result
// bit for bit; tests/modules/fast_math4_test.cpp holds them to it. Without SSE2 none of this exists and
// callers keep their one-lane loops.

#include "modules/dsp/fast_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace sg::dsp
{

// sinTurns for four phases.
inline __m128 sinTurns4(__m128 t)
{
    // _mm_max_ps(a, b) is a > b ? a : b, so a NaN phase takes the bound as the one-lane select does.
    t = _mm_max_ps(t, _mm_set1_ps(-1.0e6f));
    t = _mm_min_ps(t, _mm_set1_ps(1.0e6f));
    __m128 r = _mm_sub_ps(t, _mm_cvtepi32_ps(_mm_cvttps_epi32(t)));
    const __m128 one = _mm_set1_ps(1.0f);
    r = _mm_sub_ps(r, _mm_and_ps(_mm_cmpgt_ps(r, _mm_set1_ps(0.5f)), one));
    r = _mm_add_ps(r, _mm_and_ps(_mm_cmplt_ps(r, _mm_set1_ps(-0.5f)), one));
    const __m128 x = _mm_mul_ps(r, _mm_set1_ps(6.28318530717958648f));
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 absX = _mm_andnot_ps(signBit, x);
    // std::min(|x|, pi - |x|) is (pi - |x|) < |x| ? pi - |x| : |x|, which is _mm_min_ps(pi - |x|, |x|).
    const __m128 a = _mm_min_ps(_mm_sub_ps(_mm_set1_ps(3.14159265358979324f), absX), absX);
    const __m128 a2 = _mm_mul_ps(a, a);
    __m128 p = _mm_set1_ps(-1.0f / 39916800.0f);
    p = _mm_add_ps(_mm_mul_ps(p, a2), _mm_set1_ps(1.0f / 362880.0f));
    p = _mm_sub_ps(_mm_mul_ps(p, a2), _mm_set1_ps(1.0f / 5040.0f));
    p = _mm_add_ps(_mm_mul_ps(p, a2), _mm_set1_ps(1.0f / 120.0f));
    p = _mm_sub_ps(_mm_mul_ps(p, a2), _mm_set1_ps(1.0f / 6.0f));
    const __m128 s = _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(a, a2), p));
    return _mm_xor_ps(s, _mm_and_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), signBit));
}

// std::clamp(x, lo, hi) for four values: lo < hi, so testing the bounded value against lo is the same as
// testing x, and a NaN passes through as it does there.
inline __m128 clamp4(__m128 x, float lo, float hi)
{
    return _mm_max_ps(_mm_set1_ps(lo), _mm_min_ps(_mm_set1_ps(hi), x));
}

// exp2NonNegative for four values.
inline __m128 exp2NonNegative4(__m128 x)
{
    const __m128i whole = _mm_cvttps_epi32(_mm_add_ps(x, _mm_set1_ps(0.5f)));
    const __m128 f = _mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.693147180559945309f));
    __m128 p = _mm_set1_ps(8.363173075e-3f);
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(4.187564445e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.666657703e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(4.999937214e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(whole, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}

// tanhFast for four values.
inline __m128 tanhFast4(__m128 x)
{
    x = clamp4(x, -7.90531110763549805f, 7.90531110763549805f);
    const __m128 x2 = _mm_mul_ps(x, x);
    __m128 p = _mm_set1_ps(-2.76076847742355e-16f);
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(2.00018790482477e-13f));
    p = _mm_sub_ps(_mm_mul_ps(p, x2), _mm_set1_ps(8.60467152213735e-11f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(5.12229709037114e-08f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(1.48572235717979e-05f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(6.37261928875436e-04f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(4.89352455891786e-03f));
    __m128 q = _mm_set1_ps(1.19825839466702e-06f);
    q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(1.18534705686654e-04f));
    q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(2.26843463243900e-03f));
    q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(4.89352518554385e-03f));
    return _mm_div_ps(_mm_mul_ps(x, p), q);
}

} // namespace sg::dsp

#endif
