#pragma once

// The stereo channel mixer. Named (not hidden with the other kinds) because the rack gives it its own
// panel, found by run-time type, whose strips follow widthHp() and visibleInputs().

#include "engine/module.h"

#include <cstdint>

namespace sg
{

class Mixer final : public Module
{
public:
    static constexpr int numStrips = 12;
    // Each strip's three parameters side by side, the strips in order, then the master fader.
    enum StripParam { stripLevelParam, stripPanParam, stripMuteParam, paramsPerStrip };
    static constexpr int stripParam(int strip, StripParam which) { return paramsPerStrip * strip + which; }
    enum Param { masterParam = paramsPerStrip * numStrips, numParams };
    // One input per strip, in strip order.
    enum Input { stripIn, numInputs = stripIn + numStrips };
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec();
    static constexpr int leftMeterLight = 12;
    static constexpr int rightMeterLight = 13;

    ~Mixer() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override;

    // One free strip always follows the highest patched input, up to all twelve. Message thread only.
    int32_t widthHp() const override;
    int32_t visibleInputs() const override;

private:
    struct StripGains
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // The loudest output sample of a chunk on each side.
    struct Peaks
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    int highestPatchedInput() const;

    // The steps of one chunk, in order.
    int settleStripInputs(const Signal* (&strips)[numStrips]);
    void rampStripGains(const Signal* const (&strips)[numStrips], int n, float (&stripLevels)[numStrips]);
    void rampMasterGain(int n);
    Peaks mix(const Signal* const (&strips)[numStrips], int voices, int n, const float (&stripLevels)[numStrips]);
    void showMasterMeters(Peaks peaks);

    Signal feedbackCopies[2];

    // Gains reached at the end of the last chunk: where the next chunk's ramps start.
    StripGains stripGains[numStrips] = {};
    float masterGain = 1.0f;

    // The pan law's sine and cosine, taken again only when a strip's fader, pan or mute moves.
    struct StripTargets
    {
        float fader = 0.0f;
        float pan = 0.0f;
        bool muted = false;
        bool known = false;
        float left = 0.0f;
        float right = 0.0f;
    };
    StripTargets stripTargets[numStrips] = {};

    // Gain ramps kept from chunk to chunk: one that holds still is written again only when its value
    // changes.
    struct HeldRamp
    {
        uint32_t bits = 0;
        bool filled = false;

        // A gain moving by `step` a sample from `from` (the last chunk's end) across a chunk of n.
        void follow(float* ramp, float from, float step, int n);
    };
    struct Ramps
    {
        alignas(16) float strips[numStrips][2][maxChunk] = {};
        alignas(16) float master[maxChunk] = {};
        HeldRamp heldStrips[numStrips][2];
        HeldRamp heldMaster;
    };
    Ramps ramps;
};

} // namespace sg
