// The measurements every sound test relies on, held against signals whose answers are known.

#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace
{

// Every tone and measurement below uses this sample rate. One second is 48000 samples, so tone(hz,
// v, 48000) holds exactly hz periods when hz is a whole number.
constexpr double rate = 48000.0;

// Builds `length` samples of a sine at `hz` with amplitude `volts` around `offset`, with sample i
// taken at time i / rate.
std::vector<float> tone(double hz, float volts, size_t length, float offset = 0.0f)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
        x[i] = offset + volts * sgtest::sine(hz, static_cast<double>(i), rate);
    return x;
}

} // namespace

// A sine of amplitude A has an RMS of A / √2 (3 V gives about 2.1213) and a mean of 0. The header
// scales toneAmplitude so that it reads A.
TEST(Measure, ReadsASinesLevelAndPitch)
{
    const struct
    {
        double hz;
        float volts;
    } cases[] = {{1000.0, 3.0f}, {440.0, 5.0f}, {1234.5, 0.1f}, {55.0, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        const auto x = tone(c.hz, c.volts, 48000);
        EXPECT_NEAR(sgtest::rms(x), c.volts / std::sqrt(2.0), 1e-3 * c.volts);
        EXPECT_NEAR(sgtest::peak(x), c.volts, 1e-3f * c.volts);
        EXPECT_NEAR(sgtest::mean(x), 0.0, 1e-3 * c.volts);
        EXPECT_NEAR(sgtest::toneAmplitude(x, c.hz, rate), c.volts, 1e-3 * c.volts);
        EXPECT_LT(sgtest::toneAmplitude(x, 2.0 * c.hz, rate), 1e-3 * c.volts) << "no energy an octave up";
        EXPECT_NEAR(sgtest::zeroCrossingHz(x, rate), c.hz, 1e-3 * c.hz);
        // Expecting 1.1 times the pitch puts the search between 0.8 / 1.1 ≈ 0.73 and 1.25 / 1.1 ≈
        // 1.14 of the true period, so the true period lies inside the window without being guessed
        // exactly.
        EXPECT_NEAR(sgtest::autocorrelationHz(x, c.hz * 1.1, rate, 0, 24000), c.hz, 1e-3 * c.hz);
        EXPECT_TRUE(sgtest::allFinite(x));
    }
}

TEST(Measure, LevelsKeepToTheirRangeAndAnOffsetShowsInTheMean)
{
    // 4800 samples hold ten whole periods of 100 Hz, so the offset alone sets the mean. The RMS is
    // √(1.5² + 2² / 2) = √4.25 ≈ 2.06.
    const auto x = tone(100.0, 2.0f, 4800, 1.5f);
    EXPECT_NEAR(sgtest::mean(x), 1.5, 1e-3);
    EXPECT_NEAR(sgtest::rms(x), std::sqrt(1.5 * 1.5 + 2.0), 1e-3);

    std::vector<float> y(100, 0.0f);
    y[10] = 0.5f;
    y[40] = -2.0f;
    y[70] = 2.0f;
    y[90] = 1.0f;
    // Magnitudes are compared, so -2 at index 40 ties with 2 at index 70, and the earlier one is
    // returned.
    EXPECT_EQ(sgtest::loudestSample(y), 40u) << "a negative sample is loud too; the first of equals wins";
    EXPECT_EQ(sgtest::loudestSample(y, 50), 70u);
    EXPECT_EQ(sgtest::loudestSample(y, 80, 100), 90u);
    EXPECT_EQ(sgtest::peak(y, 0, 40), 0.5f) << "the end is not part of the range";
    EXPECT_EQ(sgtest::peak(y, 80, 1000), 1.0f) << "an end past the buffer is its end";
    EXPECT_DOUBLE_EQ(sgtest::rms(y, 10, 11), 0.5);
    EXPECT_DOUBLE_EQ(sgtest::mean(y, 70, 71), 2.0);
    // An empty range, or a begin past the 100-sample buffer, reads as 0 rather than dividing by a
    // count of zero.
    EXPECT_EQ(sgtest::rms(y, 60, 60), 0.0) << "an empty range";
    EXPECT_EQ(sgtest::mean(y, 200), 0.0);

    y[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(sgtest::allFinite(y));
    y[3] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(sgtest::allFinite(y));
}

TEST(Measure, DecibelsOfAmplitudeRatios)
{
    EXPECT_NEAR(sgtest::decibels(1.0), 0.0, 1e-12);
    EXPECT_NEAR(sgtest::decibels(0.1), -20.0, 1e-9);
    // 20 · log10(2) ≈ 6.0206, so a doubled amplitude reads about 6 dB louder.
    EXPECT_NEAR(sgtest::decibels(2.0), 6.0206, 1e-4);
    EXPECT_NEAR(sgtest::decibels(0.0), -600.0, 1e-9) << "silence is very quiet, not NaN";
    EXPECT_NEAR(sgtest::decibels(-1.0), -600.0, 1e-9);
}

TEST(Measure, ZeroCrossingsAreReadBetweenSamplesAndTooFewGiveNoPitch)
{
    // 480 samples at 1234.5 Hz hold about 12.3 periods, about 38.9 samples each. A 0.05 Hz
    // tolerance is only met if crossings are placed between samples.
    EXPECT_NEAR(sgtest::zeroCrossingHz(tone(1234.5, 1.0f, 480), rate), 1234.5, 0.05) << "twelve periods suffice";
    EXPECT_EQ(sgtest::zeroCrossingHz(std::vector<float>(480, 1.0f), rate), 0.0);
    // 4800 samples at 10 Hz are exactly one period, which holds one rising crossing. After a
    // 4800-sample skip, the 43200 samples left hold nine periods.
    EXPECT_EQ(sgtest::zeroCrossingHz(tone(10.0, 1.0f, 4800), rate), 0.0) << "one rising crossing has no period";
    EXPECT_NEAR(sgtest::zeroCrossingHz(tone(10.0, 1.0f, 48000), rate, 4800), 10.0, 1e-3) << "after the skip";
}

// A decaying tone whose second harmonic outweighs its fundamental: zero crossings read the octave above,
// the autocorrelation still finds the pitch.
TEST(Measure, AutocorrelationFindsThePitchOfAHarmonicTone)
{
    const double hz = 196.0;
    // The second harmonic (1.0) outweighs the fundamental (0.3), and the envelope falls by 1/e
    // every 12000 samples (0.25 s).
    const double harmonics[] = {0.3, 1.0, 0.5, 0.3, 0.2, 0.1, 0.1, 0.05};
    std::vector<float> x(24000);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i);
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += harmonics[h - 1] * std::sin(2.0 * std::numbers::pi * hz * h * t / rate + 0.3 * h);
        x[i] = static_cast<float>(std::exp(-t / 12000.0) * v);
    }
    EXPECT_GT(sgtest::zeroCrossingHz(x, rate, 2400), 1.5 * hz);
    // Expecting 190 Hz searches lags of about 202 to 316 samples. That window takes in the true
    // period of 48000 / 196 ≈ 244.9 samples but not the second harmonic's period of about 122.4.
    EXPECT_NEAR(sgtest::autocorrelationHz(x, 190.0, rate, 2400, 24000), hz, 0.1);
}

