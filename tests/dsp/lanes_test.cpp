#include "dsp/fast_math.h"
#include "dsp/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using sg::dsp::Block;

constexpr int length = sg::dsp::blockLength;

// A block of values through the block exponential at once, as the comb uses it.
void exp2OfBlock(const float (&in)[length], float (&out)[length])
{
    Block block;
    sg::dsp::loadBlock(block, in);
    for (sg::dsp::Quad& q : block)
        q = sg::dsp::exp2Close(q);
    std::memcpy(out, &block, sizeof out);
}

int unitsApart(float a, float b)
{
    return std::abs(std::bit_cast<int32_t>(a) - std::bit_cast<int32_t>(b));
}

// The float exponential a comb follows a moving pitch with: over every pitch it can be played at, never
// more than one unit from the library, and mostly equal to it, so the echoes keep the library's tuning.
TEST(Lanes, Exp2CloseIsWithinAUnitOfTheLibraryExp2)
{
    int differing = 0;
    int tried = 0;
    for (float x = -20.0f; x < 20.0f; x += length * 3.1e-6f)
    {
        float in[length];
        float out[length];
        for (int i = 0; i < length; ++i)
            in[i] = x + static_cast<float>(i) * 3.1e-6f;
        exp2OfBlock(in, out);
        for (int i = 0; i < length; ++i)
        {
            const int units = unitsApart(out[i], std::exp2(in[i]));
            ASSERT_LE(units, 1) << "2^" << in[i];
            differing += units != 0;
            ++tried;
        }
    }
    EXPECT_LT(differing, tried / 5);
}

TEST(Lanes, Exp2CloseKeepsNaNAndHoldsTheExtremes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    float in[length] = {nan, 200.0f, -200.0f, inf, -inf, 127.0f, -126.0f, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f};
    float out[length];
    exp2OfBlock(in, out);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], std::exp2(127.0f));
    EXPECT_EQ(out[2], std::exp2(-126.0f));
    EXPECT_EQ(out[3], std::exp2(127.0f));
    EXPECT_EQ(out[4], std::exp2(-126.0f));
    // Whole octaves are exact: the fraction is then zero.
    for (int i = 5; i < 11; ++i)
        EXPECT_EQ(out[i], std::exp2(in[i])) << in[i];
    for (int i = 11; i < 13; ++i)
        EXPECT_LE(unitsApart(out[i], std::exp2(in[i])), 1) << in[i];
}

// The saturation in a feedback loop: as close to the library as dsp::tanhFast over its whole range, odd,
// never beyond +-1, and a NaN stays a NaN so the loop can tell and clear itself.
TEST(Lanes, TanhShortFollowsTheLibraryTanh)
{
    using sg::dsp::Quad;
    double worst = 0.0;
    float worstAt = 0.0f;
    for (float x = -30.0f; x <= 30.0f; x += 4.0f * 7.5e-6f)
    {
        const Quad in = {x, x + 7.5e-6f, -x, -x - 7.5e-6f};
        const Quad out = sg::dsp::tanhShort(in);
        for (int i = 0; i < 4; ++i)
        {
            const double error = std::abs(out[i] - std::tanh(static_cast<double>(in[i])));
            if (error > worst)
            {
                worst = error;
                worstAt = in[i];
            }
            ASSERT_LE(std::abs(out[i]), 1.0f) << in[i];
        }
        ASSERT_EQ(out[0], -out[2]) << x;
    }
    EXPECT_LT(worst, 6e-7) << "at " << worstAt;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Quad edges = sg::dsp::tanhShort(Quad{0.0f, nan, std::numeric_limits<float>::infinity(), -1e30f});
    EXPECT_EQ(edges[0], 0.0f);
    EXPECT_TRUE(std::isnan(edges[1]));
    EXPECT_EQ(edges[2], sg::dsp::tanhShort(Quad{} + 7.90531110763549805f)[0]);
    EXPECT_EQ(edges[3], -edges[2]);
}

