#include "modules/scope.h"

#include "engine/spec_builder.h"

#include "modules/dsp/param_guard.h"
#include "modules/dsp/signal_io.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace sg
{

namespace
{

// Samples to wait for a rising crossing beyond one frame's length before a frame starts anyway.
constexpr int32_t extraTimeoutSamples = 4800;

const float* firstVoice(const Signal* input)
{
    return input != nullptr && input->channels >= 1 ? input->samples[0] : nullptr;
}

} // namespace

ModuleSpec Scope::spec()
{
    SpecBuilder s("scope", "Oszilloskop", Category::tools, 16, 3);
    s.help("Zeigt zwei Signale als Kurve. Gelb: Kanal 1, Blau: Kanal 2 (jeweils die erste Stimme).");
    s.display(DisplayKind::scope, 170);
    s.param(timeParam, smallKnob("time", "Zeit").range(0.005f, 2.0f).init(0.03f).skew(0.05f).unit(ParamUnit::time));
    s.param(rangeParam, smallKnob("range", "Bereich").range(1.0f, 12.0f).init(6.0f).unit(ParamUnit::volts));
    s.param(triggerParam, choiceButton("trigger", "Trigger").choices({"Aus", "An"}).init(1.0f));
    s.input(channelAIn, "a", "Kanal 1");
    s.input(channelBIn, "b", "Kanal 2");
    return s.build<Scope>();
}

void Scope::process(const ProcessContext& context) SG_NONBLOCKING
{
    const int n = std::clamp(context.numSamples, 0, maxChunk);

    // A frame spans the knob's time, but never fewer samples than it has points.
    float spacing = dsp::paramInRange(*this, timeParam) * context.sampleRate / static_cast<float>(framePoints);
    spacing = std::isfinite(spacing) ? std::max(spacing, 1.0f) : 1.0f;
    const int32_t timeout =
        dsp::clampToInt(static_cast<float>(framePoints) * spacing, 0, 1 << 30) + extraTimeoutSamples;
    const bool triggerOn = dsp::paramInRange(*this, triggerParam) > 0.5f;

    const float* inA = firstVoice(inputs[channelAIn]);
    const float* inB = firstVoice(inputs[channelBIn]);

    for (int i = 0; i < n; ++i)
    {
        const float x = inA != nullptr ? inA[i] : 0.0f;
        const float y = inB != nullptr ? inB[i] : 0.0f;

        if (capturing)
        {
            previousA = x;
            pointPhase -= 1.0f;
            if (pointPhase > 0.0f)
                continue;
        }
        else
        {
            const int32_t waited = waitCount++;
            // Written so that NaN counts as no crossing; the next sample replaces it in previousA.
            const bool risingCrossing = x >= 0.0f && previousA < 0.0f;
            if (triggerOn && !risingCrossing && waited < timeout)
            {
                previousA = x;
                continue;
            }
            capturing = true;
            pointIndex = 0;
            waitCount = 0;
            previousA = x;
            pointPhase = -1.0f;
        }

        const int32_t k = pointIndex;
        pointPhase += spacing;
        captureA[k] = x;
        captureB[k] = y;
        pointIndex = k + 1;
        if (k == framePoints - 1)
        {
            publish(inputs[channelAIn] != nullptr, inputs[channelBIn] != nullptr);
            capturing = false;
        }
    }
}

void Scope::publish(bool aPatched, bool bPatched)
{
    // A sequence lock: the audio thread never waits, and a reader that overlapped this store retries.
    // Release stores here and acquire loads in readFrame() stand in for fences, which thread sanitizers
    // do not follow: a reader that sees any point of this frame also sees the odd sequence before it.
    const uint32_t sequence = publishSequence.load(std::memory_order_relaxed);
    publishSequence.store(sequence + 1, std::memory_order_relaxed);

    for (int k = 0; k < framePoints; ++k)
    {
        traceA[k].store(captureA[k], std::memory_order_release);
        traceB[k].store(captureB[k], std::memory_order_release);
    }
    patchedA.store(aPatched);
    patchedB.store(bPatched);
    frameCounter.fetch_add(1);

    publishSequence.store(sequence + 2, std::memory_order_release);
}

Scope::Frame Scope::readFrame() const
{
    Frame frame;
    for (;;)
    {
        const uint32_t before = publishSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }
        for (int k = 0; k < framePoints; ++k)
        {
            frame.a[k] = traceA[k].load(std::memory_order_acquire);
            frame.b[k] = traceB[k].load(std::memory_order_acquire);
        }
        frame.patchedA = patchedA.load(std::memory_order_acquire);
        frame.patchedB = patchedB.load(std::memory_order_acquire);
        frame.counter = frameCounter.load(std::memory_order_acquire);
        if (publishSequence.load(std::memory_order_relaxed) == before)
            return frame;
    }
}

} // namespace sg
