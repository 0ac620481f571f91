#pragma once

// Four floats side by side in one SSE register (GCC vector extensions), and a chunk's worth as a block of
// eight of them taken through every step together, so that long polynomial chains overlap instead of each
// waiting on its own last result (eight measured faster than four or two). Lane arithmetic is plain float
// arithmetic: code written on quads gives, lane by lane, exactly what the same operations on floats give.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sg::dsp
{

using Quad = float __attribute__((vector_size(16)));
using QuadInt = int32_t __attribute__((vector_size(16)));
// Four generator states or bit patterns, shifted without sign.
using QuadBits = uint32_t __attribute__((vector_size(16)));
// Two doubles side by side, for state that needs double precision; comparisons give a DoubleMask; a
// FloatPair is half a quad, converted to and from a DoublePair.
using DoublePair = double __attribute__((vector_size(16)));
using DoubleMask = int64_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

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

// One value in every lane.
inline Quad splat(float value)
{
    return Quad{value, value, value, value};
}

// The vocabulary below comes in two overloads, one for a float and one for a quad, doing the same thing
// with the same rounding, so that an approximation written once as a template over the two gives, lane by
// lane, exactly what it gives one value at a time.

// The integer twin of each: the whole part of a value, a lane mask (all ones for true).
template <typename T>
using IntOf = std::conditional_t<std::is_same_v<T, Quad>, QuadInt, int32_t>;

// The scalar `x > floor ? x : floor` (NaN gives the floor); SSE has it as one instruction, which the
// compiler does not find for a select on vectors.
inline float atLeast(float x, float floor)
{
    return x > floor ? x : floor;
}

inline Quad atLeast(Quad x, float floor)
{
#if defined(__SSE__)
    return _mm_max_ps(x, _mm_set1_ps(floor));
#else
    return x > floor ? x : Quad{} + floor;
#endif
}

// The scalar `x < ceiling ? x : ceiling` (NaN gives the ceiling).
inline float atMost(float x, float ceiling)
{
    return x < ceiling ? x : ceiling;
}

inline Quad atMost(Quad x, float ceiling)
{
#if defined(__SSE__)
    return _mm_min_ps(x, _mm_set1_ps(ceiling));
#else
    return x < ceiling ? x : Quad{} + ceiling;
#endif
}

// The scalar `x < floor ? floor : x`: NaN passes.
inline float atLeastKeepingNaN(float x, float floor)
{
    return x < floor ? floor : x;
}

inline Quad atLeastKeepingNaN(Quad x, float floor)
{
#if defined(__SSE__)
    return _mm_max_ps(_mm_set1_ps(floor), x);
#else
    return x < floor ? Quad{} + floor : x;
#endif
}

// The scalar `ceiling < x ? ceiling : x`: NaN passes.
inline float atMostKeepingNaN(float x, float ceiling)
{
    return ceiling < x ? ceiling : x;
}

inline Quad atMostKeepingNaN(Quad x, float ceiling)
{
#if defined(__SSE__)
    return _mm_min_ps(_mm_set1_ps(ceiling), x);
#else
    return ceiling < x ? Quad{} + ceiling : x;
#endif
}

// std::clamp(x, lo, hi) for lo < hi: NaN passes.
inline float clampTo(float x, float lo, float hi)
{
    return std::clamp(x, lo, hi);
}

inline Quad clampTo(Quad x, float lo, float hi)
{
    return atMostKeepingNaN(atLeastKeepingNaN(x, lo), hi);
}

// `a < b ? a : b`, one instruction on SSE.
inline float lesser(float a, float b)
{
    return a < b ? a : b;
}

inline Quad lesser(Quad a, Quad b)
{
#if defined(__SSE__)
    return _mm_min_ps(a, b);
#else
    return a < b ? a : b;
#endif
}

// `a > b ? a : b`, one instruction on SSE.
inline float greater(float a, float b)
{
    return a > b ? a : b;
}

inline Quad greater(Quad a, Quad b)
{
#if defined(__SSE__)
    return _mm_max_ps(a, b);
#else
    return a > b ? a : b;
#endif
}

// `mask ? ifTrue : ifFalse` on every lane, by bits.
inline float select(bool mask, float ifTrue, float ifFalse)
{
    return mask ? ifTrue : ifFalse;
}

inline Quad select(QuadInt mask, Quad ifTrue, Quad ifFalse)
{
    return reinterpret_cast<Quad>((mask & reinterpret_cast<QuadInt>(ifTrue)) |
                                  (~mask & reinterpret_cast<QuadInt>(ifFalse)));
}

// `mask ? value : 0`.
inline float onlyWhere(bool mask, float value)
{
    return mask ? value : 0.0f;
}

inline Quad onlyWhere(QuadInt mask, Quad value)
{
    return reinterpret_cast<Quad>(mask & reinterpret_cast<QuadInt>(value));
}

// `negate ? -x : x`, by the sign bit.
inline float negateWhere(bool negate, float x)
{
    return negate ? -x : x;
}

inline Quad negateWhere(QuadInt negate, Quad x)
{
    return reinterpret_cast<Quad>(reinterpret_cast<QuadInt>(x) ^ (negate & static_cast<int32_t>(0x80000000u)));
}

// |x| by clearing the sign bit (std::abs keeps it in a vector register, where the bit pattern would not).
inline float magnitude(float x)
{
    return std::fabs(x);
}

inline Quad magnitude(Quad x)
{
    return reinterpret_cast<Quad>(reinterpret_cast<QuadInt>(x) & 0x7fffffff);
}

// Conversions that round toward zero, as a cast does; the caller keeps values inside int32_t's range.
inline int32_t truncateToInt(float x)
{
    return static_cast<int32_t>(x);
}

inline QuadInt truncateToInt(Quad x)
{
    return __builtin_convertvector(x, QuadInt);
}

inline float toFloat(int32_t x)
{
    return static_cast<float>(x);
}

inline Quad toFloat(QuadInt x)
{
    return __builtin_convertvector(x, Quad);
}

// The largest whole number not above x, for x inside int32_t's range.
inline int32_t floorToInt(float x)
{
    const int32_t whole = static_cast<int32_t>(x);
    return whole - (x < static_cast<float>(whole) ? 1 : 0);
}

inline QuadInt floorToInt(Quad x)
{
    const QuadInt whole = __builtin_convertvector(x, QuadInt);
    return whole + (x < __builtin_convertvector(whole, Quad)); // true is -1
}

// The largest whole number not above x, as a float, for x inside int32_t's range.
template <typename T>
inline T floorOf(T x)
{
    return toFloat(floorToInt(x));
}

// The smallest whole number not below x, for x inside int32_t's range and not negative.
inline int32_t ceilToInt(float x)
{
    const int32_t whole = static_cast<int32_t>(x);
    return whole + (static_cast<float>(whole) < x ? 1 : 0);
}

inline QuadInt ceilToInt(Quad x)
{
    const QuadInt whole = __builtin_convertvector(x, QuadInt);
    return whole - (__builtin_convertvector(whole, Quad) < x); // true is -1
}

// 1 where the mask holds, else 0.
inline int32_t oneWhere(bool mask)
{
    return mask ? 1 : 0;
}

inline QuadInt oneWhere(QuadInt mask)
{
    return -mask; // true is -1
}

// Both conditions, lane by lane.
inline bool both(bool a, bool b)
{
    return a && b;
}

inline QuadInt both(QuadInt a, QuadInt b)
{
    return a & b;
}

// 2^whole for a whole power that keeps the result a normal number, from the bits.
inline float powerOfTwo(int32_t whole)
{
    return std::bit_cast<float>((whole + 127) << 23);
}

inline Quad powerOfTwo(QuadInt whole)
{
    return reinterpret_cast<Quad>((whole + 127) << 23);
}

inline bool anyLane(bool mask)
{
    return mask;
}

inline bool anyLane(QuadInt mask)
{
#if defined(__SSE__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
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

// A chunk's samples counted in whole quads. Rows are maxChunk long, a multiple of four, so the last quad of a
// short chunk never reads past its row.
inline constexpr int roundedToQuads(int numSamples)
{
    return (numSamples + 3) & ~3;
}

// The first `count` lanes of a quad, all four from four on, none below one: a short chunk's last quad
// reaches past the chunk, where an output row keeps what it held. Lane by lane rather than through a
// memcpy of variable length, which is a call that a whole-quad loop around it would pay for in registers.
inline void storeFirst(float* to, Quad q, int count)
{
    if (count >= 4)
    {
        storeQuad(to, q);
        return;
    }
    for (int lane = 0; lane < count; ++lane)
        to[lane] = q[lane];
}

// `quad(at, count)` over a chunk in whole quads: a count of four for each whole quad, then, where the chunk
// ends inside a quad, the count of its last samples (for storeFirst). Both inline, so the whole quads see a
// constant four and their stores fold to whole-quad stores; a large `quad` wants always_inline for that.
template <typename QuadStep>
[[gnu::always_inline]] inline void forEachQuad(int numSamples, QuadStep&& quad)
{
    const int whole = numSamples & ~3;
    for (int at = 0; at < whole; at += 4)
        quad(at, 4);
    if (whole < numSamples)
        quad(whole, numSamples - whole);
}

// A chunk of several voices turned sample-major and back, four voices to a quad: after toSampleMajor the
// `Voices` floats of lanes[j] are sample j of voices 0, 1, ..., so that work across voices runs in the vector
// registers. Whole quads of samples go through transpose4, a short chunk's last samples one by one: only the
// chunk's own samples are read and written (rows past a chunk's end may never have been written, and an
// output keeps its last values there). A lane row is any trivially copyable type of `Voices` floats (a row of
// quads or of floats).
template <int Voices, typename LaneRow, int Length>
inline void toSampleMajor(const float* const (&voices)[Voices], LaneRow (&lanes)[Length], int numSamples)
{
    static_assert(Voices % 4 == 0 && sizeof(LaneRow) == Voices * sizeof(float));
    static_assert(std::is_trivially_copyable_v<LaneRow>);
    const int whole = numSamples & ~3;
    for (int j = 0; j < whole; j += 4)
        for (int g = 0; g < Voices; g += 4)
        {
            Quad q[4];
            for (int r = 0; r < 4; ++r)
                q[r] = loadQuad(voices[g + r] + j);
            transpose4(q[0], q[1], q[2], q[3]);
            for (int r = 0; r < 4; ++r)
                std::memcpy(reinterpret_cast<unsigned char*>(&lanes[j + r]) + g * sizeof(float), &q[r], sizeof q[r]);
        }
    for (int j = whole; j < numSamples; ++j)
    {
        float row[Voices];
        for (int v = 0; v < Voices; ++v)
            row[v] = voices[v][j];
        std::memcpy(&lanes[j], row, sizeof row);
    }
}

// And back, into the rows of the first `voiceCount` voices, whole groups of four: a group's rows past
// voiceCount must be writable too (a spare row nobody reads, say).
template <int Voices, typename LaneRow, int Length>
inline void toVoiceMajor(const LaneRow (&lanes)[Length], float* const (&voices)[Voices], int voiceCount, int numSamples)
{
    static_assert(Voices % 4 == 0 && sizeof(LaneRow) == Voices * sizeof(float));
    static_assert(std::is_trivially_copyable_v<LaneRow>);
    const int whole = numSamples & ~3;
    for (int g = 0; g < Voices && g < voiceCount; g += 4)
    {
        for (int j = 0; j < whole; j += 4)
        {
            Quad q[4];
            for (int r = 0; r < 4; ++r)
                std::memcpy(&q[r], reinterpret_cast<const unsigned char*>(&lanes[j + r]) + g * sizeof(float),
                            sizeof q[r]);
            transpose4(q[0], q[1], q[2], q[3]);
            for (int r = 0; r < 4; ++r)
                storeQuad(voices[g + r] + j, q[r]);
        }
        for (int j = whole; j < numSamples; ++j)
        {
            float row[Voices];
            std::memcpy(row, &lanes[j], sizeof row);
            for (int r = 0; r < 4; ++r)
                voices[g + r][j] = row[g + r];
        }
    }
}

inline constexpr int blockQuads = 8;
inline constexpr int blockLength = 4 * blockQuads;
// Blocks go by reference: as values they would cross calls in registers this processor may lack.
using Block = Quad[blockQuads];

inline void loadBlock(Block& to, const float* from)
{
    std::memcpy(&to, from, sizeof to);
}

} // namespace sg::dsp
