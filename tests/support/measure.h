#pragma once

// Measuring a rendered signal the way a musician hears it: its level in volts or decibels, its pitch in
// hertz and how its power spreads over the spectrum. Every test measures through these, so that a fault in
// a measurement is found, and mended, in one place.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sgtest
{

// Levels over samples [begin, end); `end` past the length means the rest of the buffer.
double rms(const std::vector<float>& samples, size_t begin = 0, size_t end = SIZE_MAX);
float peak(const std::vector<float>& samples, size_t begin = 0, size_t end = SIZE_MAX);
double mean(const std::vector<float>& samples, size_t begin = 0, size_t end = SIZE_MAX);
// Where the largest magnitude sits (the first of equals); `begin` when the range is empty.
size_t loudestSample(const std::vector<float>& samples, size_t begin = 0, size_t end = SIZE_MAX);
bool allFinite(const std::vector<float>& samples);

// An amplitude ratio in dB. A ratio of zero or less reads as -600 dB, so a silent output compares as very
// quiet rather than as NaN.
double decibels(double ratio);

// Frequency from rising zero crossings over the whole buffer (after `skip` samples), in Hz; 0 when fewer
// than two crossings.
double zeroCrossingHz(const std::vector<float>& samples, double sampleRate, size_t skip = 0);
// Pitch of a decaying, harmonic-rich tone, where zero crossings mislead: the peak of its autocorrelation
// between 0.8 and 1.25 of the expected period, refined between lags by a parabola.
double autocorrelationHz(const std::vector<float>& samples, double expectedHz, double sampleRate, size_t begin = 0,
                         size_t end = SIZE_MAX);
// Magnitude of one frequency in a buffer (single-bin DFT), scaled so a sine of amplitude A gives A.
double toneAmplitude(const std::vector<float>& samples, double hz, double sampleRate, size_t begin = 0,
                     size_t end = SIZE_MAX);

// In-place radix-2 FFT (no scaling). The size must be a power of two.
void fft(std::vector<std::complex<double>>& values);
// Average power per bin of the Hann-windowed spectrum over [loHz, hiHz), in dB: two bands of equal width
// compare as levels do. The buffer's length must be a power of two and the band must hold a bin.
double bandPowerDb(const std::vector<float>& samples, double sampleRate, double loHz, double hiHz);

} // namespace sgtest
