/*
 * Turns a module kind's declaration and a panel width into rectangles for a grid panel, and lays
 * out the mixer's strips and master section. The grid panel stacks an optional display, rows of
 * controls each as tall as their tallest style, then port boxes built upward from portBottom:
 * outputs first, inputs above them. The mixer layout sizes its vectors to the mixer's parameter,
 * input and output counts, then fills them by index, strips first and master last. panelFrame and
 * mixerFace give the parts painted around those controls.
 */
#include "ui/rack/PanelLayout.h"

#include "ui/rack/LabelFit.h"
#include "ui/rack/RackGeometry.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

// Jack and name sizes shared by grid and mixer panels.
constexpr int jackSize = 24;
constexpr int labelHeight = 14;

// The grid panel.
constexpr int contentTop = 32; // below the title: the display, or the first row of controls
constexpr int displayGap = 6;  // between the display and the first row
constexpr int gridLeft = 4;    // the control grid and the port boxes keep this from both edges
constexpr int autoColumnWidth = 64;
constexpr int rowGap = 2;
constexpr int choiceWidth = 82; // the widest column a choice button uses, less its margins
constexpr int minPortPitch = 42;
constexpr int maxPortPitch = 56;
constexpr int portRowHeight = 46;
// Port boxes end 6 pixels above the panel's bottom edge.
constexpr int portBottom = geometry::panelHeight - 6;
constexpr int portBoxPad = 4; // above a box's first row of jacks
constexpr int portBoxGap = 4; // between the input box and the output box below it

// The mixer panel.
constexpr int stripLeft = 8;
constexpr int stripWidth = 45;
constexpr int captionTop = 32; // channel numbers and the master caption
constexpr int separatorTop = 34;
constexpr int separatorHeight = 258;
constexpr int faderTop = 70;
constexpr int faderWidth = 30;
constexpr int faderHeight = 168;
constexpr float meterTop = 76.0f;
constexpr float meterWidth = 4.0f;
constexpr float meterHeight = 156.0f;
constexpr int stripPortTop = 300;
constexpr int stripPortHeight = 70;
constexpr int jackNameTop = 306;
constexpr int jackTop = 322;

// The tallest style in a row sets the row's height; a style outside these four gets 60.
int rowHeightFor(sg::ControlStyle style)
{
    switch (style)
    {
    case sg::ControlStyle::largeKnob:
        return 78;
    case sg::ControlStyle::smallKnob:
        return 63;
    case sg::ControlStyle::choiceButton:
        return 40;
    case sg::ControlStyle::verticalFader:
        return 180;
    }
    return 60;
}

juce::Rectangle<int> closeBoxFor(int width)
{
    // A 16-pixel square 6 pixels from the top and from the right edge (width - 22 + 16 = width -
    // 6).
    return {width - 22, 6, 16, 16};
}

int stripX(int strip)
{
    // Example: strip 2 starts at 8 + 2 × 45 = 98.
    return stripLeft + stripWidth * strip;
}

// One control in its cell: cx is the column's centre, y the row's top.
ControlPlace placeControl(const sg::ParamSpec& p, int x, int cx, int y, int cw, int rowHeight)
{
    ControlPlace place;
    place.label = {x, y, cw, labelHeight};
    place.cell = {x, y, cw, rowHeight};
    if (p.style == sg::ControlStyle::choiceButton)
    {
        // Capped at choiceWidth, then 6 narrower and centred: a 100-wide column gives a 76-wide
        // button, 15 below the row top.
        const int w = std::min(cw, choiceWidth) - 6;
        place.bounds = {cx - w / 2, y + 15, w, 20};
    }
    else
    {
        // Faders fall in this branch too and get the large knob's size.
        const bool small = p.style == sg::ControlStyle::smallKnob;
        // Example: a 64-wide column gives a large knob of min(46, 52) = 46 plus a 14-high value
        // box, 60 tall starting 14 below the row top, inside the 78-pixel row.
        const int s = small ? std::min(34, cw - 8) : std::min(46, cw - 12);
        const int w = std::min(cw, maxKnobWidth);
        place.bounds = {cx - w / 2, y + labelHeight, w, s + valueBoxHeight(p.style)};
    }
    if (p.light >= 0)
        place.light = {static_cast<float>(cx) + 16.5f, static_cast<float>(y) + 15.5f, 7.0f, 7.0f};
    return place;
}

