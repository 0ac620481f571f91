#include "ui/rack/OutputPanel.h"

#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/LabelFit.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

const juce::Colour steel{0xff2f5f9e};
const juce::Colour deepNavy{0xff061430};
const juce::Colour paleText{0xffa9bbd6};


// The meters show the top sixty decibels below full scale.
constexpr float meterSpanDb = 60.0f;

} // namespace

std::vector<int> meterScaleMarks(float meterHeight, float labelHeight)
{
    const auto depth = [meterHeight](int db) { return meterHeight * static_cast<float>(-db) / meterSpanDb; };
    std::vector<int> marks{0};
    for (const int db : {-12, -24})
        if (depth(db) - depth(marks.back()) >= labelHeight && depth(-48) - depth(db) >= labelHeight)
            marks.push_back(db);
    marks.push_back(-48);
    return marks;
}

OutputPanel::OutputPanel(SurrgartenProcessor& owner, PatchHost& host)
    : processor(owner),
      leftJack(host, 0, false, 0),
      rightJack(host, 0, false, 1),
      volumeAttachment(owner.parameters, "volume", volumeKnob)
{
    leftJack.setTooltip(velmo::text("Linker Kanal. Ist R frei, kommt dieses Signal auf beide Seiten."));
    rightJack.setTooltip("Rechter Kanal");
    addAndMakeVisible(leftJack);
    addAndMakeVisible(rightJack);

    volumeKnob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    volumeKnob.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 90, 18);
    volumeKnob.getProperties().set("textHeight", 18);
    volumeKnob.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                                   true);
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

void OutputPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int knobHeight = h < 419 ? 66 : 66 + std::min((h - 420) / 2, 38);
    volumeKnob.setBounds(w / 2 - 45, 62, 90, knobHeight);

    leftJack.setBounds(w / 4 - 9, h - 62, 30, 30);
    rightJack.setBounds(3 * w / 4 - 21, h - 62, 30, 30);

    const int knobBottom = 62 + knobHeight;
    meterArea = {static_cast<float>(w) * 0.5f - 15.0f, static_cast<float>(knobBottom + 14), 30.0f,
                 static_cast<float>(std::max(h - 256 - (knobBottom + 14), 30))};
}

void OutputPanel::paintMeter(juce::Graphics& g, float x, float level) const
{
    const float top = meterArea.getY();
    const float height = meterArea.getHeight();
    const float bottom = top + height;
    const juce::Rectangle<float> track{x, top, 13.0f, height};

    g.setColour(deepNavy);
    g.fillRoundedRectangle(track, 3.0f);

    const float db = std::max(20.0f * std::log10(std::max(level, 0.000001f)), -meterSpanDb);
    const float fill = (db + meterSpanDb) * height / meterSpanDb;
    if (fill > 0.5f)
    {
        g.setGradientFill(juce::ColourGradient(velmo::mint, 0.0f, bottom, juce::Colour(0xffff5a5a), 0.0f, top, false));
        g.fillRoundedRectangle(x, bottom - fill, 13.0f, fill, 3.0f);
    }

    g.setColour(steel);
    g.drawRoundedRectangle(track, 3.0f, 1.0f);
}

