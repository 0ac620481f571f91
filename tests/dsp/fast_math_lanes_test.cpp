#include "dsp/fast_math.h"
#include "dsp/poly_blep.h"
#include "dsp/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

std::vector<float> phases()
{
    std::vector<float> t;
    for (int i = -2000000; i <= 2000000; ++i)
        t.push_back(static_cast<float>(i) * 2.0e-5f);
    for (float special : {0.0f,
                          -0.0f,
                          0.25f,
                          -0.25f,
                          0.5f,
                          -0.5f,
                          0.75f,
                          1.0f,
                          1e-40f,
                          -1e-40f,
                          999999.5f,
                          1.0e6f,
                          -1.0e6f,
                          3.0e7f,
                          -3.0e7f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest()})
        t.push_back(special);
    // Whole blocks, so that the block forms take the sweep too.
    while (t.size() % sg::dsp::blockLength != 0)
        t.push_back(0.125f);
    return t;
}

// The phases stretched over a function's working range and held inside it where it has an edge (NaN then
// landing on the bottom).
std::vector<float> inputsFor(float scale, float lowest, float highest)
{
    auto t = phases();
    for (float& x : t)
    {
        x = std::clamp(x * scale, lowest, highest);
        if (std::isnan(x) && std::isfinite(lowest))
            x = lowest;
    }
    return t;
}

} // namespace

// Four lanes must give what one value gives, bit for bit, NaN and the extremes included, so a loop can take
// either form: the lane vocabulary's selects, bounds and conversions must keep the scalar's answers.
TEST(FastMathLanes, EachFunctionOnQuadsMatchesItsOneValueFormInEveryBit)
{
    using sg::dsp::Quad;
    const struct
    {
        const char* name;
        Quad (*four)(Quad);
        float (*one)(float);
        float scale; // the sweep of phases stretched over the function's working range
        float lowest = -std::numeric_limits<float>::infinity(); // and held inside it where it has an edge
        float highest = std::numeric_limits<float>::infinity();
    } cases[] = {
        {"sinTurns", sg::dsp::sinTurns<Quad>, sg::dsp::sinTurns<float>, 1.0f},
        {"sinOfPhase", sg::dsp::sinOfPhase<Quad>, sg::dsp::sinOfPhase<float>, 1.0f, -0.5f, 0.99999994f},
        {"tanhFast", sg::dsp::tanhFast<Quad>, sg::dsp::tanhFast<float>, 0.25f},
        {"clamp", [](Quad x) { return sg::dsp::clampTo(x, -1.0f, 1.0f); },
         [](float x) { return std::clamp(x, -1.0f, 1.0f); }, 0.1f},
        {"exp2Fast", sg::dsp::exp2Fast<Quad>, sg::dsp::exp2Fast<float>, 10.0f},
        {"exp2NonNegative", sg::dsp::exp2NonNegative<Quad>, sg::dsp::exp2NonNegative<float>, 3.0f, 0.0f, 125.0f},
        {"exp2NonPositive", sg::dsp::exp2NonPositive<Quad>, sg::dsp::exp2NonPositive<float>, 3.0f, -1.0e6f, 0.0f},
        {"tanBelowQuarterTurn", sg::dsp::tanBelowQuarterTurn<Quad>, sg::dsp::tanBelowQuarterTurn<float>, 0.04f, 0.0f,
         1.52f},
        // A saw's correction at its edge, with the step of a pitch high enough for two samples per cycle.
        {"polyBlep", [](Quad t) { return sg::dsp::polyBlep(t - sg::dsp::floorOf(t), Quad{} + 0.01f, Quad{} + 100.0f); },
         [](float t) { return sg::dsp::polyBlep(t - sg::dsp::floorOf(t), 0.01f, 100.0f); }, 1.0f, -1.0e6f, 1.0e6f},
    };
    for (const auto& c : cases)
    {
        const auto t = inputsFor(c.scale, c.lowest, c.highest);
        for (size_t i = 0; i < t.size(); i += 4)
        {
            float lanes[4];
            sg::dsp::storeQuad(lanes, c.four(sg::dsp::loadQuad(&t[i])));
            for (size_t j = 0; j < 4; ++j)
                ASSERT_EQ(std::bit_cast<uint32_t>(lanes[j]), std::bit_cast<uint32_t>(c.one(t[i + j])))
                    << c.name << " at " << t[i + j];
        }
    }
}

// The block forms take each step across eight quads before the next: every lane must still be exactly what
// the one-value form gives.
TEST(FastMathLanes, EachBlockFormMatchesItsOneValueFormInEveryBit)
{
    using sg::dsp::Block;
    const struct
    {
        const char* name;
        void (*block)(Block&);
        float (*one)(float);
        float scale;
        float lowest;
        float highest;
    } cases[] = {
        {"exp2Fast", sg::dsp::exp2Fast, sg::dsp::exp2Fast<float>, 10.0f, -std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::infinity()},
        {"tanBelowQuarterTurn", sg::dsp::tanBelowQuarterTurn, sg::dsp::tanBelowQuarterTurn<float>, 0.04f, 0.0f, 1.52f},
    };
    for (const auto& c : cases)
    {
        const auto t = inputsFor(c.scale, c.lowest, c.highest);
        for (size_t i = 0; i < t.size(); i += sg::dsp::blockLength)
        {
            Block block;
            sg::dsp::loadBlock(block, &t[i]);
            c.block(block);
            float lanes[sg::dsp::blockLength];
            std::memcpy(lanes, &block, sizeof lanes);
            for (size_t j = 0; j < sg::dsp::blockLength; ++j)
                ASSERT_EQ(std::bit_cast<uint32_t>(lanes[j]), std::bit_cast<uint32_t>(c.one(t[i + j])))
                    << c.name << " at " << t[i + j];
        }
    }
}

// The noise generators step four voices side by side: each lane must draw what one generator draws.
TEST(FastMathLanes, XorshiftOnLanesDrawsWhatOneGeneratorDraws)
{
    sg::dsp::QuadBits four = {1u, 22695477u, 0x9e3779b9u, 0xffffffffu};
    uint32_t one[4] = {1u, 22695477u, 0x9e3779b9u, 0xffffffffu};
    for (int draw = 0; draw < 100000; ++draw)
    {
        four = sg::dsp::xorshiftStep(four);
        const sg::dsp::Quad drawn = sg::dsp::randomBipolar(four);
        for (int lane = 0; lane < 4; ++lane)
        {
            one[lane] = sg::dsp::xorshiftStep(one[lane]);
            ASSERT_EQ(four[lane], one[lane]);
            ASSERT_EQ(drawn[lane], sg::dsp::randomBipolar(one[lane]));
        }
    }
}
