/*
 * Checks that SpecBuilder declarations must line up with a module class's enums, and that whatever
 * they leave out is filled with defaults. TwoKnobs supplies the enums, and twoKnobs() declares
 * only its first parameter. Each test then completes or breaks that declaration. A mismatch throws
 * std::logic_error whose message names the kind.
 */
#include "engine/spec_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

class TwoKnobs final : public sg::Module
{
public:
    // The enum values give each parameter, input and output its expected place.
    enum Param { first, second, numParams };
    enum Input { signalIn, numInputs };
    enum Output { signalOut, numOutputs };

    void process(const sg::ProcessContext&) SG_NONBLOCKING override {}
};

sg::SpecBuilder twoKnobs()
{
    sg::SpecBuilder s("two", "Zwei", sg::Category::tools, 6, 1);
    s.param(TwoKnobs::first, sg::smallKnob("a", "Erster"));
    return s;
}

} // namespace

// A declaration whose order drifted from the class's enums must fail as the registry is built, naming the
// kind and the port, instead of handing a knob to the wrong parameter.
TEST(SpecBuilder, RefusesADeclarationOutOfStepWithTheClassEnums)
{
    const struct
    {
        const char* what;
        void (*declare)(sg::SpecBuilder&);
    } drifts[] = {
        {"parameter given twice the same place",
         [](sg::SpecBuilder& s) { s.param(TwoKnobs::first, sg::smallKnob("b", "Zweiter")); }},
        {"input at the wrong place", [](sg::SpecBuilder& s) { s.input(1, "in", "Eingang"); }},
        {"output at the wrong place", [](sg::SpecBuilder& s) { s.output(2, "out", "Ausgang"); }},
        {"parameter missing at build",
         [](sg::SpecBuilder& s) {
             s.input(TwoKnobs::signalIn, "in", "Eingang");
             s.output(TwoKnobs::signalOut, "out", "Ausgang");
             (void) s.build<TwoKnobs>();
         }},
    };
    // Each drift starts from a fresh copy of the one-parameter declaration, so no drift carries
    // over into the next.
    for (const auto& drift : drifts)
    {
        sg::SpecBuilder s = twoKnobs();
        try
        {
            drift.declare(s);
            // This is reached only if the drifted declaration was accepted.
            ADD_FAILURE() << drift.what << ": accepted";
        }
        catch (const std::logic_error& e)
        {
            // The message must name the kind by its id, "two".
            EXPECT_NE(std::string(e.what()).find("two"), std::string::npos) << drift.what << ": " << e.what();
        }
    }
}

// What a declaration leaves out takes the usual value, and the kind builds modules of its class.
TEST(SpecBuilder, FillsInTheDefaultsAndMakesTheKindsModules)
{
    sg::SpecBuilder s = twoKnobs();
    // A choice button with three choices gets max 2, the choice unit and stepping.
    s.param(TwoKnobs::second, sg::choiceButton("mode", "Modus").choices({"Aus", "Ein", "Auto"}).help("Betrieb"));
    s.input(TwoKnobs::signalIn, "in", "Eingang");
    // The trailing arguments give the output light 0, which the test reads back below.
    s.output(TwoKnobs::signalOut, "out", "Ausgang", "", 0);
    const sg::ModuleSpec spec = s.build<TwoKnobs>();

    const sg::ParamSpec& knob = spec.paramSpecs[0];
    // The small knob, given only an id and a name, falls back to range 0..1, default 0, no skew,
    // the plain unit and −1 for light and macro.
    EXPECT_EQ(knob.min, 0.0f);
    EXPECT_EQ(knob.max, 1.0f);
    EXPECT_EQ(knob.defaultValue, 0.0f);
    EXPECT_EQ(knob.skewCentre, 0.0f);
    EXPECT_EQ(knob.unit, sg::ParamUnit::plain);
    EXPECT_EQ(knob.style, sg::ControlStyle::smallKnob);
    EXPECT_EQ(knob.light, -1);
    EXPECT_EQ(knob.macro, -1);
    EXPECT_FALSE(knob.stepped);

    const sg::ParamSpec& mode = spec.paramSpecs[1];
    EXPECT_EQ(mode.max, 2.0f);
    EXPECT_EQ(mode.unit, sg::ParamUnit::choice);
    EXPECT_TRUE(mode.stepped);
    EXPECT_EQ(mode.help, "Betrieb");
    EXPECT_EQ(spec.inputs[0].light, -1);
    EXPECT_EQ(spec.outputs[0].light, 0);
    EXPECT_EQ(spec.display, sg::DisplayKind::none);

    // The factory builds an instance of the class passed to build.
    auto module = spec.factory();
    EXPECT_NE(dynamic_cast<TwoKnobs*>(module.get()), nullptr);
}
