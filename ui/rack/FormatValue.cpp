#include "ui/rack/FormatValue.h"

#include "ui/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rack
{
namespace
{

// A value that is not a number still gets a text: the box shows something rather than nothing.
juce::String nonFinite(double v)
{
    if (std::isnan(v))
        return "?";
    return v > 0.0 ? velmo::text("\xe2\x88\x9e") : velmo::text("-\xe2\x88\x9e");
}

// printf rounds the exact stored value, exact halves to even, and keeps the sign of a negative value that
// rounds to zero; that is the house rule for decimals.
juce::String decimals(double v, int places)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    char text[400];
    std::snprintf(text, sizeof(text), "%.*f", places, v);
    return text;
}

// Nearest whole number, exact halves to even, never "-0".
juce::String whole(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    double r = std::nearbyint(v);
    if (r == 0.0)
        r = 0.0;
    char text[400];
    std::snprintf(text, sizeof(text), "%.0f", r);
    return text;
}

juce::String plusWhen(bool positive)
{
    return positive ? "+" : "";
}

juce::String percentText(const sg::ParamSpec& spec, float v)
{
    const float percent = v * 100.0f;
    const bool positive = std::nearbyint(static_cast<double>(percent)) > 0.0;
    return plusWhen(spec.min < 0.0f && positive) + whole(percent) + " %";
}

juce::String frequencyText(float v)
{
    if (v < 10.0f)
        return decimals(v, 2) + " Hz";
    if (v < 100.0f)
        return decimals(v, 1) + " Hz";
    if (v < 1000.0f)
        return whole(v) + " Hz";
    return decimals(v / 1000.0f, v < 10000.0f ? 2 : 1) + " kHz";
}

juce::String timeText(float v)
{
    if (v < 0.0095f)
        return decimals(v * 1000.0f, 1) + " ms";
    if (v < 1.0f)
        return whole(v * 1000.0f) + " ms";
    return decimals(v, 2) + " s";
}

// Whole semitones without decimals, anything between with two.
juce::String semitoneText(float v)
{
    if (std::abs(v - std::round(v)) < 0.005f)
        return plusWhen(v > 0.0f) + whole(v) + " HT";
    return plusWhen(v > 0.0f) + decimals(v, 2) + " HT";
}

juce::String choiceText(const sg::ParamSpec& spec, float v)
{
    if (spec.choices.empty())
        return {};
    const double last = static_cast<double>(spec.choices.size() - 1);
    const double index = std::nearbyint(static_cast<double>(v));
    // NaN compares false both ways and lands on the first choice.
    const double clamped = index > last ? last : index >= 0.0 ? index : 0.0;
    return velmo::text(spec.choices[static_cast<size_t>(clamped)]);
}

juce::String dividerText(float v)
{
    const juce::String divide = velmo::text("\xc3\xb7");
    if (!std::isfinite(v))
        return divide + nonFinite(v);
    if (v < 10.0f)
        return divide + decimals(v, 1);
    char text[64];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
    return divide + juce::String(text);
}

juce::String faderLevelText(float v)
{
    if (v < 0.0005f)
        return velmo::text("-\xe2\x88\x9e dB");
    const float level = v > 0.000001f ? v : 0.000001f;
    const float db = std::isnan(v) ? v : 20.0f * std::log10(level);
    // A hair below unity would round to "-0.0"; it reads +0.0 as unity does.
    if (db + 0.04f > 0.0f)
        return "+" + decimals(db > 0.0f ? db : 0.0f, 1) + " dB";
    return decimals(db, 1) + " dB";
}

juce::String panText(float v)
{
    if (std::abs(v) < 0.02f)
        return "Mitte";
    return juce::String(v < 0.0f ? "L " : "R ") + whole(std::abs(v) * 100.0f);
}

// A blend of two neighbouring shapes reads as both their names cut short.
juce::String waveShapeText(float v)
{
    static const char* const names[] = {"Sinus", "Dreieck", "S\xc3\xa4ge", "Rechteck"};
    // Truncation toward zero, kept inside the table whatever the value.
    const int k = v >= 2.0f ? 2 : v >= 1.0f ? 1 : 0;
    const float f = v - static_cast<float>(k);
    const juce::String from = velmo::text(names[k]);
    const juce::String to = velmo::text(names[k + 1]);
    if (f < 0.04f)
        return from;
    if (f > 0.96f)
        return to;
    return from.substring(0, 3) + velmo::text("\xe2\x80\xba") + to.substring(0, 3);
}

} // namespace

juce::String formatValue(const sg::ParamSpec& spec, float v)
{
    using Unit = sg::ParamUnit;
    switch (spec.unit)
    {
    case Unit::plain:
        break;
    case Unit::percent:
        return percentText(spec, v);
    case Unit::frequency:
        return frequencyText(v);
    case Unit::time:
        return timeText(v);
    case Unit::decibels:
        return plusWhen(v > 0.0f) + decimals(v, 1) + " dB";
    case Unit::semitones:
        return semitoneText(v);
    case Unit::octaves:
        return plusWhen(v > 0.0f) + whole(v) + " Okt";
    case Unit::volts:
        return plusWhen(v > 0.0f) + decimals(v, 2) + " V";
    case Unit::choice:
        return choiceText(spec, v);
    case Unit::integer:
        return whole(v);
    case Unit::tempo:
        return decimals(v, 1) + " BPM";
    case Unit::ratio:
        return decimals(v, 1) + ":1";
    case Unit::divider:
        return dividerText(v);
    case Unit::faderLevel:
        return faderLevelText(v);
    case Unit::pan:
        return panText(v);
    case Unit::waveShape:
        return waveShapeText(v);
    case Unit::cents:
        return plusWhen(std::round(v) > 0.0f) + whole(v) + " ct";
    }
    // Plain, and any unit this build does not know.
    return decimals(v, 2);
}

} // namespace rack
