#include "ui/rack/OutputLayout.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

// The face keeps a pixel inside the panel's edge; the accent strip runs along its top.
constexpr float faceInset = 1.0f;
constexpr float accentStripHeight = 4.0f;

// The texts above the knob, each across the whole width.
constexpr int titleTop = 10;
constexpr int titleHeight = 20;
constexpr int subtitleTop = 28;
constexpr int subtitleHeight = 14;
constexpr int volumeLabelTop = 46;
constexpr int volumeLabelHeight = 16;

// The knob is this tall on short panels and grows by a pixel for every two the panel has beyond
// knobGrowthStart, by knobGrowthMax at most.
constexpr int knobMinHeight = 66;
constexpr int knobGrowthStart = 420;
constexpr int knobGrowthMax = 38;

constexpr int metersBelowKnob = 14;
constexpr int metersMinHeight = 30;
constexpr float meterTrackWidth = 13.0f;
constexpr float meterGap = 4.0f;
constexpr float metersWidth = 2.0f * meterTrackWidth + meterGap;
constexpr int meterNameGap = 2;
constexpr int meterNameHeight = 12;
// The meters' names keep this far above the playing heading.
constexpr int meterNamesAboveHeading = 20;

constexpr float scaleLabelWidth = 22.0f;
constexpr float scaleLabelHeight = 12.0f;
constexpr float scaleLabelGap = 4.0f;

// The playing hint and the input well keep this far from the panel's sides, the well from its bottom too.
constexpr int margin = 10;
constexpr int playHeadingHeight = 16;
constexpr int playHeadingAboveHint = 4;
constexpr int playHintHeight = 70;
constexpr int playHintAboveWell = 22;
constexpr int inputWellHeight = 100;
constexpr int inputHeadingInset = 4;
constexpr int inputHeadingHeight = 24;

constexpr int jackSize = 30;
// Each jack's centre stands this far from its quarter of the width towards the middle.
constexpr int jackInset = 6;
constexpr int jackAboveWellBottom = 22;
constexpr int captionAboveJack = 18;
constexpr int captionOverhang = 20;
constexpr int captionHeight = 14;

int knobHeight(int height)
{
    return knobMinHeight + std::clamp((height - knobGrowthStart) / 2, 0, knobGrowthMax);
}

juce::Rectangle<int> jackAt(int centreX, int top)
{
    return {centreX - jackSize / 2, top, jackSize, jackSize};
}

juce::Rectangle<int> captionAbove(juce::Rectangle<int> jack)
{
    return {jack.getX() - captionOverhang, jack.getY() - captionAboveJack, jack.getWidth() + 2 * captionOverhang,
            captionHeight};
}

juce::Rectangle<float> nameBelow(juce::Rectangle<float> track)
{
    return {track.getX(), track.getBottom() + static_cast<float>(meterNameGap), meterTrackWidth,
            static_cast<float>(meterNameHeight)};
}

// From the bottom up: the input well, the playing hint and its heading; the meters end where their names
// still clear the heading.
void placeLowerPart(OutputLayout& layout, int width, int height)
{
    layout.inputWell = {margin, height - margin - inputWellHeight, width - 2 * margin, inputWellHeight};
    layout.inputHeading = layout.inputWell.withTrimmedTop(inputHeadingInset).withHeight(inputHeadingHeight);
    layout.playHint = {margin, layout.inputWell.getY() - playHintAboveWell - playHintHeight, width - 2 * margin,
                       playHintHeight};
    layout.playHeading = {0, layout.playHint.getY() - playHeadingAboveHint - playHeadingHeight, width,
                          playHeadingHeight};

    const int jackTop = layout.inputWell.getBottom() - jackAboveWellBottom - jackSize;
    layout.leftJack = jackAt(width / 4 + jackInset, jackTop);
    layout.rightJack = jackAt(3 * width / 4 - jackInset, jackTop);
    layout.leftCaption = captionAbove(layout.leftJack);
    layout.rightCaption = captionAbove(layout.rightJack);
    const int laneTop = std::max(layout.leftCaption.getBottom(), layout.rightCaption.getBottom());
    layout.cableLane = {0, laneTop, width, std::max(height - laneTop, 0)};
}

void placeMeters(OutputLayout& layout, int width)
{
    const int top = layout.volumeKnob.getBottom() + metersBelowKnob;
    const int lowest = layout.playHeading.getY() - meterNamesAboveHeading - meterNameHeight - meterNameGap;
    layout.meters = {static_cast<float>(width) * 0.5f - metersWidth * 0.5f, static_cast<float>(top), metersWidth,
                     static_cast<float>(std::max(lowest - top, metersMinHeight))};
    layout.leftMeter = layout.meters.withWidth(meterTrackWidth);
    layout.rightMeter = layout.leftMeter.withX(layout.meters.getX() + (meterTrackWidth + meterGap));
    layout.leftMeterName = nameBelow(layout.leftMeter);
    layout.rightMeterName = nameBelow(layout.rightMeter);
}

} // namespace

OutputLayout outputPanelLayout(int width, int height)
{
    OutputLayout layout;
    layout.face = juce::Rectangle<int>(width, height).toFloat().reduced(faceInset);
    layout.accentStrip = layout.face.withHeight(accentStripHeight);

    layout.title = {0, titleTop, width, titleHeight};
    layout.subtitle = {0, subtitleTop, width, subtitleHeight};
    layout.volumeLabel = {0, volumeLabelTop, width, volumeLabelHeight};
    layout.volumeKnob = {width / 2 - volumeKnobWidth / 2, layout.volumeLabel.getBottom(), volumeKnobWidth,
                         knobHeight(height)};

    placeLowerPart(layout, width, height);
    placeMeters(layout, width);
    return layout;
}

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

juce::Rectangle<float> meterScaleLabel(juce::Rectangle<float> meters, int db)
{
    const float mh = meters.getHeight();
    const float y = meters.getBottom() - mh * (static_cast<float>(db) + meterSpanDb) / meterSpanDb;
    return {meters.getX() - (scaleLabelGap + scaleLabelWidth), y - scaleLabelHeight * 0.5f, scaleLabelWidth,
            scaleLabelHeight};
}

juce::Rectangle<float> meterLevelBar(juce::Rectangle<float> track, float level)
{
    const float height = track.getHeight();
    const float db = std::max(20.0f * std::log10(std::max(level, 0.000001f)), -meterSpanDb);
    const float fill = (db + meterSpanDb) * height / meterSpanDb;
    if (fill > 0.5f)
        return {track.getX(), track.getBottom() - fill, track.getWidth(), fill};
    return {};
}

} // namespace rack
