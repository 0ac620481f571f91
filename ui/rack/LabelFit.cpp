#include "ui/rack/LabelFit.h"

#include <algorithm>

namespace rack
{

FittedLabel fitLabel(const juce::String& text, const juce::Font& font, float boxWidth)
{
    const float room = boxWidth - 2.0f * labelGap;
    if (text.isEmpty() || room <= 0.0f)
        return {font, {}};

    const float width = font.getStringWidthFloat(text);
    if (width <= room)
        return {font, text};

    // A text's width grows in proportion to its height, so one step finds the size that fits; the tolerance
    // only absorbs the rounding of that step.
    const float floor = std::min(labelFloor, font.getHeight());
    juce::Font shrunk = font.withHeight(std::max(floor, font.getHeight() * room / width));
    if (shrunk.getStringWidthFloat(text) <= room + 0.01f)
        return {shrunk, text};
    shrunk.setHeight(floor);

    const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
    for (int length = text.length() - 1; length >= 0; --length)
    {
        const juce::String cut = text.substring(0, length).trimEnd() + ellipsis;
        if (shrunk.getStringWidthFloat(cut) <= room)
            return {shrunk, cut};
    }
    return {shrunk, {}};
}

void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font)
{
    const FittedLabel fitted = fitLabel(text, font, static_cast<float>(box.getWidth()));
    // A shrunk name keeps the baseline it would have at full size, in line with its neighbours.
    const float lower =
        (font.getAscent() - fitted.font.getAscent()) - (font.getHeight() - fitted.font.getHeight()) / 2.0f;
    g.setFont(fitted.font);
    g.drawText(fitted.text, box.toFloat().translated(0.0f, lower), juce::Justification::centred, false);
}

FittedLabel fitTitle(const juce::String& text, const juce::Font& font, float boxWidth)
{
    const float width = font.getStringWidthFloat(text);
    if (text.isEmpty() || boxWidth <= 0.0f || width <= boxWidth)
        return {font, text};
    const float squeeze = std::max(titleSqueeze, boxWidth / width);
    juce::Font fitted = font.withHorizontalScale(font.getHorizontalScale() * squeeze);
    // What the squeeze leaves, a smaller size takes: a text's width follows its height.
    const float squeezed = fitted.getStringWidthFloat(text);
    if (squeezed > boxWidth)
        fitted.setHeight(font.getHeight() * boxWidth / squeezed);
    return {fitted, text};
}

void drawTitle(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font)
{
    const FittedLabel fitted = fitTitle(text, font, static_cast<float>(box.getWidth()));
    g.setFont(fitted.font);
    g.drawText(fitted.text, box, juce::Justification::centred, false);
}

} // namespace rack