// A short chunk's last quad: only the lanes inside the chunk reach the row, the rest of it keeps its values.
TEST(Lanes, StoreFirstWritesOnlyTheChunksOwnLanes)
{
    using sg::dsp::Quad;
    for (int count = -1; count <= 5; ++count)
    {
        float row[8] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
        sg::dsp::storeFirst(row + 2, Quad{1.0f, 2.0f, 3.0f, 4.0f}, count);
        for (int j = 0; j < 8; ++j)
        {
            const int lane = j - 2;
            const bool stored = lane >= 0 && lane < std::min(count, 4);
            EXPECT_EQ(row[j], stored ? static_cast<float>(lane + 1) : -1.0f) << "count " << count << ", at " << j;
        }
    }
}

TEST(Lanes, RoundedToQuadsCoversAChunkInWholeQuads)
{
    const int cases[][2] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {31, 32}, {32, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(sg::dsp::roundedToQuads(c[0]), c[1]) << c[0];
}

// Every chunk length: each of the chunk's samples is visited once, in quads from multiples of four, all of
// them whole but a short chunk's last.
TEST(Lanes, ForEachQuadCoversTheChunkOnceInQuads)
{
    constexpr int longest = 32;
    for (int n = 0; n <= longest; ++n)
    {
        int visits[longest + 4] = {};
        std::vector<int> counts;
        sg::dsp::forEachQuad(n, [&](int at, int count) {
            EXPECT_EQ(at % 4, 0) << "chunk of " << n;
            for (int j = at; j < at + count; ++j)
                ++visits[j];
            counts.push_back(count);
        });
        for (int j = 0; j < longest + 4; ++j)
            EXPECT_EQ(visits[j], j < n ? 1 : 0) << "chunk of " << n << ", sample " << j;
        for (size_t k = 0; k + 1 < counts.size(); ++k)
            EXPECT_EQ(counts[k], 4) << "chunk of " << n;
        if (!counts.empty())
        {
            EXPECT_EQ(counts.back(), n % 4 == 0 ? 4 : n % 4) << "chunk of " << n;
        }
    }
}

// Eight voices of a chunk to sample-major lanes and back, for every chunk length: each voice's sample lands in
// its lane, and only the chunk's own samples and the asked groups of voices are read or written.
TEST(Lanes, VoicesTurnSampleMajorAndBackWithinTheChunk)
{
    using sg::dsp::Quad;
    constexpr int voices = 8;
    constexpr int length = 32;
    for (int n = 0; n <= length; ++n)
        for (const int voiceCount : {1, 4, 5, 8})
        {
            float in[voices][length];
            const float* inRows[voices];
            for (int v = 0; v < voices; ++v)
            {
                for (int j = 0; j < length; ++j)
                    in[v][j] = j < n ? static_cast<float>(100 * v + j) : std::nanf("");
                inRows[v] = in[v];
            }
            Quad lanes[length][voices / 4];
            for (auto& row : lanes)
                row[0] = row[1] = Quad{} - 7.0f;
            sg::dsp::toSampleMajor(inRows, lanes, n);
            for (int j = 0; j < length; ++j)
                for (int v = 0; v < voices; ++v)
                    EXPECT_EQ(lanes[j][v / 4][v % 4], j < n ? in[v][j] : -7.0f) << "n " << n << ", voice " << v;

            float out[voices][length];
            float* outRows[voices];
            for (int v = 0; v < voices; ++v)
            {
                std::fill_n(out[v], length, -1.0f);
                outRows[v] = out[v];
            }
            sg::dsp::toVoiceMajor(lanes, outRows, voiceCount, n);
            const int groupsWritten = (voiceCount + 3) / 4;
            for (int v = 0; v < voices; ++v)
                for (int j = 0; j < length; ++j)
                    EXPECT_EQ(out[v][j], v / 4 < groupsWritten && j < n ? in[v][j] : -1.0f)
                        << "n " << n << ", voices " << voiceCount << ", voice " << v << ", at " << j;
        }
}

} // namespace
