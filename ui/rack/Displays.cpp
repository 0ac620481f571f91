/*
 * Draws three small live pictures on module panels, each over the same dark well with a quarter
 * grid: an oscillator's wave blended between four shapes, an envelope outline on a cube-root time
 * axis with its current level, and a scope's two traces. Each display holds its module or scope by
 * reference and keeps the last values it reported. update() compares the current values with these
 * and stores them when they differ. The wave and envelope pictures read their parameters again
 * while painting, while the scope paints the frame its last update took. Parameter indices beyond
 * the module's count read as zero.
 */
#include "ui/rack/Displays.h"

#include "modules/display_params.h"
#include "ui/VelmoLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

// 161 points over 160 steps: i / 80 covers two periods, and point 160 lands on the right edge.
constexpr int wavePoints = 161;

float paramOrZero(const sg::Module& module, int index)
{
    // An index past the module's parameters reads as 0, so a module with fewer parameters still
    // draws.
    return index < module.numParams ? module.param(index) : 0.0f;
}

// Steps of 1/200: movements the picture cannot show do not repaint it.
float quantised(float x)
{
    // Example: 0.3012 becomes round(60.24) / 200 = 0.3.
    return std::round(200.0f * x) / 200.0f;
}

// Plot area shared by the wave and envelope pictures.
juce::Rectangle<float> plotArea(const juce::Component& c)
{
    // Insets of 6 px at the sides and 7 px top and bottom, never negative on a tiny component.
    return {6.0f, 7.0f, std::max(static_cast<float>(c.getWidth()) - 12.0f, 0.0f),
            std::max(static_cast<float>(c.getHeight()) - 14.0f, 0.0f)};
}

} // namespace

LiveDisplay::LiveDisplay()
{
    setInterceptsMouseClicks(false, false);
}

LiveDisplay::~LiveDisplay() = default;

void LiveDisplay::paintBackground(juce::Graphics& g) const
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.setColour(velmo::deepNavy);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 5.0f);

    g.setColour(velmo::trackBlue);
    // Vertical grid lines sit at a quarter, a half and three quarters of the width, inset 3 px top
    // and bottom, plus one horizontal centre line.
    for (float x : {w / 4.0f, w / 2.0f, 3.0f * w / 4.0f})
        g.fillRect(x, 3.0f, 1.0f, h - 6.0f);
    g.fillRect(3.0f, h / 2.0f, w - 6.0f, 1.0f);

    g.setColour(velmo::steelBlue);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 5.0f, 1.0f);
}

WaveDisplay::WaveDisplay(sg::Module& oscillator) : module(oscillator) {}

WaveDisplay::~WaveDisplay() = default;

float WaveDisplay::waveValue(float form, float pulseWidth, float phase)
{
    // The whole part of form picks the shape pair and the fraction blends them. The clamp keeps k
    // + 1 inside the four shapes, so form 3 gives k = 2 and f = 1, the pure pulse. Example: form
    // 1.25 gives the triangle plus a quarter of the way to the saw.
    const int k = std::clamp(static_cast<int>(form), 0, 2);
    const float f = form - static_cast<float>(k);
    const float shapes[4] = {
        std::sin(juce::MathConstants<float>::twoPi * phase),
        1.0f - 4.0f * std::abs(phase - 0.5f),
        2.0f * phase - 1.0f,
        phase < pulseWidth ? 1.0f : -1.0f,
    };
    return shapes[k] + (shapes[k + 1] - shapes[k]) * f;
}

bool WaveDisplay::update()
{
    const float form = paramOrZero(module, sg::vco::formParam);
    const float pulseWidth = paramOrZero(module, sg::vco::pulseWidthParam);
    // Exact comparison against the stored pair; the -1 starting values make the first poll report
    // a change unless both parameters read -1.
    if (form == lastForm && pulseWidth == lastPulseWidth)
        return false;
    lastForm = form;
    lastPulseWidth = pulseWidth;
    return true;
}

