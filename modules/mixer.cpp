#include "modules/mixer.h"

#include "engine/spec_builder.h"

#include "dsp/lanes.h"
#include "modules/dsp/param_guard.h"
#include "modules/dsp/self_feedback.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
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

} // namespace

int Mixer::highestPatchedInput() const
{
    for (int k = std::min(static_cast<int>(inputs.size()) - stripIn, numStrips) - 1; k >= 0; --k)
        if (inputs[static_cast<size_t>(stripIn + k)] != nullptr)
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

namespace
{

using dsp::Quad;

float maxOfLanes(Quad v, float start)
{
    for (int j = 0; j < 4; ++j)
        start = std::max(start, v[j]);
    return start;
}

// A strip feeding four neighbouring output voices: four rows of the chunk, one for each voice, and the
// strip's gain ramps, left then right.
struct StripFeed
{
    const float (*voices)[maxChunk];
    const float (*gains)[maxChunk];
};

// One pass over four neighbouring output voices: the strips that feed them, each feed's loudest input sample so
// far (in lanes), the master ramp, and the signals whose channels firstVoice to firstVoice + 3 take the sums.
struct FourVoices
{
    const StripFeed* feeds;
    int numFeeds;
    Quad* loudestIn;
    const float* masterGains;
    Signal& left;
    Signal& right;
    int firstVoice;
};

// The loudest output samples of a pass so far, in lanes.
struct LoudestOut
{
    Quad left = {};
    Quad right = {};
};

// One quad of samples from `at` on for four output voices: every feeding strip's share added in strip order
// with the sums held in registers, then the master ramp. Where the chunk ends inside the quad, after `own`
// samples, the lanes past its end are read as silence, so that they reach no meter, and are not stored.
template <bool Ending>
inline void mixFourVoicesAt(const FourVoices& pass, int at, int own, LoudestOut& loudestOut)
{
    const auto read = [&](const float* row) {
        if constexpr (Ending)
            return dsp::onlyWhere(dsp::QuadInt{0, 1, 2, 3} < own, dsp::loadQuad(row + at));
        else
            return dsp::loadQuad(row + at);
    };
    Quad left0 = {}, left1 = {}, left2 = {}, left3 = {};
    Quad right0 = {}, right1 = {}, right2 = {}, right3 = {};
    for (int f = 0; f < pass.numFeeds; ++f)
    {
        const StripFeed& feed = pass.feeds[f];
        const Quad gainLeft = dsp::loadQuad(feed.gains[0] + at);
        const Quad gainRight = dsp::loadQuad(feed.gains[1] + at);
        const Quad x0 = read(feed.voices[0]);
        const Quad x1 = read(feed.voices[1]);
        const Quad x2 = read(feed.voices[2]);
        const Quad x3 = read(feed.voices[3]);
        left0 += x0 * gainLeft;
        right0 += x0 * gainRight;
        left1 += x1 * gainLeft;
        right1 += x1 * gainRight;
        left2 += x2 * gainLeft;
        right2 += x2 * gainRight;
        left3 += x3 * gainLeft;
        right3 += x3 * gainRight;
        // The strip's meter from the samples already at hand, taken into its maximum one by one as
        // std::max(loudest, |x|) would, so a NaN is passed over as it is everywhere else.
        Quad loudest = pass.loudestIn[f];
        for (const Quad x : {x0, x1, x2, x3})
            loudest = dsp::greater(dsp::magnitude(x), loudest);
        pass.loudestIn[f] = loudest;
    }
    const Quad master = dsp::loadQuad(pass.masterGains + at);
    const Quad lefts[4] = {left0 * master, left1 * master, left2 * master, left3 * master};
    const Quad rights[4] = {right0 * master, right1 * master, right2 * master, right3 * master};
    // Voices above the signal's channel count hold zeros, which leave the peaks as they are.
    for (int q = 0; q < 4; ++q)
    {
        float* leftRow = pass.left.samples[pass.firstVoice + q] + at;
        float* rightRow = pass.right.samples[pass.firstVoice + q] + at;
        if constexpr (Ending)
        {
            dsp::storeFirst(leftRow, lefts[q], own);
            dsp::storeFirst(rightRow, rights[q], own);
        }
        else
        {
            dsp::storeQuad(leftRow, lefts[q]);
            dsp::storeQuad(rightRow, rights[q]);
        }
        loudestOut.left = dsp::greater(dsp::magnitude(lefts[q]), loudestOut.left);
        loudestOut.right = dsp::greater(dsp::magnitude(rights[q]), loudestOut.right);
    }
}

// Four output voices for a chunk of n, in whole quads. Raises peakLeft and peakRight to the loudest output
// sample on each side.
void mixFourVoices(const FourVoices& pass, int n, float& peakLeft, float& peakRight)
{
    LoudestOut loudestOut;
    const int whole = n & ~3;
    for (int i = 0; i < whole; i += 4)
        mixFourVoicesAt<false>(pass, i, 4, loudestOut);
    if (whole < n) [[unlikely]]
        mixFourVoicesAt<true>(pass, whole, n - whole, loudestOut);
    peakLeft = maxOfLanes(loudestOut.left, peakLeft);
    peakRight = maxOfLanes(loudestOut.right, peakRight);
}

} // namespace

void Mixer::process(const ProcessContext& context) SG_NONBLOCKING
{
    const int n = std::clamp(context.numSamples, 0, maxChunk);
    const Signal* strips[numStrips] = {};
    const int voices = settleStripInputs(strips);
    outputs[leftOut].channels = voices;
    outputs[rightOut].channels = voices;

    float stripLevels[numStrips] = {};
    rampStripGains(strips, n, stripLevels);
    rampMasterGain(n);
    showMasterMeters(mix(strips, voices, n, stripLevels));
}

// Every input is settled before the outputs are cleared, so a strip fed from the mixer's own output hears
// the previous chunk. Gives the number of voices: that of the strip with the most.
int Mixer::settleStripInputs(const Signal* (&strips)[numStrips])
{
    int voices = 1;
    for (int k = 0; k < numStrips && stripIn + k < static_cast<int>(inputs.size()); ++k)
    {
        strips[k] = dsp::detachFromOwnOutputs(inputs[static_cast<size_t>(stripIn + k)], outputs, feedbackCopies);
        if (strips[k] != nullptr)
            voices = std::max(voices, dsp::channelsOf(strips[k]));
    }
    return voices;
}

inline void Mixer::HeldRamp::follow(float* ramp, float from, float step, int n)
{
    // Held still, every sum of the ramp is its first one: the ramp is kept from chunk to chunk, so a gain
    // that stays put is written once, and no chain of additions costs a wait per sample.
    if (step == 0.0f)
    {
        const auto valueBits = std::bit_cast<uint32_t>(from + step);
        if (filled && bits == valueBits)
            return;
        std::fill_n(ramp, maxChunk, from + step);
        *this = {valueBits, true};
        return;
    }
    filled = false;
    float gain = from;
    for (int i = 0; i < n; ++i)
    {
        gain += step;
        ramp[i] = gain;
    }
}

// Each patched strip's gain ramps across the chunk, once for all its channels, from the gains the last
// chunk reached to the fader's, pan's and mute's targets. Gives each strip's level for its meter, and
// darkens the lights of unplugged strips.
void Mixer::rampStripGains(const Signal* const (&strips)[numStrips], int n, float (&stripLevels)[numStrips])
{
    const float rampFactor = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    for (int k = 0; k < numStrips; ++k)
    {
        const bool muted = dsp::paramInRange(*this, stripParam(k, stripMuteParam)) > 0.5f;
        const float fader = dsp::paramInRange(*this, stripParam(k, stripLevelParam));
        const float pan = dsp::paramInRange(*this, stripParam(k, stripPanParam));
        const float gain = muted ? 0.0f : fader;
        StripTargets& targets = stripTargets[k];
        // Compared by bits: the pan law is taken again only when a value really moved.
        const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        if (!targets.known || muted != targets.muted || !same(fader, targets.fader) || !same(pan, targets.pan))
        {
            const float theta = (pan + 1.0f) * std::numbers::pi_v<float> * 0.25f;
            targets = {fader,
                       pan,
                       muted,
                       true,
                       gain * std::cos(theta) * panNormalisation,
                       gain * std::sin(theta) * panNormalisation};
        }
        const float targetLeft = targets.left;
        const float targetRight = targets.right;
        StripGains& reached = stripGains[k];
        stripLevels[k] = gain;

        if (strips[k] == nullptr)
        {
            // An unplugged strip jumps, so a cable plugged in later ramps from the current fader values.
            reached = {targetLeft, targetRight};
            if (k < numLights)
                setLight(k, 0.0f);
            continue;
        }

        float (&gains)[2][maxChunk] = ramps.strips[k];
        const float stepLeft = (targetLeft - reached.left) * rampFactor;
        const float stepRight = (targetRight - reached.right) * rampFactor;
        ramps.heldStrips[k][0].follow(gains[0], reached.left, stepLeft, n);
        ramps.heldStrips[k][1].follow(gains[1], reached.right, stepRight, n);
        reached = {targetLeft, targetRight};
    }
}

void Mixer::rampMasterGain(int n)
{
    const float rampFactor = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    const float master = dsp::paramInRange(*this, masterParam);
    ramps.heldMaster.follow(ramps.master, masterGain, (master - masterGain) * rampFactor, n);
    masterGain = master;
}

// Four output voices at a time, each strip's share added straight into registers, and each strip's meter
// from the samples as they pass, in whole quads over the chunk of which only its own samples are stored and
// metered. The gains are inside their ranges, so the silence a strip adds to voices it does not reach stays
// silence.
Mixer::Peaks Mixer::mix(const Signal* const (&strips)[numStrips], int voices, int n,
                        const float (&stripLevels)[numStrips])
{
    Peaks peaks;
    // A strip reaching only some of the four voices is read from a copy padded with silence.
    alignas(16) float padded[numStrips][4][maxChunk];
    // Each strip's loudest input sample, gathered while its samples pass through the mix.
    Quad loudestIn[numStrips] = {};
    for (int first = 0; first < voices; first += 4)
    {
        StripFeed feeds[numStrips];
        Quad loudestOfFeed[numStrips];
        int stripOfFeed[numStrips];
        int numFeeds = 0;
        for (int k = 0; k < numStrips; ++k)
        {
            const Signal* input = strips[k];
            if (input == nullptr)
                continue;
            const int channels = dsp::channelsOf(input);
            if (channels <= first)
                continue;
            loudestOfFeed[numFeeds] = loudestIn[k];
            stripOfFeed[numFeeds] = k;
            StripFeed& feed = feeds[numFeeds++];
            feed.gains = ramps.strips[k];
            // Input channel j is voice j: it goes to output channel j only, even a one-channel input.
            if (channels >= first + 4)
            {
                feed.voices = input->samples + first;
                continue;
            }
            for (int q = 0; q < 4; ++q)
                std::copy_n(first + q < channels ? input->samples[first + q] : dsp::silentChunk, maxChunk,
                            padded[k][q]);
            feed.voices = padded[k];
        }
        const FourVoices pass{.feeds = feeds,
                              .numFeeds = numFeeds,
                              .loudestIn = loudestOfFeed,
                              .masterGains = ramps.master,
                              .left = outputs[leftOut],
                              .right = outputs[rightOut],
                              .firstVoice = first};
        mixFourVoices(pass, n, peaks.left, peaks.right);
        for (int f = 0; f < numFeeds; ++f)
            loudestIn[stripOfFeed[f]] = loudestOfFeed[f];
    }
    for (int k = 0; k < numStrips && k < numLights; ++k)
        if (strips[k] != nullptr)
        {
            // The loudest sample times a positive gain is the loudest product; other gains show nothing.
            const float loudest = maxOfLanes(loudestIn[k], 0.0f);
            const float gain = stripLevels[k];
            setLight(k, meterLevel(gain > 0.0f && loudest > 0.0f ? loudest * gain : 0.0f));
        }
    return peaks;
}

void Mixer::showMasterMeters(Peaks peaks)
{
    if (leftMeterLight < numLights)
        setLight(leftMeterLight, meterLevel(peaks.left));
    if (rightMeterLight < numLights)
        setLight(rightMeterLight, meterLevel(peaks.right));
}

ModuleSpec Mixer::spec()
{
    SpecBuilder s("mixer", "Mischpult", Category::tools, 12, 0);
    s.help("Stereo-Mischpult: Sobald ein Kanal belegt ist, kommt ein neuer Fader dazu (bis 12). "
           "Die Ausgänge L und R passen direkt auf den festen Stereo-Ausgang.");
    s.lights(14);
    for (int k = 0; k < numStrips; ++k)
    {
        const std::string number = std::to_string(k + 1);
        s.param(stripParam(k, stripLevelParam), verticalFader("level" + number, "Pegel " + number)
                                                    .range(0.0f, 1.4f)
                                                    .init(0.8f)
                                                    .unit(ParamUnit::faderLevel)
                                                    .light(k));
        s.param(stripParam(k, stripPanParam), smallKnob("pan" + number, "Pan").range(-1.0f, 1.0f).unit(ParamUnit::pan));
        s.param(stripParam(k, stripMuteParam), choiceButton("mute" + number, "Stumm").choices({"M", "M"}));
        s.input(stripIn + k, "in" + number, number);
    }
    s.param(masterParam, verticalFader("master", "Summe").range(0.0f, 1.4f).init(1.0f).unit(ParamUnit::faderLevel));
    s.output(leftOut, "l", "L");
    s.output(rightOut, "r", "R");
    return s.build<Mixer>();
}

} // namespace sg
