#pragma once

// Declares a module kind beside its class: only what differs from the usual is written, and every
// parameter, input and output is given with the enum value the class indexes it by, so a declaration
// whose order has drifted from the class's enums fails as the registry is built, not as a wrong knob.

#include "engine/module.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sg
{

// One parameter: from 0 to 1, starting at 0, linear, no unit, no light, no macro, continuous.
class ParamBuilder
{
public:
    ParamBuilder(std::string id, std::string name, ControlStyle style)
    {
        spec.id = std::move(id);
        spec.name = std::move(name);
        spec.style = style;
    }

    ParamBuilder& range(float min, float max)
    {
        spec.min = min;
        spec.max = max;
        return *this;
    }

    ParamBuilder& init(float value)
    {
        spec.defaultValue = value;
        return *this;
    }

    // The value at the middle of the control's travel; 0 keeps the travel linear.
    ParamBuilder& skew(float centre)
    {
        spec.skewCentre = centre;
        return *this;
    }

    ParamBuilder& unit(ParamUnit unit)
    {
        spec.unit = unit;
        return *this;
    }

    // Named positions 0, 1, ...: the range, the unit and the steps follow from them.
    ParamBuilder& choices(std::vector<std::string> names)
    {
        spec.max = static_cast<float>(names.size()) - 1.0f;
        spec.min = 0.0f;
        spec.choices = std::move(names);
        spec.unit = ParamUnit::choice;
        spec.stepped = true;
        return *this;
    }

    ParamBuilder& stepped()
    {
        spec.stepped = true;
        return *this;
    }

    ParamBuilder& light(int32_t index)
    {
        spec.light = index;
        return *this;
    }

    ParamBuilder& macro(int32_t index)
    {
        spec.macro = index;
        return *this;
    }

    ParamBuilder& help(std::string text)
    {
        spec.help = std::move(text);
        return *this;
    }

    ParamSpec spec;
};

inline ParamBuilder largeKnob(std::string id, std::string name)
{
    return {std::move(id), std::move(name), ControlStyle::largeKnob};
}

inline ParamBuilder smallKnob(std::string id, std::string name)
{
    return {std::move(id), std::move(name), ControlStyle::smallKnob};
}

inline ParamBuilder choiceButton(std::string id, std::string name)
{
    return {std::move(id), std::move(name), ControlStyle::choiceButton};
}

inline ParamBuilder verticalFader(std::string id, std::string name)
{
    return {std::move(id), std::move(name), ControlStyle::verticalFader};
}

class SpecBuilder
{
public:
    SpecBuilder(std::string id, std::string name, Category category, int32_t widthHp, int32_t columns)
    {
        spec.id = std::move(id);
        spec.name = std::move(name);
        spec.category = category;
        spec.widthHp = widthHp;
        spec.columns = columns;
    }

    SpecBuilder& help(std::string text)
    {
        spec.help = std::move(text);
        return *this;
    }

    SpecBuilder& display(DisplayKind kind, int32_t height)
    {
        spec.display = kind;
        spec.displayHeight = height;
        return *this;
    }

    SpecBuilder& lights(int32_t count)
    {
        spec.lightCount = count;
        return *this;
    }

    SpecBuilder& param(int index, const ParamBuilder& p)
    {
        expectNext("parameter", index, spec.paramSpecs.size(), p.spec.id);
        spec.paramSpecs.push_back(p.spec);
        return *this;
    }

    SpecBuilder& input(int index, std::string id, std::string name, std::string help = {}, int32_t light = -1)
    {
        expectNext("input", index, spec.inputs.size(), id);
        spec.inputs.push_back({std::move(id), std::move(name), std::move(help), light});
        return *this;
    }

    // A port shared among kinds (the stereo pair, say), declared elsewhere.
    SpecBuilder& input(int index, const PortSpec& port)
    {
        expectNext("input", index, spec.inputs.size(), port.id);
        spec.inputs.push_back(port);
        return *this;
    }

    SpecBuilder& output(int index, const PortSpec& port)
    {
        expectNext("output", index, spec.outputs.size(), port.id);
        spec.outputs.push_back(port);
        return *this;
    }

    SpecBuilder& output(int index, std::string id, std::string name, std::string help = {}, int32_t light = -1)
    {
        expectNext("output", index, spec.outputs.size(), id);
        spec.outputs.push_back({std::move(id), std::move(name), std::move(help), light});
        return *this;
    }

    // The kind, made by default-constructing M. Where M counts its parameters, inputs or outputs in its
    // enums (numParams, numInputs, numOutputs), the declaration must have given each of them; Module's own
    // member numParams, which such an enum value hides, is not an enum and does not count.
    template <typename M>
    ModuleSpec build() const
    {
        if constexpr (requires { requires std::is_enum_v<decltype(M::numParams)>; })
            expectCount("parameters", M::numParams, spec.paramSpecs.size());
        if constexpr (requires { requires std::is_enum_v<decltype(M::numInputs)>; })
            expectCount("inputs", M::numInputs, spec.inputs.size());
        if constexpr (requires { requires std::is_enum_v<decltype(M::numOutputs)>; })
            expectCount("outputs", M::numOutputs, spec.outputs.size());
        ModuleSpec built = spec;
        built.factory = [] { return std::make_unique<M>(); };
        return built;
    }

private:
    void expectNext(const char* what, int index, size_t declared, const std::string& id) const
    {
        if (index < 0 || static_cast<size_t>(index) != declared)
            throw std::logic_error(spec.id + ": " + what + " \"" + id + "\" declared at position " +
                                   std::to_string(declared) + " but indexed as " + std::to_string(index));
    }

    void expectCount(const char* what, int expected, size_t declared) const
    {
        if (static_cast<size_t>(expected) != declared)
            throw std::logic_error(spec.id + ": " + std::to_string(declared) + " " + what + " declared, " +
                                   std::to_string(expected) + " in the class");
    }

    ModuleSpec spec;
};

} // namespace sg