// Rows of `columns` controls from y down, a short row centred.
std::vector<ControlPlace> placeControls(const std::vector<sg::ParamSpec>& params, int width, int columnsWanted, int y)
{
    // The declared column count wins when at least 1; otherwise as many 64-pixel columns as fit,
    // at least one: a 200-wide panel gives (200 - 8) / 64 = 3.
    const int columns = columnsWanted >= 1 ? columnsWanted : std::max(1, (width - 2 * gridLeft) / autoColumnWidth);
    const int cw = (width - 2 * gridLeft) / columns;
    const int count = static_cast<int>(params.size());
    std::vector<ControlPlace> places;
    places.reserve(params.size());
    for (int first = 0; first < count; first += columns)
    {
        const int inRow = std::min(columns, count - first);
        int rowHeight = 0;
        for (int j = 0; j < inRow; ++j)
            rowHeight = std::max(rowHeight, rowHeightFor(params[static_cast<size_t>(first + j)].style));
        // Centres a short row: three 64-pixel columns holding two controls give a pad of 32.
        const int pad = ((columns - inRow) * cw) / 2;
        for (int j = 0; j < inRow; ++j)
        {
            const int x = gridLeft + pad + j * cw;
            const int cx = cw / 2 + gridLeft + pad + j * cw;
            places.push_back(placeControl(params[static_cast<size_t>(first + j)], x, cx, y, cw, rowHeight));
        }
        y += rowHeight + rowGap;
    }
    return places;
}

// The first `count` of `total` jacks in rows across `area`, centred and at most maxPortPitch apart; the
// others hidden.
std::vector<JackPlace> placeJacks(juce::Rectangle<int> area, int count, int total)
{
    // Sized to `total` so each entry's index is its port number; entries from `count` on are only
    // marked hidden.
    std::vector<JackPlace> places(static_cast<size_t>(std::max(total, 0)));
    const int perRow = std::max(1, area.getWidth() / minPortPitch);
    for (int index = 0; index < total; ++index)
    {
        JackPlace& place = places[static_cast<size_t>(index)];
        if (index >= count)
        {
            place.shown = false;
            continue;
        }
        // The pitch is from the full rows' count, so a short last row keeps that pitch and is
        // centred by rowPad. Example: 192 wide, 3 jacks: perRow 4, pitch min(64, 56) = 56, rowPad
        // (192 - 168) / 2 = 12.
        const int pitch = std::min(area.getWidth() / std::min(perRow, count), maxPortPitch);
        const int row = index / perRow;
        const int inRow = std::min(count - row * perRow, perRow);
        const int rowPad = (area.getWidth() - inRow * pitch) / 2;
        const int x0 = area.getX() + (index % perRow) * pitch + rowPad;
        // Rows are 46 apart, the same portRowHeight that portBox uses to size the box.
        const int ry = portRowHeight * row;
        place.label = {x0 + 1, area.getY() + 3 + ry, std::max(pitch - 2, 0), labelHeight};
        place.bounds = {x0 + pitch / 2 - jackSize / 2, area.getY() + 18 + ry, jackSize, jackSize};
        // The light sits at the jack's right edge (its centre plus 12), 4 below its top.
        place.light = {static_cast<float>(x0 + pitch / 2 + 12), static_cast<float>(area.getY() + 22 + ry), 6.0f, 6.0f};
    }
    return places;
}

// A box for `count` jacks in rows that ends at `bottom`; empty for none.
juce::Rectangle<int> portBox(int width, int bottom, int count)
{
    // An empty box makes placePorts stand the inputs directly on portBottom.
    if (count <= 0)
        return {};
    const int perRow = std::max(1, (width - 2 * gridLeft) / minPortPitch);
    // Ceiling division, from the same inner width placeJacks divides, so both count the same rows:
    // 5 jacks at 4 per row give 2 rows and a box 2 × 46 + 4 = 96 tall.
    const int rows = (count + perRow - 1) / perRow;
    return {gridLeft, bottom - portRowHeight * rows - portBoxPad, width - 2 * gridLeft,
            portRowHeight * rows + portBoxPad};
}