TEST(Measure, FftMatchesTheDirectTransform)
{
    std::vector<std::complex<double>> x = {{1.0, 0.0},  {2.0, -1.0}, {0.0, 0.5},   {-1.5, 0.0},
                                           {0.25, 2.0}, {3.0, 0.0},  {-2.0, -2.0}, {0.5, 1.0}};
    const auto input = x;
    sgtest::fft(x);
    const double n = static_cast<double>(input.size());
    for (size_t k = 0; k < input.size(); ++k)
    {
        std::complex<double> expected = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
            expected += input[i] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * i) / n);
        EXPECT_NEAR(x[k].real(), expected.real(), 1e-12) << k;
        EXPECT_NEAR(x[k].imag(), expected.imag(), 1e-12) << k;
    }

    std::vector<std::complex<double>> notAPowerOfTwo(6);
    EXPECT_THROW(sgtest::fft(notAPowerOfTwo), std::invalid_argument);
}

// Two tones 20 dB apart, measured in bands of equal width around each, and an empty band far from both.
TEST(Measure, BandPowersOfATwoToneSignal)
{
    // 48000 / 8192 ≈ 5.86 Hz per bin, so each 100 Hz band holds about 17 bins.
    const size_t n = 8192; // bins of 5.86 Hz
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = sgtest::sine(500.0, static_cast<double>(i), rate) +
               0.1f * sgtest::sine(5000.0, static_cast<double>(i), rate);
    const double low = sgtest::bandPowerDb(x, rate, 450.0, 550.0);
    const double high = sgtest::bandPowerDb(x, rate, 4950.0, 5050.0);
    // The second tone has 0.1 times the amplitude, which is 20 · log10(0.1) = -20 dB, and both
    // bands are the same width.
    EXPECT_NEAR(low - high, 20.0, 0.1);
    EXPECT_LT(sgtest::bandPowerDb(x, rate, 10000.0, 12000.0), high - 80.0) << "the window keeps leakage away";
    // The same tone power spread over twice as many bins halves the average per bin: 10 · log10(2)
    // ≈ 3.01 dB.
    EXPECT_NEAR(sgtest::bandPowerDb(x, rate, 450.0, 550.0) - sgtest::bandPowerDb(x, rate, 400.0, 600.0),
                10.0 * std::log10(200.0 / 100.0), 0.2)
        << "power per bin: twice the width holding the same tone reads 3 dB less";

    // A 1 Hz band is narrower than a 5.86 Hz bin. A buffer of 1000 samples is not a power of two.
    EXPECT_THROW(sgtest::bandPowerDb(x, rate, 500.0, 501.0), std::invalid_argument) << "no bin in the band";
    EXPECT_THROW(sgtest::bandPowerDb(std::vector<float>(1000), rate, 0.0, 24000.0), std::invalid_argument);
}
