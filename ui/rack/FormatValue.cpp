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

juce::String plusWhen(bool positive) { return positive ? "+" : ""; }

} // namespace

juce::String formatValue(const sg::ParamSpec& spec, float v)
{
    static const char* const names[] = {"Sinus", "Dreieck", "S\xc3\xa4ge", "Rechteck"};

    const auto unit = static_cast<int>(spec.unit);
    switch (unit)
    {
        case 1: // percent
        {
            const float percent = v * 100.0f;
            const juce::String number = whole(percent);
            const bool positive = std::nearbyint(static_cast<double>(percent)) > 0.0;
            return plusWhen(spec.min < 0.0f && positive) + number + " %";
        }
        case 2: // frequency
            if (v < 10.0f)
                return decimals(v, 2) + " Hz";
            if (v < 100.0f)
                return decimals(v, 1) + " Hz";
            if (v < 1000.0f)
                return whole(v) + " Hz";
            return decimals(v / 1000.0f, v < 10000.0f ? 2 : 1) + " kHz";
        case 3: // time
            if (v < 0.0095f)
                return decimals(v * 1000.0f, 1) + " ms";
            if (v < 1.0f)
                return whole(v * 1000.0f) + " ms";
            return decimals(v, 2) + " s";
        case 4: return plusWhen(v > 0.0f) + decimals(v, 1) + " dB";
        case 5: // semitones
        {
            if (std::abs(v - std::round(v)) < 0.005f)
                return plusWhen(v > 0.0f) + whole(v) + " HT";
            return plusWhen(v > 0.0f) + decimals(v, 2) + " HT";
        }
        case 6: return plusWhen(v > 0.0f) + whole(v) + " Okt";
        case 7: return plusWhen(v > 0.0f) + decimals(v, 2) + " V";
        case 8: // choice
        {
            if (spec.choices.empty())
                return {};
            const double last = static_cast<double>(spec.choices.size() - 1);
            const double index = std::nearbyint(static_cast<double>(v));
            // NaN compares false both ways and lands on the first choice.
            const double clamped = index > last ? last : index >= 0.0 ? index : 0.0;
            return juce::String::fromUTF8(spec.choices[static_cast<size_t>(clamped)].c_str());
        }
        case 9: return whole(v);
        case 10: return decimals(v, 1) + " BPM";
        case 11: return decimals(v, 1) + ":1";
        case 12: // divider
        {
            if (v < 10.0f || !std::isfinite(v))
                return velmo::text("\xc3\xb7") + (std::isfinite(v) ? decimals(v, 1) : nonFinite(v));
            char text[64];
            std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
            return velmo::text("\xc3\xb7") + juce::String(text);
        }
        case 13: // faderLevel
        {
            if (v < 0.0005f)
                return velmo::text("-\xe2\x88\x9e dB");
            const float level = v > 0.000001f ? v : 0.000001f;
            const float db = std::isnan(v) ? v : 20.0f * std::log10(level);
            if (db + 0.04f > 0.0f)
                return "+" + decimals(db > 0.0f ? db : 0.0f, 1) + " dB";
            return decimals(db, 1) + " dB";
        }
        case 14: // pan
            if (std::abs(v) < 0.02f)
                return "Mitte";
            return juce::String(v < 0.0f ? "L " : "R ") + whole(std::abs(v) * 100.0f);
        case 15: // waveShape
        {
            // Truncation toward zero, kept inside the table whatever the value.
            const int k = v >= 2.0f ? 2 : v >= 1.0f ? 1 : 0;
            const float f = v - static_cast<float>(k);
            if (f < 0.04f)
                return juce::String::fromUTF8(names[k]);
            if (f > 0.96f)
                return juce::String::fromUTF8(names[k + 1]);
            return juce::String::fromUTF8(names[k]).substring(0, 3) + velmo::text("\xe2\x80\xba")
                 + juce::String::fromUTF8(names[k + 1]).substring(0, 3);
        }
        case 16: return plusWhen(std::round(v) > 0.0f) + whole(v) + " ct";
        default: return decimals(v, 2); // plain, and any unit this build does not know
    }
}

} // namespace rack
