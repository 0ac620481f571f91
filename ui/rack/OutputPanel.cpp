/*
 * Draws the fixed output module and places its children, taking every rectangle from
 * outputPanelLayout for the current size. resized() moves the knob and jacks and caches the meter
 * area and cable lane that the accessors return. paint() recomputes the same layout and draws
 * face, meters, playing hint and inputs in that order, so each later part lies over the face's
 * gradient. showPeaks keeps one falling reading per channel and repaints only meterRepaintBounds,
 * which rests on the meterArea that resized() stored.
 */
#include "ui/rack/OutputPanel.h"

#include "engine/module.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/LabelFit.h"

#include <algorithm>

namespace rack
{

namespace
{

// Corner radii in panel pixels; the strip's radius is used on its two top corners only.
constexpr float faceCorner = 8.0f;
constexpr float stripCorner = 3.0f;
constexpr float meterCorner = 3.0f;
constexpr float inputWellCorner = 6.0f;

// Each showing of new peaks lets a meter's reading fall by this factor, unless the new peak is louder.
constexpr float meterFall = 0.82f;

// The subtitle and the playing hint: small, regular, quiet.
juce::Font smallTextFont()
{
    return velmo::font(10.5f, 0);
}

} // namespace

// Members are built in declaration order: processor, both jacks, volumeKnob, then
// volumeAttachment. The attachment reads processor.parameters and binds to volumeKnob, so both
// must stay declared before it in the class. The jacks take ports 0 and 1 of the output module,
// which is what inputJack matches against.
OutputPanel::OutputPanel(SurrgartenProcessor& owner, PatchHost& host)
    : processor(owner), leftJack(std::make_unique<JackComponent>(host, sg::outputModuleId, false, 0)),
      rightJack(std::make_unique<JackComponent>(host, sg::outputModuleId, false, 1)),
      volumeAttachment(processor.parameters, SurrgartenProcessor::volumeParameterId, volumeKnob)
{
    leftJack->setTooltip(velmo::text("Linker Kanal. Ist R frei, kommt dieses Signal auf beide Seiten."));
    rightJack->setTooltip("Rechter Kanal");
    addAndMakeVisible(*leftJack);
    addAndMakeVisible(*rightJack);

    volumeKnob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    volumeKnob.setTextBoxStyle(juce::Slider::TextBoxBelow, true, volumeKnobWidth, volumeTextHeight);
    volumeKnob.getProperties().set(VelmoLookAndFeel::textHeightHint, volumeTextHeight);
    // The arc runs from 1.25π to 2.75π radians, 270 degrees of travel centred on the top; the last
    // argument stops the knob at either end when dragged past it.
    volumeKnob.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                                   true);
    // A double-click sets the knob to 0.0 on the scale the attachment gives it.
    volumeKnob.setDoubleClickReturnValue(true, 0.0);
    // The wheel scrolls the rack here too (the rack takes it from the panel), never the volume.
    volumeKnob.setScrollWheelEnabled(false);
    volumeKnob.setTooltip(velmo::text("Gesamtlautst\xc3\xa4rke (automatisierbar)"));
    addAndMakeVisible(volumeKnob);

    // The panel is tall and mostly still: kept as an image, a repaint of the window only copies it, and the
    // rack's meter repaints redraw just the meters into it.
    setBufferedToImage(true);
}

OutputPanel::~OutputPanel() = default;

JackComponent* OutputPanel::inputJack(int port) const
{
    // Matching is by each jack's own port field, so with the constructor's ports 0 and 1 every
    // other number yields nullptr.
    if (port == leftJack->port)
        return leftJack.get();
    if (port == rightJack->port)
        return rightJack.get();
    return nullptr;
}

void OutputPanel::showPeaks(float left, float right)
{
    // Example: after a peak of 1.0, silent calls read 0.82, 0.672 and 0.551; a new peak above the
    // fallen value replaces it at once. The fall is per call, so its speed follows how often the
    // rack calls this.
    meterLeft = std::max(meterLeft * meterFall, left);
    meterRight = std::max(meterRight * meterFall, right);
    repaint(meterRepaintBounds());
}

juce::Rectangle<int> OutputPanel::meterRepaintBounds() const
{
    // 4 pixels at the sides hold the track outlines; 16 above and below hold the names, which end
    // 14 under the tracks (a 2-pixel gap and 12 tall). Rounding outward keeps fractional edges
    // inside the repainted area.
    return meterArea.expanded(4.0f, 16.0f).getSmallestIntegerContainer();
}

void OutputPanel::resized()
{
    // Only the children and the two cached rectangles are set here; paint recomputes the rest from
    // the same size, so the two agree while the size is unchanged.
    const auto layout = outputPanelLayout(getWidth(), getHeight());
    volumeKnob.setBounds(layout.volumeKnob);
    leftJack->setBounds(layout.leftJack);
    rightJack->setBounds(layout.rightJack);
    meterArea = layout.meters;
    lane = layout.cableLane;
}

void OutputPanel::paint(juce::Graphics& g)
{
    const auto layout = outputPanelLayout(getWidth(), getHeight());
    paintFace(g, layout);
    paintMeters(g, layout);
    paintPlayHint(g, layout);
    paintInputs(g, layout);
}

