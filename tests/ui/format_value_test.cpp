/*
 * Checks rack::formatValue, which turns a parameter's stored float and its ParamSpec into the text
 * the rack shows. Each case builds a spec from a unit and a minimum with specOf, formats one value
 * and compares the UTF-8 result, naming the unit's number and the value on failure. A second test
 * covers choice lists: an empty list, rounding to an entry, and values outside the list or not
 * finite. A third test sweeps units 0 to 16 with non-finite and extreme values and requires a
 * non-empty text shorter than 64 characters.
 */
#include "ui/rack/FormatValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

// Only unit and min are set. Every other field keeps ParamSpec's default, so choices stay as the
// default leaves them unless a test fills them.
sg::ParamSpec specOf(sg::ParamUnit unit, float min = 0.0f)
{
    sg::ParamSpec spec;
    spec.unit = unit;
    // min picks the sign rule for percent: with a negative min the amount is bipolar and gets a
    // leading plus, and with min 0 it gets none.
    spec.min = min;
    return spec;
}

struct FormatCase
{
    sg::ParamUnit unit;
    float min;
    float value;
    const char* text; // UTF-8
};

using U = sg::ParamUnit;

TEST(FormatValue, WritesEachUnitAsTheRackShowsIt)
{
    // Frequency picks its precision from the raw value before rounding. 9.999 is below 10, so it
    // keeps two decimals and prints 10.00. 10.0 shows one decimal, 999.6 prints 1000 without a
    // decimal, and 1000 moves to kHz. Time works the same way: 0.0095 s prints 10 ms and 0.9996 s
    // prints 1000 ms. A unit cast from 17 or -1 falls back to the plain two-decimal form.
    const FormatCase cases[] = {
        // Decimals round the stored value, exact halves to even, and keep the minus of a small negative.
        {U::plain, 0, 0.5f, "0.50"},
        {U::plain, 0, 0.125f, "0.12"},
        {U::plain, 0, 0.375f, "0.38"},
        {U::plain, 0, -0.001f, "-0.00"},
        {static_cast<U>(17), 0, 0.5f, "0.50"},
        {static_cast<U>(-1), 0, 0.5f, "0.50"},

        // A bipolar amount carries its plus; a plain one does not.
        {U::percent, -0.98f, 0.35f, "+35 %"},
        {U::percent, -0.98f, 0.5f, "+50 %"},
        {U::percent, -0.98f, -0.5f, "-50 %"},
        {U::percent, -0.98f, -0.12f, "-12 %"},
        {U::percent, -0.98f, 0.004f, "0 %"},
        {U::percent, -0.98f, -0.004f, "0 %"},
        {U::percent, 0, 0.5f, "50 %"},
        {U::percent, 0, 0.125f, "12 %"},
        {U::percent, 0, 0.375f, "38 %"},
        {U::percent, 0, 0.0f, "0 %"},

        {U::frequency, 0, 4.4f, "4.40 Hz"},
        {U::frequency, 0, 9.999f, "10.00 Hz"},
        {U::frequency, 0, 10.0f, "10.0 Hz"},
        {U::frequency, 0, 44.0f, "44.0 Hz"},
        {U::frequency, 0, 99.96f, "100.0 Hz"},
        {U::frequency, 0, 440.0f, "440 Hz"},
        {U::frequency, 0, 999.6f, "1000 Hz"},
        {U::frequency, 0, 1000.0f, "1.00 kHz"},
        {U::frequency, 0, 4400.0f, "4.40 kHz"},
        {U::frequency, 0, 12000.0f, "12.0 kHz"},
        {U::frequency, 0, 20000.0f, "20.0 kHz"},

        {U::time, 0, 0.005f, "5.0 ms"},
        {U::time, 0, 0.0095f, "10 ms"},
        {U::time, 0, 0.35f, "350 ms"},
        {U::time, 0, 0.9996f, "1000 ms"},
        {U::time, 0, 1.0f, "1.00 s"},
        {U::time, 0, 2.5f, "2.50 s"},

        {U::decibels, 0, 6.0f, "+6.0 dB"},
        {U::decibels, 0, -18.0f, "-18.0 dB"},
        {U::decibels, 0, 0.0f, "0.0 dB"},
        {U::decibels, 0, 0.01f, "+0.0 dB"},

        {U::semitones, 0, 7.0f, "+7 HT"},
        {U::semitones, 0, 7.003f, "+7 HT"},
        {U::semitones, 0, -12.0f, "-12 HT"},
        {U::semitones, 0, 0.0f, "0 HT"},
        {U::semitones, 0, -0.003f, "0 HT"},
        {U::semitones, 0, 0.003f, "+0 HT"},
        {U::semitones, 0, 3.25f, "+3.25 HT"},
        {U::semitones, 0, -3.25f, "-3.25 HT"},

        {U::octaves, 0, 1.0f, "+1 Okt"},
        {U::octaves, 0, -2.0f, "-2 Okt"},
        {U::octaves, 0, 0.0f, "0 Okt"},

        {U::volts, 0, 2.5f, "+2.50 V"},
        {U::volts, 0, -10.0f, "-10.00 V"},
        {U::volts, 0, 0.001f, "+0.00 V"},

        {U::integer, 0, 3.5f, "4"},
        {U::integer, 0, 4.5f, "4"},
        {U::integer, 0, -0.5f, "0"},
        {U::integer, 0, -2.6f, "-3"},

        {U::tempo, 0, 120.0f, "120.0 BPM"},
        {U::ratio, 0, 4.0f, "4.0:1"},

        {U::divider, 0, 4.0f, "÷4.0"},
        {U::divider, 0, 9.96f, "÷10.0"},
        {U::divider, 0, 16.0f, "÷16"},
        {U::divider, 0, 12.5f, "÷12.5"},
        {U::divider, 0, 12.34567f, "÷12.3457"},
        {U::divider, 0, 2000000.0f, "÷2e+06"},

        {U::faderLevel, 0, 0.0f, "-∞ dB"},
        {U::faderLevel, 0, 0.0004f, "-∞ dB"},
        {U::faderLevel, 0, -1.0f, "-∞ dB"},
        {U::faderLevel, 0, 0.0005f, "-66.0 dB"},
        {U::faderLevel, 0, 0.8f, "-1.9 dB"},
        {U::faderLevel, 0, 0.995f, "-0.0 dB"},
        {U::faderLevel, 0, 0.999f, "+0.0 dB"},
        {U::faderLevel, 0, 1.0f, "+0.0 dB"},
        {U::faderLevel, 0, 1.4f, "+2.9 dB"},

        {U::pan, 0, 0.0f, "Mitte"},
        {U::pan, 0, 0.019f, "Mitte"},
        {U::pan, 0, -0.019f, "Mitte"},
        {U::pan, 0, -0.02f, "L 2"},
        {U::pan, 0, -0.5f, "L 50"},
        {U::pan, 0, 1.0f, "R 100"},

        {U::waveShape, 0, 0.0f, "Sinus"},
        {U::waveShape, 0, 0.03f, "Sinus"},
        {U::waveShape, 0, 0.5f, "Sin›Dre"},
        {U::waveShape, 0, 0.97f, "Dreieck"},
        {U::waveShape, 0, 1.5f, "Dre›Säg"},
        {U::waveShape, 0, 2.0f, "Säge"},
        {U::waveShape, 0, 2.5f, "Säg›Rec"},
        {U::waveShape, 0, 3.0f, "Rechteck"},
        // Outside its range a shape still names one of the four waves.
        {U::waveShape, 0, -5.0f, "Sinus"},
        {U::waveShape, 0, 40.0f, "Rechteck"},

        {U::cents, 0, 6.4f, "+6 ct"},
        {U::cents, 0, 0.4f, "0 ct"},
        {U::cents, 0, -6.5f, "-6 ct"},
        {U::cents, 0, -6.0f, "-6 ct"},
    };
    // Each juce::String is converted to std::string, so EXPECT_EQ compares bytes with the UTF-8
    // literals such as the divider sign and the umlauts.
    for (const auto& c : cases)
        EXPECT_EQ(rack::formatValue(specOf(c.unit, c.min), c.value).toStdString(), c.text)
            << "unit " << static_cast<int>(c.unit) << ", value " << c.value;
}

