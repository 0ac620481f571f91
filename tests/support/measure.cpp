/*
 * Measurements of rendered audio: level (RMS, peak, mean), pitch (zero crossings or
 * autocorrelation), the amplitude of one tone, and the power in a frequency band from a windowed
 * FFT. Every range argument is clipped to the buffer's end, and the averages give 0 for an empty
 * range. bandPowerDb relies on fft, so its input length must be a power of two.
 */
#include "support/measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sgtest
{

namespace
{

// The average of term(sample) over [begin, end), clipped to the buffer; 0 for an empty range.
template <typename Term>
double averageOf(const std::vector<float>& samples, size_t begin, size_t end, Term term)
{
    end = std::min(end, samples.size());
    if (end <= begin)
        return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += term(static_cast<double>(samples[i]));
    return sum / static_cast<double>(end - begin);
}

} // namespace

double rms(const std::vector<float>& samples, size_t begin, size_t end)
{
    return std::sqrt(averageOf(samples, begin, end, [](double s) { return s * s; }));
}

float peak(const std::vector<float>& samples, size_t begin, size_t end)
{
    // An empty or clipped-away range gives 0.
    end = std::min(end, samples.size());
    float p = 0.0f;
    for (size_t i = begin; i < end; ++i)
        p = std::max(p, std::abs(samples[i]));
    return p;
}

double mean(const std::vector<float>& samples, size_t begin, size_t end)
{
    return averageOf(samples, begin, end, [](double s) { return s; });
}

size_t loudestSample(const std::vector<float>& samples, size_t begin, size_t end)
{
    end = std::min(end, samples.size());
    // With an empty range this returns begin, even when begin lies past the end.
    size_t at = begin;
    for (size_t i = begin; i < end; ++i)
        if (std::abs(samples[i]) > std::abs(samples[at]))
            at = i;
    return at;
}

bool allFinite(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

double decibels(double ratio)
{
    // Ratios at or below 1e-30, including 0 and negatives, give -600 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

double zeroCrossingHz(const std::vector<float>& samples, double sampleRate, size_t skip)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    // Only upward crossings count, one per cycle; starting at index 1 at the least keeps i - 1
    // valid.
    for (size_t i = std::max<size_t>(skip, 1); i < samples.size(); ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // Interpolate the crossing inside the sample interval.
            const double frac = samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]);
            // Example: samples -0.25 then 0.75 give frac 0.25, so the crossing sits a quarter of
            // the way into that interval.
            const double at = static_cast<double>(i - 1) + frac;
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Cycles over the time they span: three crossings spread over 200 samples at 48000 Hz give 2 *
    // 48000 / 200 = 480 Hz.
    return (crossings - 1) * sampleRate / (last - first);
}

double autocorrelationHz(const std::vector<float>& samples, double expectedHz, double sampleRate, size_t begin,
                         size_t end)
{
    end = std::min(end, samples.size());
    const double expectedLag = sampleRate / expectedHz;
    // Only lags from 0.8 to 1.25 times the expected period are searched: 480 Hz at 48000 Hz
    // searches lags 80 to 126, so octave errors outside that window cannot be picked.
    const int lo = std::max(1, static_cast<int>(expectedLag * 0.8));
    const int hi = static_cast<int>(expectedLag * 1.25) + 1;
    auto r = [&](int lag) {
        double sum = 0.0;
        for (size_t i = begin; i + static_cast<size_t>(lag) < end; ++i)
            sum += static_cast<double>(samples[i]) * samples[i + static_cast<size_t>(lag)];
        return sum;
    };
    int best = lo;
    double bestValue = -1e300;
    for (int lag = lo; lag <= hi; ++lag)
        if (const double value = r(lag); value > bestValue)
        {
            bestValue = value;
            best = lag;
        }
    const double left = r(best - 1);
    const double right = r(best + 1);
    // A parabola through the peak and its two neighbours refines the lag to a fraction of a
    // sample.
    const double shift = 0.5 * (left - right) / (left - 2.0 * bestValue + right);
    return sampleRate / (best + shift);
}

double toneAmplitude(const std::vector<float>& samples, double hz, double sampleRate, size_t begin, size_t end)
{
    end = std::min(end, samples.size());
    if (end <= begin)
        return 0.0;
    double re = 0.0;
    double im = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    // The correlation with one cosine and sine pair; 2 / N turns it into the sine's amplitude when
    // the range holds whole cycles.
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(end - begin);
}

void fft(std::vector<std::complex<double>>& values)
{
    const size_t n = values.size();
    // An in-place radix-2 forward transform without scaling; any size that is not a power of two,
    // zero included, throws.
    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument("fft: the size must be a power of two");
    // Bit-reversed order first, then butterflies of doubling length.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = values[i + k];
                const auto v = values[i + k + len / 2] * wk;
                values[i + k] = u + v;
                values[i + k + len / 2] = u - v;
            }
        }
    }
}

double bandPowerDb(const std::vector<float>& samples, double sampleRate, double loHz, double hiHz)
{
    const size_t n = samples.size();
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = samples[i] *
                      (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
    fft(spectrum);
    double sum = 0.0;
    int bins = 0;
    // The DC bin and everything from Nyquist upwards are skipped; with 4096 samples at 48000 Hz
    // each bin spans about 11.7 Hz.
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double hz = static_cast<double>(k) * sampleRate / static_cast<double>(n);
        if (hz >= loHz && hz < hiHz)
        {
            sum += std::norm(spectrum[k]);
            ++bins;
        }
    }
    if (bins == 0)
        throw std::invalid_argument("bandPowerDb: no bin between the two frequencies");
    // The mean power per bin, so bands of different widths compare as levels rather than totals.
    return 10.0 * std::log10(sum / bins);
}

} // namespace sgtest