void placePorts(PanelLayout& layout, const sg::ModuleSpec& spec, int width, int visibleInputs)
{
    const int numOut = static_cast<int>(spec.outputs.size());
    // The shown inputs are clamped between none and the declared count.
    const int numIn = std::clamp(visibleInputs, 0, static_cast<int>(spec.inputs.size()));
    layout.outputArea = portBox(width, portBottom, numOut);
    const int inputBottom = layout.outputArea.isEmpty() ? portBottom : layout.outputArea.getY() - portBoxGap;
    layout.inputArea = portBox(width, inputBottom, numIn);
    layout.outputs = placeJacks(layout.outputArea, numOut, numOut);
    // The inputs vector keeps one entry per declared input; those past the visible count are
    // hidden.
    layout.inputs = placeJacks(layout.inputArea, numIn, static_cast<int>(spec.inputs.size()));
}

// The strip controls' places: hidden strips keep nothing but their hidden state.
void placeStrips(MixerLayout& layout, int visibleStrips)
{
    auto& controls = layout.panel.controls;
    // Controls and jacks are found by the mixer's parameter and input indices; meters get their
    // rectangle for every strip, shown or not.
    for (int s = 0; s < sg::Mixer::numStrips; ++s)
    {
        const int x0 = stripX(s);
        const bool shown = s < visibleStrips;
        auto place = [&](sg::Mixer::StripParam which, juce::Rectangle<int> bounds) {
            ControlPlace& control = controls[static_cast<size_t>(sg::Mixer::stripParam(s, which))];
            control.shown = shown;
            control.bounds = shown ? bounds : juce::Rectangle<int>();
        };
        // The 27-wide mute button is centred in the 45-wide strip (9 on each side); the meter
        // stands at x0 + 35, just right of the fader that ends at x0 + 34.
        place(sg::Mixer::stripMuteParam, {x0 + 9, 50, 27, 17});
        place(sg::Mixer::stripLevelParam, {x0 + 4, faderTop, faderWidth, faderHeight});
        place(sg::Mixer::stripPanParam, {x0 + 1, 244, 43, 47});
        layout.meters[static_cast<size_t>(s)] = {static_cast<float>(x0 + 35), meterTop, meterWidth, meterHeight};

        JackPlace& jack = layout.panel.inputs[static_cast<size_t>(sg::Mixer::stripIn + s)];
        jack.shown = shown;
        if (shown)
        {
            jack.bounds = {x0 + 10, jackTop, jackSize, jackSize};
            jack.label = {x0, jackNameTop, stripWidth, labelHeight};
        }
    }
}

void placeMaster(MixerLayout& layout, int width)
{
    // The master fader ends at width - 38, left of the two master meters at width - 34 and width -
    // 27.
    layout.panel.controls[sg::Mixer::masterParam].bounds = {width - 68, faderTop, faderWidth, faderHeight};
    const auto w = static_cast<float>(width);
    layout.meters[sg::Mixer::leftMeterLight] = {w - 34.0f, meterTop, meterWidth, meterHeight};
    layout.meters[sg::Mixer::rightMeterLight] = {w - 27.0f, meterTop, meterWidth, meterHeight};

    // The output box is 76 wide and ends 6 from the right edge.
    layout.panel.outputArea = {width - 82, stripPortTop, 76, stripPortHeight};
    const int jackX[sg::Mixer::numOutputs] = {width - 73, width - 39};
    // Each 38-wide name is centred over its jack: width - 80 + 19 and width - 73 + 12 both give
    // width - 61.
    const int labelX[sg::Mixer::numOutputs] = {width - 80, width - 46};
    for (int i = 0; i < sg::Mixer::numOutputs; ++i)
    {
        JackPlace& jack = layout.panel.outputs[static_cast<size_t>(i)];
        jack.bounds = {jackX[i], jackTop, jackSize, jackSize};
        jack.label = {labelX[i], jackNameTop, 38, labelHeight};
    }
}

} // namespace