TEST(FormatValue, ChoiceNamesTheNearestEntryInsideItsList)
{
    sg::ParamSpec spec = specOf(U::choice);
    // With no choices the text is empty. The non-finite sweep below avoids this by filling choices
    // first.
    EXPECT_EQ(rack::formatValue(spec, 1.0f), "");
    spec.choices = {"Aus", "Säge", "Puls", "Zufall"};
    // The value rounds to the nearest index and is then clamped into the list. 3.4 gives index 3,
    // 7.0 and infinity clamp to the last entry, negatives clamp to the first, and NaN lands on the
    // first entry.
    const struct
    {
        float value;
        const char* text;
    } cases[] = {{0.0f, "Aus"},
                 {1.0f, "Säge"},
                 {2.5f, "Puls"}, // halves to even
                 {3.4f, "Zufall"},
                 {7.0f, "Zufall"},
                 {-1.0f, "Aus"},
                 {1e30f, "Zufall"},
                 {-1e30f, "Aus"},
                 {std::numeric_limits<float>::quiet_NaN(), "Aus"},
                 {std::numeric_limits<float>::infinity(), "Zufall"}};
    for (const auto& c : cases)
        EXPECT_EQ(rack::formatValue(spec, c.value).toStdString(), c.text) << "value " << c.value;
}

// A value that is not a number must never crash a paint or freeze the rack; it only has to read as something.
TEST(FormatValue, NonFiniteAndHugeValuesStillGiveAText)
{
    // NaN, both infinities, the largest finite magnitudes of both signs and the smallest
    // subnormal.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(),    std::numeric_limits<float>::denorm_min()};
    // Units are visited by numeric value. min -1 sends percent down its bipolar path, and two
    // choices keep a choice unit from returning empty text.
    for (int unit = 0; unit <= 16; ++unit)
    {
        sg::ParamSpec spec = specOf(static_cast<U>(unit), -1.0f);
        spec.choices = {"a", "b"};
        for (float v : values)
        {
            const juce::String text = rack::formatValue(spec, v);
            EXPECT_TRUE(text.isNotEmpty()) << "unit " << unit << ", value " << v;
            // This bound catches any unit that prints a value like the float maximum as a long run
            // of digits.
            EXPECT_LT(text.length(), 64) << "unit " << unit << ", value " << v;
        }
    }
    // These two infinities must be named, not just non-empty: fader level at plus infinity and
    // decibels at minus infinity both show an infinity sign.
    EXPECT_EQ(rack::formatValue(specOf(U::faderLevel), std::numeric_limits<float>::infinity()).toStdString(), "+∞ dB");
    EXPECT_EQ(rack::formatValue(specOf(U::decibels), -std::numeric_limits<float>::infinity()).toStdString(), "-∞ dB");
}

} // namespace
