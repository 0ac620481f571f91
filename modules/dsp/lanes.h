#pragma once

// Four floats side by side in one SSE register (GCC vector extensions), and a chunk's worth as a block of
// eight of them taken through every step together, so that long polynomial chains overlap instead of each
// waiting on its own last result (eight measured faster than four or two). Lane arithmetic is plain float
// arithmetic: code written on quads gives, lane by lane, exactly what the same operations on floats give.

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

// The scalar `x < floor ? floor : x` on every lane: NaN passes.
inline Quad atLeastKeepingNaN(Quad x, float floor)
{
#if defined(__SSE__)
    return _mm_max_ps(_mm_set1_ps(floor), x);
#else
    return x < floor ? Quad{} + floor : x;
#endif
}

// The scalar `ceiling < x ? ceiling : x` on every lane: NaN passes.
inline Quad atMostKeepingNaN(Quad x, float ceiling)
{
#if defined(__SSE__)
    return _mm_min_ps(_mm_set1_ps(ceiling), x);
#else
    return ceiling < x ? Quad{} + ceiling : x;
#endif
}

// Four rows of four: row r, column c goes to row c, column r. Turns one sample of four voices per quad into
// four samples of one voice per quad, and back.
inline void transpose4(Quad& r0, Quad& r1, Quad& r2, Quad& r3)
{
    const Quad low01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Quad low23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Quad high01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Quad high23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
}

inline constexpr int blockQuads = 8;
inline constexpr int blockLength = 4 * blockQuads;
// Blocks go by reference: as values they would cross calls in registers this processor may lack.
using Block = Quad[blockQuads];

inline void loadBlock(Block& to, const float* from)
{
    std::memcpy(&to, from, sizeof to);
}

// 2^x on every lane in float arithmetic, within one unit in the last place of std::exp2 (and equal to it in
// about nine cases of ten): 2^f = 1 + f q(f) for the fraction f in [-0.5, 0.5], with q a quintic through
// the Chebyshev nodes (5e-9 before rounding), so that only the last addition rounds at the result's scale.
// For a delay that follows a moving pitch: one unit is a ten-thousandth of a cent. NaN stays NaN; beyond
// +-126 octaves the result is held like exp2Fast's.
inline void exp2Close(Block& x)
{
    for (int i = 0; i < blockQuads; ++i)
    {
        const Quad held = atMost(atLeast(x[i], -126.0f), 127.0f);
        const Quad shifted = held + 0.5f;
        QuadInt whole = __builtin_convertvector(shifted, QuadInt);
        whole += shifted < __builtin_convertvector(whole, Quad); // true is -1
        const Quad f = held - __builtin_convertvector(whole, Quad);
        Quad q = 0.00015453162939509034f * f + 0.001339086336462805f;
        for (const float term : {0.009618082557302569f, 0.055503571142191475f, 0.24022650760567846f,
                                 0.6931471880262288f})
            q = q * f + term;
        const Quad scaled = (1.0f + f * q) * reinterpret_cast<Quad>((whole + 127) << 23);
        x[i] = x[i] == x[i] ? scaled : x[i];
    }
}

// tanh on every lane: dsp::tanhFast's rational function (held at +-1 beyond +-7.9, NaN passing) with its
// polynomials taken in pairs and halves instead of one long chain, and the division started as soon as
// the short denominator is known. A few units in the last place from the library, like tanhFast, but in
// about half the latency, for a feedback loop that waits on every result.
inline Quad tanhShort(Quad x)
{
    x = atMostKeepingNaN(atLeastKeepingNaN(x, -7.90531110763549805f), 7.90531110763549805f);
    const Quad z = x * x;
    const Quad z2 = z * z;
    const Quad z4 = z2 * z2;
    const Quad q = (1.18534705686654e-04f * z + 2.26843463243900e-03f) * z +
                   ((1.19825839466702e-06f * z) * z2 + 4.89352518554385e-03f);
    const Quad ratio = x / q;
    const Quad p01 = 6.37261928875436e-04f * z + 4.89352455891786e-03f;
    const Quad p23 = 5.12229709037114e-08f * z + 1.48572235717979e-05f;
    const Quad p45 = 2.00018790482477e-13f * z - 8.60467152213735e-11f;
    const Quad p456 = -2.76076847742355e-16f * z2 + p45;
    const Quad p = (p23 * z2 + p01) + p456 * z4;
    return p * ratio;
}

} // namespace sg::dsp
