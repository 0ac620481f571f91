#pragma once

// The two-channel oscilloscope. Named because the rack's scope display finds it by run-time type and
// reads the frames it publishes.

#include "engine/module.h"

#include <atomic>
#include <cstdint>

namespace sg
{

class Scope final : public Module
{
public:
    enum Param { timeParam, rangeParam, triggerParam, numParams };
    enum Input { channelAIn, channelBIn, numInputs };

    static ModuleSpec spec();

    static constexpr int framePoints = 256;

    // One complete frame as the display draws it.
    struct Frame
    {
        float a[framePoints] = {};
        float b[framePoints] = {};
        bool patchedA = false;
        bool patchedB = false;
        int32_t counter = 0;
    };

    ~Scope() override = default;

    void process(const ProcessContext& context) SG_NONBLOCKING override;

    // A whole frame, never points of two: waits out a publication that is under way (the audio thread
    // never waits). For the message thread.
    Frame readFrame() const;

    // Published by the audio thread: the last complete frame (volts, first voice only), whether each
    // input was patched then, and how many frames have been published. Single fields are safe to poll
    // at any time; read traces through readFrame() so that a frame is never torn.
    std::atomic<float> traceA[framePoints] = {};
    std::atomic<float> traceB[framePoints] = {};
    std::atomic<bool> patchedA{false};
    std::atomic<bool> patchedB{false};
    std::atomic<int32_t> frameCounter{0};

private:
    void publish(bool aPatched, bool bPatched);

    // Odd while a frame is being published; readers retry when it moved under them.
    std::atomic<uint32_t> publishSequence{0};

    float captureA[framePoints] = {};
    float captureB[framePoints] = {};
    bool capturing = false;
    int32_t pointIndex = 0;
    int32_t waitCount = 0;
    float pointPhase = 0.0f;
    float previousA = 0.0f;
};

} // namespace sg
