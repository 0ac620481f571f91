#pragma once

#include "modules/scope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace rack
{

// A small live picture on a module panel. The panel polls update() at 30 Hz and repaints the display only
// when it says the picture is out of date; clicks go through to the panel.
class LiveDisplay : public juce::Component
{
public:
    LiveDisplay();
    ~LiveDisplay() override;

    // True when the values shown have changed since the last true answer; takes the new values over.
    virtual bool update() = 0;

protected:
    // The well with its grid, under each display's own picture.
    void paintBackground(juce::Graphics& g) const;
};

// Two periods of the oscillator's current wave shape.
class WaveDisplay : public LiveDisplay
{
public:
    explicit WaveDisplay(sg::Module& oscillator);
    ~WaveDisplay() override;
    void paint(juce::Graphics& g) override;
    bool update() override;

    // The blended wave at phase p (0..1) for a form of 0..3 and a pulse width.
    static float waveValue(float form, float pulseWidth, float phase);

private:
    sg::Module& module;
    float lastForm = -1.0f;
    float lastPulseWidth = -1.0f;
};

// Attack, decay, sustain and release on a cube-root time axis, with the envelope's current level.
class EnvelopeDisplay : public LiveDisplay
{
public:
    explicit EnvelopeDisplay(sg::Module& envelope);
    ~EnvelopeDisplay() override;
    void paint(juce::Graphics& g) override;
    bool update() override;

    // The outline of the envelope in a plot area (left, top, width, height).
    static juce::Path envelopePath(float attack, float decay, float sustain, float release,
                                   juce::Rectangle<float> plot);

private:
    float level() const;

    sg::Module& module;
    std::array<float, 5> last{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};

// The scope's two captured traces, drawn from whole published frames only.
class ScopeDisplay : public LiveDisplay
{
public:
    explicit ScopeDisplay(sg::Scope& scopeToShow);
    ~ScopeDisplay() override;
    void paint(juce::Graphics& g) override;
    bool update() override;

    // The frame the picture shows: the one taken by the last update that reported a change.
    const sg::Scope::Frame& shownFrame() const { return frame; }

private:
    float range() const;

    sg::Scope& scope;
    sg::Scope::Frame frame;
    int lastCounter = -1;
    float lastRange = -1.0f;
};

} // namespace rack
