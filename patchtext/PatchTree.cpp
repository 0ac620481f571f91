/*
 * Converts between sg::PatchData and the ValueTree patch tree, and defines the element and
 * property names it uses. toTree writes a version, then one MODULE child per module holding a
 * PARAM child for each value, then one CABLE child per cable. toPatch walks the direct children
 * and skips any other type. It reads every number through varToDouble, so text properties from XML
 * go through numberIn. numberIn accepts only a whole number text, and for an out-of-range result
 * it asks beyondTheLargest whether the value is infinity or zero. varToInt and varToFloat clamp to
 * their own types.
 */
#include "patchtext/PatchTree.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace patchtree
{

const juce::Identifier patchType{"PATCH"};
const juce::Identifier stateType{"SURRGARTEN"};
const juce::Identifier moduleType{"MODULE"};
const juce::Identifier paramType{"PARAM"};
const juce::Identifier cableType{"CABLE"};

const juce::Identifier versionProp{"version"};
const juce::Identifier idProp{"id"};
const juce::Identifier typeProp{"type"};
const juce::Identifier xProp{"x"};
const juce::Identifier rowProp{"row"};
const juce::Identifier valueProp{"value"};
const juce::Identifier fromProp{"from"};
const juce::Identifier fromPortProp{"fromPort"};
const juce::Identifier toProp{"to"};
const juce::Identifier toPortProp{"toPort"};
const juce::Identifier colourProp{"colour"};
const juce::Identifier editorWidthProp{"editorWidth"};
const juce::Identifier editorHeightProp{"editorHeight"};
const juce::Identifier editorZoomProp{"editorZoom"};

namespace
{

// Whether a number text beyond a double's range lies above it rather than below: where its first significant
// digit stands, as a power of ten, plus its exponent, which may have more digits than any integer holds.
bool beyondTheLargest(std::string_view unsignedNumber)
{
    // Caps the exponent so that exponent * 10 stays inside int64; an exponent this large outweighs
    // any magnitude, which moves by only one per digit.
    constexpr int64_t farBeyond = int64_t{1} << 40;
    int64_t magnitude = 0;
    bool significant = false;
    bool fraction = false;
    size_t i = 0;
    for (; i < unsignedNumber.size() && unsignedNumber[i] != 'e' && unsignedNumber[i] != 'E'; ++i)
    {
        const char c = unsignedNumber[i];
        if (c == '.')
            fraction = true;
        else if (significant)
            magnitude += fraction ? 0 : 1;
        else if (c != '0' || fraction)
        {
            // Zeros before the point are skipped, and each zero after it lowers the power by one
            // until a nonzero digit ends the search: 0.005 leaves magnitude -3, and 123.4 leaves 2
            // once the digits after the first have been counted.
            significant = c != '0';
            magnitude -= fraction ? 1 : 0;
        }
    }
    int64_t exponent = 0;
    bool negativeExponent = false;
    // ++i steps over the 'e' the loop stopped at; when there is no 'e', i passes the size and the
    // exponent stays 0.
    if (++i < unsignedNumber.size() && (unsignedNumber[i] == '+' || unsignedNumber[i] == '-'))
        negativeExponent = unsignedNumber[i++] == '-';
    for (; i < unsignedNumber.size(); ++i)
        exponent = std::min(exponent * 10 + (unsignedNumber[i] - '0'), farBeyond);
    // The number is out of range, so a power above zero means overflow and anything else means
    // underflow: "5e400" gives 400, which is infinity; "0.005e-400" gives -403, which is zero.
    return magnitude + (negativeExponent ? -exponent : exponent) > 0;
}

int32_t varToInt(const juce::var& value)
{
    // A plain int var is taken as it is; every other kind goes through varToDouble and is clamped.
    if (value.isInt())
        return static_cast<int32_t>(static_cast<int>(value));
    const double number = varToDouble(value);
    // NaN from a text that is no number, and both infinities, read as 0.
    if (!std::isfinite(number))
        return 0;
    // Truncated, then clamped, so the cast never leaves int32's range: 3e9 becomes INT32_MAX and
    // -2.7 becomes -2.
    return static_cast<int32_t>(
        std::clamp(std::trunc(number), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

float varToFloat(const juce::var& value)
{
    const double number = varToDouble(value);
    if (std::isfinite(number))
        return static_cast<float>(std::clamp(number, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
    return static_cast<float>(number); // left to the engine, which ignores non-finite values
}

std::string varToText(const juce::var& value)
{
    return value.toString().toStdString();
}

// The patch's texts are UTF-8, as every text of ours.
juce::String utf8(std::string_view text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

std::optional<double> numberIn(const juce::String& text)
{
    // The trimmed copy owns the characters that the view below points into.
    const std::string trimmed = text.trim().toStdString();
    std::string_view number(trimmed);
    // Only one '+' is removed by hand, so that from_chars, which takes a '-' but no '+', cannot be
    // handed "-1" from "+-1".
    if (number.starts_with('+'))
    {
        number.remove_prefix(1);
        if (number.starts_with('-'))
            return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // On an empty range, end equals the range's end, so emptiness is tested on its own; trailing
    // characters, as in "1,5", fail the end check.
    if (number.empty() || end != number.data() + number.size())
        return std::nullopt;
    if (error == std::errc())
        return value;
    if (error != std::errc::result_out_of_range)
        return std::nullopt;
    // On out_of_range, from_chars leaves value untouched, so the sign and side are taken from the
    // text: "-1e999" becomes -infinity, and "1e-999" becomes 0.
    const bool negative = number.starts_with('-');
    if (negative)
        number.remove_prefix(1);
    const double bound = beyondTheLargest(number) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -bound : bound;
}

// Properties read back from XML are text; numbers stored in memory may be doubles. Neither may turn
// into an undefined conversion, so every number goes through a double first; a text that is no number is
// NaN, which the engine ignores as a parameter value and which reads as 0 anywhere else.
double varToDouble(const juce::var& value)
{
    // Text, as read back from XML, goes through numberIn; any other var goes through var's own
    // conversion to double.
    if (value.isString())
        return numberIn(value.toString()).value_or(std::numeric_limits<double>::quiet_NaN());
    return static_cast<double>(value);
}

juce::ValueTree toTree(const sg::PatchData& patch)
{
    juce::ValueTree root(patchType);
    // The version is written as 1; toPatch does not read it.
    root.setProperty(versionProp, 1, nullptr);

    for (const auto& module : patch.modules)
    {
        juce::ValueTree node(moduleType);
        node.setProperty(idProp, static_cast<int>(module.id), nullptr);
        node.setProperty(typeProp, utf8(module.type), nullptr);
        node.setProperty(xProp, static_cast<int>(module.x), nullptr);
        node.setProperty(rowProp, static_cast<int>(module.row), nullptr);
        for (const auto& [paramId, value] : module.paramValues)
        {
            juce::ValueTree param(paramType);
            param.setProperty(idProp, utf8(paramId), nullptr);
            param.setProperty(valueProp, static_cast<double>(value), nullptr);
            node.appendChild(param, nullptr);
        }
        root.appendChild(node, nullptr);
    }

    for (const auto& cable : patch.cables)
    {
        juce::ValueTree node(cableType);
        node.setProperty(fromProp, static_cast<int>(cable.from), nullptr);
        node.setProperty(fromPortProp, utf8(cable.fromPort), nullptr);
        node.setProperty(toProp, static_cast<int>(cable.to), nullptr);
        node.setProperty(toPortProp, utf8(cable.toPort), nullptr);
        node.setProperty(colourProp, static_cast<int>(cable.colour), nullptr);
        root.appendChild(node, nullptr);
    }
    return root;
}

sg::PatchData toPatch(const juce::ValueTree& tree)
{
    sg::PatchData patch;
    // Only direct children are read. A missing property is a void var, which reads as 0 or an
    // empty text.
    for (const auto& child : tree)
    {
        if (child.hasType(moduleType))
        {
            sg::PatchData::ModuleData module;
            module.id = varToInt(child[idProp]);
            module.type = varToText(child[typeProp]);
            module.x = varToInt(child[xProp]);
            module.row = varToInt(child[rowProp]);
            // PARAM children are appended in document order, and a repeated id is kept as a
            // separate entry.
            for (const auto& param : child)
                if (param.hasType(paramType))
                    module.paramValues.emplace_back(varToText(param[idProp]), varToFloat(param[valueProp]));
            patch.modules.push_back(std::move(module));
        }
        else if (child.hasType(cableType))
        {
            sg::PatchData::CableData cable;
            cable.from = varToInt(child[fromProp]);
            cable.fromPort = varToText(child[fromPortProp]);
            cable.to = varToInt(child[toProp]);
            cable.toPort = varToText(child[toPortProp]);
            cable.colour = varToInt(child[colourProp]);
            patch.cables.push_back(std::move(cable));
        }
    }
    return patch;
}

} // namespace patchtree
