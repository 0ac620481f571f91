// The registry as the rest of the system sees it (ids, names, German texts, ranges, defaults, units,
// styles, choices, lights, macros, ports, order), compared line by line with a dump kept beside this
// test. Saved patches, the user interface and the plug-in's parameters all depend on it, so a change to
// how kinds are declared must leave it as it was; a deliberate change regenerates the dump with
//     SG_WRITE_REGISTRY_DUMP=1 build/tests/sg_tests --gtest_filter='Registry.*'

#include "engine/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const std::string dumpPath = std::string(SG_TEST_DIR) + "/engine/data/registry.txt";

// Nine significant digits bring every float back exactly.
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string port(const char* what, size_t index, const sg::PortSpec& p)
{
    return std::string("  ") + what + " " + std::to_string(index) + " id=" + p.id + " name=" + p.name +
           " light=" + std::to_string(p.light) + " help=" + p.help;
}

std::vector<std::string> dumpRegistry()
{
    std::vector<std::string> lines;
    for (const auto& spec : sg::registry())
    {
        lines.push_back(
            "kind id=" + spec.id + " name=" + spec.name +
            " category=" + std::to_string(static_cast<int>(spec.category)) + " hp=" + std::to_string(spec.widthHp) +
            " columns=" + std::to_string(spec.columns) + " display=" + std::to_string(static_cast<int>(spec.display)) +
            " displayHeight=" + std::to_string(spec.displayHeight) + " lights=" + std::to_string(spec.lightCount) +
            " factory=" + (spec.factory ? "yes" : "no") + " help=" + spec.help);
        for (size_t i = 0; i < spec.paramSpecs.size(); ++i)
        {
            const auto& p = spec.paramSpecs[i];
            std::string choices;
            for (const auto& choice : p.choices)
                choices += choice + "|";
            lines.push_back("  param " + std::to_string(i) + " id=" + p.id + " name=" + p.name +
                            " min=" + number(p.min) + " max=" + number(p.max) + " default=" + number(p.defaultValue) +
                            " skew=" + number(p.skewCentre) + " unit=" + std::to_string(static_cast<int>(p.unit)) +
                            " style=" + std::to_string(static_cast<int>(p.style)) + " choices=" + choices +
                            " light=" + std::to_string(p.light) + " macro=" + std::to_string(p.macro) +
                            " stepped=" + (p.stepped ? "1" : "0") + " help=" + p.help);
        }
        for (size_t i = 0; i < spec.inputs.size(); ++i)
            lines.push_back(port("in", i, spec.inputs[i]));
        for (size_t i = 0; i < spec.outputs.size(); ++i)
            lines.push_back(port("out", i, spec.outputs[i]));
    }
    return lines;
}

TEST(Registry, HandsOutEveryKindExactlyAsDumped)
{
    const auto lines = dumpRegistry();
    if (std::getenv("SG_WRITE_REGISTRY_DUMP") != nullptr)
    {
        std::ofstream out(dumpPath);
        for (const auto& line : lines)
            out << line << '\n';
        ASSERT_TRUE(out.good()) << dumpPath;
    }
    std::ifstream in(dumpPath);
    ASSERT_TRUE(in.good()) << "no dump at " << dumpPath;
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        expected.push_back(line);
    for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "first difference at line " << i + 1;
    EXPECT_EQ(lines.size(), expected.size());
}

} // namespace
