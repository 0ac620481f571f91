#include "modules/mixer.h"

#include "modules/dsp/self_feedback.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace sg
{

namespace
{

// Constant-power pan scaled so that the centre keeps the fader's gain on both sides.
constexpr float panNormalisation = 1.4142135f;

// Meters and lights read 1 at a 5 V peak, the top of the audio range.
float meterLevel(float peakVolts)
{
    return std::min(peakVolts / 5.0f, 1.0f);
}

// One input channel into its output pair, keeping the loudest sample per position. The pointers never
// overlap (an input fed from the mixer's own output reads a copy), which lets the loop vectorise.
void mixChannel(const float* __restrict x, const float* __restrict gainsLeft, const float* __restrict gainsRight,
                float gain, int n, float* __restrict outLeft, float* __restrict outRight, float* __restrict peaks)
{
    for (int i = 0; i < n; ++i)
    {
        outLeft[i] += x[i] * gainsLeft[i];
        outRight[i] += x[i] * gainsRight[i];
        peaks[i] = std::max(peaks[i], std::abs(x[i]) * gain);
    }
}

} // namespace

int Mixer::highestPatchedInput() const
{
    for (int k = std::min(static_cast<int>(inputs.size()), numStrips) - 1; k >= 0; --k)
        if (inputs[static_cast<size_t>(k)] != nullptr)
            return k;
    return -1;
}

int32_t Mixer::widthHp() const
{
    const int highest = highestPatchedInput();
    return highest < 0 ? 12 : 12 + 3 * std::min(highest, 10);
}

int32_t Mixer::visibleInputs() const
{
    const int highest = highestPatchedInput();
    return highest < 0 ? 2 : std::min(highest, 10) + 2;
}

void Mixer::process(const ProcessContext& context) SG_NONBLOCKING
{
    const int n = std::clamp(context.numSamples, 0, maxChunk);

    // Every input is settled before the outputs are cleared, so a strip fed from the mixer's own output
    // hears the previous chunk.
    const Signal* strips[numStrips] = {};
    int voices = 1;
    for (int k = 0; k < numStrips && k < static_cast<int>(inputs.size()); ++k)
    {
        strips[k] = dsp::detachFromOwnOutputs(inputs[static_cast<size_t>(k)], outputs, feedbackCopies);
        if (strips[k] != nullptr)
            voices = std::max(voices, dsp::channelsOf(strips[k]));
    }

    Signal& left = outputs[0];
    Signal& right = outputs[1];
    left.channels = voices;
    right.channels = voices;
    for (int c = 0; c < voices; ++c)
        for (int i = 0; i < n; ++i)
        {
            left.samples[c][i] = 0.0f;
            right.samples[c][i] = 0.0f;
        }

    const float rampFactor = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;

    for (int k = 0; k < numStrips; ++k)
    {
        const bool muted = param(3 * k + 2) > 0.5f;
        const float fader = param(3 * k);
        const float pan = param(3 * k + 1);
        const float gain = muted ? 0.0f : fader;
        StripTargets& targets = stripTargets[k];
        const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        // Compared by bits, so a NaN knob value is not taken again on every chunk.
        if (!targets.known || muted != targets.muted || !same(fader, targets.fader) || !same(pan, targets.pan))
        {
            const float theta = (pan + 1.0f) * std::numbers::pi_v<float> * 0.25f;
            targets = {fader, pan, muted, true, gain * std::cos(theta) * panNormalisation,
                       gain * std::sin(theta) * panNormalisation};
        }
        const float targetLeft = targets.left;
        const float targetRight = targets.right;
        StripGains& reached = stripGains[k];

        const Signal* input = strips[k];
        if (input == nullptr)
        {
            // An unplugged strip jumps, so a cable plugged in later ramps from the current fader values.
            reached = {targetLeft, targetRight};
            if (k < numLights)
                setLight(k, 0.0f);
            continue;
        }

        const float stepLeft = (targetLeft - reached.left) * rampFactor;
        const float stepRight = (targetRight - reached.right) * rampFactor;
        const int channels = dsp::channelsOf(input);
        // The ramp once for all channels (the same sums in the same order), then plain vector work.
        float gainsLeft[maxChunk];
        float gainsRight[maxChunk];
        float gainLeft = reached.left;
        float gainRight = reached.right;
        for (int i = 0; i < n; ++i)
        {
            gainLeft += stepLeft;
            gainRight += stepRight;
            gainsLeft[i] = gainLeft;
            gainsRight[i] = gainRight;
        }
        float peaks[maxChunk] = {};
        // Input channel j is voice j: it goes to output channel j only, even a one-channel input.
        for (int j = 0; j < channels; ++j)
            mixChannel(input->samples[j], gainsLeft, gainsRight, gain, n, left.samples[j], right.samples[j], peaks);
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, peaks[i]);
        reached = {targetLeft, targetRight};
        if (k < numLights)
            setLight(k, meterLevel(peak));
    }

    const float master = param(masterParam);
    if (n >= 1)
    {
        const float step = (master - masterGain) * rampFactor;
        float masterGains[maxChunk];
        for (int i = 0; i < n; ++i)
        {
            masterGain += step;
            masterGains[i] = masterGain;
        }
        for (int c = 0; c < voices; ++c)
            for (int i = 0; i < n; ++i)
            {
                left.samples[c][i] *= masterGains[i];
                right.samples[c][i] *= masterGains[i];
            }
    }
    masterGain = master;

    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    for (int c = 0; c < voices; ++c)
        for (int i = 0; i < n; ++i)
        {
            peakLeft = std::max(peakLeft, std::abs(left.samples[c][i]));
            peakRight = std::max(peakRight, std::abs(right.samples[c][i]));
        }
    if (leftMeterLight < numLights)
        setLight(leftMeterLight, meterLevel(peakLeft));
    if (rightMeterLight < numLights)
        setLight(rightMeterLight, meterLevel(peakRight));
}

} // namespace sg
