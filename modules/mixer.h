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
    enum StripParam { stripLevel, stripPan, stripMute, paramsPerStrip };
    static constexpr int stripParam(int strip, StripParam which) { return paramsPerStrip * strip + which; }
    static constexpr int masterParam = paramsPerStrip * numStrips;
    enum Output { leftOut, rightOut, numOutputs };

    static ModuleSpec spec();
    static constexpr int leftMeterLight = 12;
    static constexpr int rightMeterLight = 13;

    struct StripGains
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    ~Mixer() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override;

    // One free strip always follows the highest patched input, up to all twelve. Message thread only.
    int32_t widthHp() const override;
    int32_t visibleInputs() const override;

    // Gains reached at the end of the last chunk: where the next chunk's ramps start.
    StripGains stripGains[numStrips] = {};
    float masterGain = 1.0f;

private:
    int highestPatchedInput() const;

    Signal feedbackCopies[2];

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