int valueBoxHeight(sg::ControlStyle style)
{
    return style == sg::ControlStyle::smallKnob ? 13 : 14;
}

PanelFrame panelFrame(int width)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(geometry::panelHeight);
    // Fields in declaration order: body and strip 1 pixel inside the edges, title filled in below,
    // screw, its slot as a horizontal line, and the close cross 4 inside the close box.
    PanelFrame frame{
        {1.0f, 1.0f, w - 2.0f, h - 2.0f}, {1.0f, 1.0f, w - 2.0f, 4.0f}, {},
        {8.0f, 11.0f, 9.0f, 9.0f},        {10.0f, 15.5f, 15.0f, 15.5f}, closeBoxFor(width).toFloat().reduced(4.0f)};
    // The title keeps the gap of names to the screw on its left and to the cross's stroke on its right, and
    // stays centred on the panel: as far in from both edges as the nearer of the two asks.
    const float crossLeft = frame.closeCross.getX() - closeCrossStroke / 2.0f;
    // The cross side gives w - crossLeft = 22 - 4 + 0.8 = 18.8 at any width, against the screw's
    // right edge at 17, so the inset is ceil(18.8 + nameGap); narrow panels get a title of width
    // 0.
    const int inset = static_cast<int>(std::ceil(std::max(frame.screw.getRight(), w - crossLeft) + nameGap));
    frame.title = {inset, 7, std::max(width - 2 * inset, 0), 18};
    return frame;
}

PanelLayout panelLayout(const sg::ModuleSpec& spec, int width, int visibleInputs)
{
    PanelLayout layout;
    layout.closeBox = closeBoxFor(width);
    int y = contentTop;
    if (spec.display != sg::DisplayKind::none)
    {
        // The display keeps 8 pixels from both sides; the controls start 6 below it.
        layout.display = {8, contentTop, width - 16, spec.displayHeight};
        y = contentTop + spec.displayHeight + displayGap;
    }
    layout.controls = placeControls(spec.paramSpecs, width, spec.columns, y);
    placePorts(layout, spec, width, visibleInputs);
    return layout;
}

MixerLayout mixerLayout(int width, int visibleStrips)
{
    // Strips are clamped between none and the mixer's strip count.
    const int visible = std::clamp(visibleStrips, 0, sg::Mixer::numStrips);
    MixerLayout layout;
    layout.panel.closeBox = closeBoxFor(width);
    // Sized to the mixer's counts so placeStrips and placeMaster can index by parameter and port
    // id; entries neither sets keep their defaults.
    layout.panel.controls.resize(sg::Mixer::numParams);
    layout.panel.inputs.resize(sg::Mixer::numInputs);
    layout.panel.outputs.resize(sg::Mixer::numOutputs);
    // Spans only the visible strips: three give a box 135 wide from x 4.
    layout.panel.inputArea = {gridLeft, stripPortTop, stripWidth * visible, stripPortHeight};
    placeStrips(layout, visible);
    placeMaster(layout, width);
    return layout;
}

MixerFace mixerFace(int width, int visibleStrips)
{
    MixerFace face;
    const int visible = std::clamp(visibleStrips, 0, sg::Mixer::numStrips);
    for (int s = 0; s < visible; ++s)
    {
        face.channelNumbers.push_back({stripX(s), captionTop, stripWidth, labelHeight});
        // Every visible strip gets a number and every one but the first a separator at its left
        // edge: four strips give four numbers and three separators.
        if (s > 0)
            face.separators.push_back({stripX(s), separatorTop, 1, separatorHeight});
    }
    face.masterCaption = {width - 80, captionTop, 72, labelHeight};
    // The master separator stands 4 pixels left of the output box at width - 82.
    face.masterSeparator = {width - 86, separatorTop, 1, separatorHeight};
    return face;
}

} // namespace rack