void OutputPanel::paintFace(juce::Graphics& g, const OutputLayout& layout) const
{
    const auto& face = layout.face;
    g.setGradientFill(
        juce::ColourGradient(velmo::outputFaceTop, 0.0f, 0.0f, velmo::menuNavy, 0.0f, face.getBottom(), false));
    g.fillRoundedRectangle(face, faceCorner);
    g.setColour(velmo::steelBlue);
    // The 1.2-wide stroke straddles the face's edge by 0.6, which the 1-pixel inset keeps inside
    // the component.
    g.drawRoundedRectangle(face, faceCorner, 1.2f);

    {
        const auto& s = layout.accentStrip;
        juce::Path strip;
        // The four flags are top-left, top-right, bottom-left, bottom-right: only the top corners
        // are rounded, so the strip's lower edge stays straight.
        strip.addRoundedRectangle(s.getX(), s.getY(), s.getWidth(), s.getHeight(), stripCorner, stripCorner, true, true,
                                  false, false);
        g.setGradientFill(velmo::accentStripe(face.getX(), face.getRight()));
        g.fillPath(strip);
    }

    g.setColour(juce::Colours::white);
    g.setFont(velmo::font(15.0f, 1).withExtraKerningFactor(0.15f));
    g.drawText("AUSGANG", layout.title, juce::Justification::centred, true);

    g.setColour(velmo::mist);
    g.setFont(smallTextFont());
    g.drawText("fest verbaut", layout.subtitle, juce::Justification::centred, true);

    g.setColour(velmo::sky);
    drawLabel(g, velmo::text("Lautst\xc3\xa4rke"), layout.volumeLabel, velmo::font(12.0f, 1));
}

void OutputPanel::paintMeters(juce::Graphics& g, const OutputLayout& layout) const
{
    // Tracks come first, then their names and the scale, which lie outside the tracks.
    paintMeter(g, layout.leftMeter, meterLeft);
    paintMeter(g, layout.rightMeter, meterRight);
    g.setColour(velmo::mist);
    g.setFont(velmo::font(10.0f, 1));
    g.drawText("L", layout.leftMeterName, juce::Justification::centred, true);
    g.drawText("R", layout.rightMeterName, juce::Justification::centred, true);
    paintScale(g, layout.meters);
}

void OutputPanel::paintMeter(juce::Graphics& g, juce::Rectangle<float> track, float level) const
{
    g.setColour(velmo::deepNavy);
    g.fillRoundedRectangle(track, meterCorner);

    const auto bar = meterLevelBar(track, level);
    if (!bar.isEmpty())
    {
        // The gradient spans the whole track, bottom to top, so a short bar shows only the lower
        // colours and red appears only near full scale.
        g.setGradientFill(
            juce::ColourGradient(velmo::mint, 0.0f, track.getBottom(), velmo::signalRed, 0.0f, track.getY(), false));
        g.fillRoundedRectangle(bar, meterCorner);
    }

    // The outline is drawn last so the bar never covers it.
    g.setColour(velmo::steelBlue);
    g.drawRoundedRectangle(track, meterCorner, 1.0f);
}

void OutputPanel::paintScale(juce::Graphics& g, juce::Rectangle<float> meters) const
{
    // 0x99 is 153 of 255, about 60% opacity.
    g.setColour(velmo::mist.withAlpha(static_cast<juce::uint8>(0x99)));
    const juce::Font scaleFont = velmo::font(9.0f, 0);
    g.setFont(scaleFont);
    // The font's own height is the label height, so marks drop out on short meters. -12 sits a
    // fifth of the way down the 60 dB span, so it needs meters at least five label heights tall;
    // -24, checked against 0 when -12 is dropped, needs two and a half.
    for (const int db : meterScaleMarks(meters.getHeight(), scaleFont.getHeight()))
        g.drawText(juce::String(db), meterScaleLabel(meters, db), juce::Justification::centredRight, true);
}

void OutputPanel::paintPlayHint(juce::Graphics& g, const OutputLayout& layout) const
{
    g.setColour(velmo::sky);
    g.setFont(velmo::font(11.5f, 1).withExtraKerningFactor(0.2f));
    g.drawText("SPIELEN", layout.playHeading, juce::Justification::centred, true);

    g.setColour(velmo::mist);
    g.setFont(smallTextFont());
    // To fit the hint box the text may wrap to at most five lines and be squeezed to 85% of its
    // width.
    g.drawFittedText(velmo::text("Oszillatoren laufen frei. Erst ein VCA macht Noten daraus: ohne CV-Kabel \xc3\xb6"
                                 "ffnet er bei jeder Taste, mit H\xc3\xbcllkurve folgt er ihr."),
                     layout.playHint, juce::Justification::centredTop, 5, 0.85f);
}

void OutputPanel::paintInputs(juce::Graphics& g, const OutputLayout& layout) const
{
    const auto well = layout.inputWell.toFloat();
    g.setColour(velmo::deepNavy);
    g.fillRoundedRectangle(well, inputWellCorner);
    const float outlineWidth = 1.0f;
    // 0x80 is 128 of 255, about half opacity.
    g.setColour(velmo::sunOrange.withAlpha(static_cast<juce::uint8>(0x80)));
    // Reducing by half the stroke width puts the whole 1-pixel outline inside the well's rectangle
    // instead of half outside it.
    g.drawRoundedRectangle(well.reduced(outlineWidth * 0.5f), inputWellCorner, outlineWidth);

    g.setColour(velmo::paleText);
    g.setFont(velmo::font(11.0f, 1).withExtraKerningFactor(0.15f));
    g.drawText("STEREO-EINGANG", layout.inputHeading, juce::Justification::centred, true);

    g.setColour(velmo::sunYellow);
    const juce::Font captionFont = velmo::font(10.5f, 1);
    drawLabel(g, "L / MONO", layout.leftCaption, captionFont);
    drawLabel(g, "R", layout.rightCaption, captionFont);
}

} // namespace rack
