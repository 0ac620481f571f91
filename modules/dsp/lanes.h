#pragma once

// Four floats side by side in one SSE register (GCC vector extensions), and sixteen as a block of four of
// them taken through every step together, so that long polynomial chains overlap instead of each waiting
// on its own last result. Lane arithmetic is plain float arithmetic: code written on quads gives, lane by
// lane, exactly what the same operations on floats give.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sg::dsp
{

using Quad = float __attribute__((vector_size(16)));
using QuadInt = int32_t __attribute__((vector_size(16)));

// Unaligned: Signal rows sit four bytes into their struct.
inline Quad loadQuad(const float* from)
{
    Quad q;
    std::memcpy(&q, from, sizeof q);
    return q;
}

inline void storeQuad(float* to, Quad q)
{
    std::memcpy(to, &q, sizeof q);
}

// The scalar `x > floor ? x : floor` on every lane (NaN gives the floor); SSE has it as one instruction,
// which the compiler does not find for a select on vectors.
inline Quad atLeast(Quad x, float floor)
{
#if defined(__SSE__)
    return _mm_max_ps(x, _mm_set1_ps(floor));
#else
    return x > floor ? x : Quad{} + floor;
#endif
}

// The scalar `x < ceiling ? x : ceiling` on every lane (NaN gives the ceiling).
inline Quad atMost(Quad x, float ceiling)
{
#if defined(__SSE__)
    return _mm_min_ps(x, _mm_set1_ps(ceiling));
#else
    return x < ceiling ? x : Quad{} + ceiling;
#endif
}

inline constexpr int blockQuads = 4;
inline constexpr int blockLength = 4 * blockQuads;
// Blocks go by reference: as values they would cross calls in registers this processor may lack.
using Block = Quad[blockQuads];

inline void loadBlock(Block& to, const float* from)
{
    std::memcpy(&to, from, sizeof to);
}

// 2^x on every lane as std::exp2 gives it, to within one unit in the last place (and that in about one
// case of twenty thousand): the fraction's series runs in double precision. For a delay hundreds of
// samples long that follows a pitch, where the float series of exp2Fast would be heard as a slightly
// shifted tuning of the echoes. NaN stays NaN; beyond +-126 octaves the result is held like exp2Fast's.
inline void exp2Precise(Block& x)
{
    using Pair = double __attribute__((vector_size(16)));
    using FloatPair = float __attribute__((vector_size(8)));
    QuadInt whole[blockQuads];
    Pair f[2 * blockQuads];
    for (int i = 0; i < blockQuads; ++i)
    {
        const Quad held = atMost(atLeast(x[i], -126.0f), 127.0f);
        const Quad shifted = held + 0.5f;
        whole[i] = __builtin_convertvector(shifted, QuadInt);
        whole[i] += shifted < __builtin_convertvector(whole[i], Quad); // true is -1
        const Quad fraction = held - __builtin_convertvector(whole[i], Quad);
        f[2 * i] = __builtin_convertvector(__builtin_shufflevector(fraction, fraction, 0, 1), Pair) *
                   0.6931471805599453094;
        f[2 * i + 1] = __builtin_convertvector(__builtin_shufflevector(fraction, fraction, 2, 3), Pair) *
                       0.6931471805599453094;
    }
    Pair p[2 * blockQuads];
    for (int i = 0; i < 2 * blockQuads; ++i)
        p[i] = 1.0 / 39916800.0 * f[i] + 1.0 / 3628800.0;
    for (const double term : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                              1.0 / 6.0, 0.5, 1.0, 1.0})
        for (int i = 0; i < 2 * blockQuads; ++i)
            p[i] = p[i] * f[i] + term;
    for (int i = 0; i < blockQuads; ++i)
    {
        const FloatPair low = __builtin_convertvector(p[2 * i], FloatPair);
        const FloatPair high = __builtin_convertvector(p[2 * i + 1], FloatPair);
        const Quad scaled =
            __builtin_shufflevector(low, high, 0, 1, 2, 3) * reinterpret_cast<Quad>((whole[i] + 127) << 23);
        x[i] = x[i] == x[i] ? scaled : x[i];
    }
}

} // namespace sg::dsp