void WaveDisplay::paint(juce::Graphics& g)
{
    paintBackground(g);
    const auto plot = plotArea(*this);
    const float centre = plot.getY() + plot.getHeight() / 2.0f;
    const float form = paramOrZero(module, sg::vco::formParam);
    const float pulseWidth = paramOrZero(module, sg::vco::pulseWidthParam);

    juce::Path path;
    for (int i = 0; i < wavePoints; ++i)
    {
        const float t = static_cast<float>(i) / 80.0f;
        // Phase is the fractional part of t, so the second period repeats the first; the value is
        // scaled to half the plot height above or below the centre.
        const float value = waveValue(form, pulseWidth, t - std::floor(t));
        const juce::Point<float> point(plot.getX() + static_cast<float>(i) * plot.getWidth() / 160.0f,
                                       centre - value * plot.getHeight() / 2.0f);
        if (i == 0)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    const auto rounded = juce::PathStrokeType::curved;
    // A wide faint stroke under a thin full one gives the line a glow.
    g.setColour(velmo::sunYellow.withAlpha(static_cast<juce::uint8>(0x40)));
    g.strokePath(path, juce::PathStrokeType(5.0f, rounded, juce::PathStrokeType::rounded));
    g.setColour(velmo::sunYellow);
    g.strokePath(path, juce::PathStrokeType(1.8f, rounded, juce::PathStrokeType::rounded));
}

EnvelopeDisplay::EnvelopeDisplay(sg::Module& envelope) : module(envelope) {}

EnvelopeDisplay::~EnvelopeDisplay() = default;

float EnvelopeDisplay::level() const
{
    // Without a spec, or with too few lights, the level reads as 0 and no level line is drawn.
    const bool hasLight = module.moduleSpec != nullptr && module.moduleSpec->lightCount > sg::adsr::levelLight;
    return hasLight ? module.light(sg::adsr::levelLight) : 0.0f;
}

bool EnvelopeDisplay::update()
{
    const std::array<float, 5> now{quantised(paramOrZero(module, sg::adsr::attackParam)),
                                   quantised(paramOrZero(module, sg::adsr::decayParam)),
                                   quantised(paramOrZero(module, sg::adsr::sustainParam)),
                                   quantised(paramOrZero(module, sg::adsr::releaseParam)), quantised(level())};
    // The level is compared along with the four knobs, so a moving level repaints the display even
    // when the knobs stay put.
    if (now == last)
        return false;
    last = now;
    return true;
}

juce::Path EnvelopeDisplay::envelopePath(float attack, float decay, float sustain, float release,
                                         juce::Rectangle<float> plot)
{
    // Cube roots compress long times. Attack 0.008, decay 0.125 and release 1 give a = 0.2, d =
    // 0.5 and r = 1; with the fixed 0.35 hold, total = 2.05, so the peak sits at 0.2 / 2.05 of the
    // width. Negative times count as zero, and the hold keeps total above zero.
    const float a = std::cbrt(std::max(attack, 0.0f));
    const float d = std::cbrt(std::max(decay, 0.0f));
    const float r = std::cbrt(std::max(release, 0.0f));
    constexpr float hold = 0.35f;
    const float total = a + d + hold + r;
    auto x = [&](float u) { return plot.getX() + u * plot.getWidth() / total; };
    const float base = plot.getBottom();
    const float sustainY = base - sustain * plot.getHeight();

    juce::Path path;
    path.startNewSubPath(x(0.0f), base);
    path.lineTo(x(a), plot.getY());
    // The control point, a quarter into the segment at the end level, makes the fall steep at
    // first and flat at the end.
    path.quadraticTo(x(a + d / 4.0f), sustainY, x(a + d), sustainY);
    path.lineTo(x(a + d + hold), sustainY);
    path.quadraticTo(x(a + d + hold + r / 4.0f), base, x(total), base);
    return path;
}

void EnvelopeDisplay::paint(juce::Graphics& g)
{
    paintBackground(g);
    const auto plot = plotArea(*this);
    const float base = plot.getBottom();
    const juce::Path path =
        envelopePath(paramOrZero(module, sg::adsr::attackParam), paramOrZero(module, sg::adsr::decayParam),
                     paramOrZero(module, sg::adsr::sustainParam), paramOrZero(module, sg::adsr::releaseParam), plot);

    juce::Path fill(path);
    // The outline already ends at the bottom-right corner; closing it runs along the baseline back
    // to the start, giving a region to fill.
    fill.lineTo(plot.getRight(), base);
    fill.closeSubPath();
    g.setGradientFill(juce::ColourGradient(velmo::pigPink.withAlpha(static_cast<juce::uint8>(0x59)), 0.0f, plot.getY(),
                                           velmo::pigPink.withAlpha(static_cast<juce::uint8>(0x05)), 0.0f, base,
                                           false));
    g.fillPath(fill);

    g.setColour(velmo::pigPink);
    g.strokePath(path, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float now = level();
    if (now > 0.001f)
    {
        g.setColour(velmo::sunYellow.withAlpha(static_cast<juce::uint8>(0xcc)));
        // A 1.5 px line centred at the level times the plot height above the baseline.
        g.fillRect(plot.getX(), base - now * plot.getHeight() - 0.75f, plot.getWidth(), 1.5f);
    }
}

ScopeDisplay::ScopeDisplay(sg::Scope& scopeToShow) : scope(scopeToShow) {}

ScopeDisplay::~ScopeDisplay() = default;

float ScopeDisplay::range() const
{
    return paramOrZero(scope, sg::Scope::rangeParam);
}

bool ScopeDisplay::update()
{
    const float newRange = range();
    const int counter = scope.frameCounter.load();
    // Either a newer frame or a changed range means a redraw; a range change alone rescales the
    // traces.
    if (counter == lastCounter && newRange == lastRange)
        return false;
    // The counter says a frame came; the picture takes a whole one, which may be newer still.
    frame = scope.readFrame();
    lastCounter = frame.counter;
    lastRange = newRange;
    return true;
}

void ScopeDisplay::paint(juce::Graphics& g)
{
    paintBackground(g);
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const juce::Rectangle<float> plot(5.0f, 6.0f, std::max(w - 10.0f, 0.0f), std::max(h - 12.0f, 0.0f));
    // A stored range not above zero falls back to the live one, floored at 0.001 so the traces
    // never divide by zero.
    const float shownRange = lastRange > 0.0f ? lastRange : std::max(range(), 0.001f);

    juce::Graphics::ScopedSaveState saved(g);
    // The clip, 2 px inside the edges and undone when saved goes out of scope, keeps traces that
    // overshoot to ±1.1 inside the well.
    g.reduceClipRegion(juce::Rectangle<float>(2.0f, 2.0f, w - 4.0f, h - 4.0f).getSmallestIntegerContainer());

    auto drawTrace = [&](const float* trace, juce::Colour colour) {
        juce::Path path;
        for (int i = 0; i < sg::Scope::framePoints; ++i)
        {
            const float v = std::clamp(trace[i] / shownRange, -1.1f, 1.1f);
            // Point 255 reaches the right edge of the plot.
            const juce::Point<float> point(plot.getX() + static_cast<float>(i) * plot.getWidth() / 255.0f,
                                           plot.getCentreY() - v * plot.getHeight() / 2.0f);
            if (i == 0)
                path.startNewSubPath(point);
            else
                path.lineTo(point);
        }
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x38)));
        g.strokePath(path, juce::PathStrokeType(4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.setColour(colour);
        g.strokePath(path, juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };
    // B is drawn first so trace A lies on top; an unpatched input draws nothing.
    if (frame.patchedB)
        drawTrace(frame.b, velmo::softBlue);
    if (frame.patchedA)
        drawTrace(frame.a, velmo::sunYellow);

    g.setColour(velmo::mist.withAlpha(static_cast<juce::uint8>(0xb2)));
    g.setFont(velmo::font(10.0f, 0));
    // Example: a range of 5 shows as "+5.0 V" in the top-left corner.
    g.drawText("+" + juce::String(static_cast<double>(shownRange), 1) + " V",
               juce::Rectangle<float>(plot.getX(), plot.getY(), plot.getWidth(), 12.0f), juce::Justification::topLeft,
               true);
}

} // namespace rack