void OutputPanel::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float wf = static_cast<float>(w);
    const float hf = static_cast<float>(h);

    const juce::Rectangle<float> body{1.0f, 1.0f, std::max(wf - 2.0f, 0.0f), std::max(hf - 2.0f, 0.0f)};
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff234678), 0.0f, 0.0f, juce::Colour(0xff0a2147), 0.0f,
                                           hf - 1.0f, false));
    g.fillRoundedRectangle(body, 8.0f);
    g.setColour(steel);
    g.drawRoundedRectangle(body, 8.0f, 1.2f);

    {
        juce::Path strip;
        strip.addRoundedRectangle(1.0f, 1.0f, std::max(wf - 2.0f, 0.0f), 4.0f, 3.0f, 3.0f, true, true, false, false);
        juce::ColourGradient accent(velmo::sunYellow, 1.0f, 0.0f, velmo::softBlue, wf - 1.0f, 0.0f, false);
        accent.addColour(0.5, velmo::sunOrange);
        g.setGradientFill(accent);
        g.fillPath(strip);
    }

    g.setColour(juce::Colours::white);
    g.setFont(velmo::font(15.0f, 1).withExtraKerningFactor(0.15f));
    g.drawText("AUSGANG", juce::Rectangle<int>(0, 10, w, 20), juce::Justification::centred, true);

    g.setColour(paleText);
    g.setFont(velmo::font(10.5f, 0));
    g.drawText("fest verbaut", juce::Rectangle<int>(0, 28, w, 14), juce::Justification::centred, true);

    g.setColour(velmo::sky);
    drawLabel(g, velmo::text("Lautst\xc3\xa4rke"), juce::Rectangle<int>(0, 46, w, 16), velmo::font(12.0f, 1));

    const float mx = meterArea.getX();
    const float my = meterArea.getY();
    const float mh = meterArea.getHeight();
    const float bottom = my + mh;
    paintMeter(g, mx, meterLeft);
    paintMeter(g, mx + 17.0f, meterRight);
    g.setColour(paleText);
    g.setFont(velmo::font(10.0f, 1));
    g.drawText("L", juce::Rectangle<float>(mx, bottom + 2.0f, 13.0f, 12.0f), juce::Justification::centred, true);
    g.drawText("R", juce::Rectangle<float>(mx + 17.0f, bottom + 2.0f, 13.0f, 12.0f), juce::Justification::centred,
               true);

    g.setColour(juce::Colour(0x99a9bbd6));
    const juce::Font scaleFont = velmo::font(9.0f, 0);
    g.setFont(scaleFont);
    for (const int d : meterScaleMarks(mh, scaleFont.getHeight()))
    {
        const float y = bottom - mh * (static_cast<float>(d) + meterSpanDb) / meterSpanDb;
        g.drawText(juce::String(d), juce::Rectangle<float>(mx - 26.0f, y - 6.0f, 22.0f, 12.0f),
                   juce::Justification::centredRight, true);
    }

    g.setColour(velmo::sky);
    g.setFont(velmo::font(11.5f, 1).withExtraKerningFactor(0.2f));
    g.drawText("SPIELEN", juce::Rectangle<int>(0, h - 222, w, 16), juce::Justification::centred, true);

    g.setColour(paleText);
    g.setFont(velmo::font(10.5f, 0));
    g.drawFittedText(velmo::text("Oszillatoren laufen frei. Erst ein VCA macht Noten daraus: ohne CV-Kabel \xc3\xb6"
                          "ffnet er bei jeder Taste, mit H\xc3\xbcllkurve folgt er ihr."),
                     juce::Rectangle<int>(10, h - 202, w - 20, 70), juce::Justification::centredTop, 5, 0.85f);

    g.setColour(deepNavy);
    g.fillRoundedRectangle(juce::Rectangle<float>(10.0f, hf - 110.0f, wf - 20.0f, 100.0f), 6.0f);
    g.setColour(velmo::sunOrange.withAlpha(static_cast<juce::uint8>(0x80)));
    g.drawRoundedRectangle(juce::Rectangle<float>(10.5f, hf - 109.5f, std::max(wf - 21.0f, 0.0f), 99.0f), 6.0f, 1.0f);

    g.setColour(juce::Colour(0xffcfe3ff));
    g.setFont(velmo::font(11.0f, 1).withExtraKerningFactor(0.15f));
    g.drawText("STEREO-EINGANG", juce::Rectangle<int>(10, h - 106, w - 20, 24), juce::Justification::centred, true);

    g.setColour(velmo::sunYellow);
    const juce::Font captionFont = velmo::font(10.5f, 1);
    for (const auto* jack : {&leftJack, &rightJack})
    {
        const auto caption = juce::Rectangle<int>(jack->getX() - 20, jack->getY() - 18, jack->getWidth() + 40, 14);
        drawLabel(g, jack == &leftJack ? "L / MONO" : "R", caption, captionFont);
    }
}

} // namespace rack
