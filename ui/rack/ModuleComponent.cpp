#include "ui/rack/ModuleComponent.h"

#include "modules/scope.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/Displays.h"
#include "ui/rack/FormatValue.h"
#include "ui/rack/LabelFit.h"
#include "ui/rack/PatchHost.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

constexpr juce::uint32 deepNavy = 0xff061430;
constexpr juce::uint32 steelBlue = 0xff2f5f9e;
constexpr juce::uint32 paleText = 0xffcfe3ff;
constexpr juce::uint32 closeIdle = 0xb2a9bbd6;
constexpr juce::uint32 closeHot = 0xffff5a5a;

constexpr int jackSize = 24;
constexpr int portRowHeight = 46;
constexpr int minPortPitch = 42;
constexpr int maxPortPitch = 56;

using velmo::text;

// Name, then ": " and the help when there is one.
juce::String tooltipFor(const std::string& name, const std::string& help)
{
    return help.empty() ? text(name) : text(name) + ": " + text(help);
}

int rowHeightFor(sg::ControlStyle style)
{
    switch (style)
    {
    case sg::ControlStyle::largeKnob: return 78;
    case sg::ControlStyle::smallKnob: return 63;
    case sg::ControlStyle::choiceButton: return 40;
    case sg::ControlStyle::verticalFader: return 180;
    }
    return 60;
}

// The control's travel: skewed so that the skew centre sits at mid travel, and snapped as the module's
// values are (JUCE's own interval snapping rounds halves upwards, which would put -2.5 on -2).
juce::NormalisableRange<double> controlRange(const sg::ParamSpec& p)
{
    double skew = 1.0;
    if (p.min < p.skewCentre && p.skewCentre < p.max)
        skew = std::log(0.5) / std::log((static_cast<double>(p.skewCentre) - p.min) / (static_cast<double>(p.max) - p.min));

    auto from0To1 = [skew](double start, double end, double proportion) {
        if (skew != 1.0 && proportion > 0.0)
            proportion = std::exp(std::log(proportion) / skew);
        return start + (end - start) * proportion;
    };
    auto to0To1 = [skew](double start, double end, double value) {
        const double proportion = end > start ? std::clamp((value - start) / (end - start), 0.0, 1.0) : 0.0;
        return skew != 1.0 ? std::pow(proportion, skew) : proportion;
    };
    auto snap = [stepped = p.stepped](double start, double end, double value) {
        const double v = end > start ? std::clamp(value, start, end) : start;
        return stepped ? std::round(v) : v;
    };
    juce::NormalisableRange<double> range(p.min, p.max, from0To1, to0To1, snap);
    range.interval = p.stepped ? 1.0 : 0.0;
    range.skew = skew;
    return range;
}

bool isPopupClick(const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu();
}

} // namespace

ModuleComponent::ModuleComponent(sg::Module& moduleToShow, PatchHost& patchHost)
    : module(&moduleToShow), host(&patchHost)
{
    buildControls();
    buildJacks();
    buildDisplay();
    setSize(module->widthHp() * hp, panelHeight);
}

// Children go before the values they point into: display, jacks, attachments, buttons, sliders.
ModuleComponent::~ModuleComponent()
{
    display.reset();
    inputs.clear();
    outputs.clear();
    for (auto& view : params)
        view.attachment.reset();
    for (auto& view : params)
        view.choice.reset();
    params.clear();
}

void ModuleComponent::writeParam(int index, float value)
{
    module->setParam(index, sg::legalValue(getSpec().paramSpecs[static_cast<size_t>(index)], value));
}

void ModuleComponent::buildControls()
{
    const auto& specs = getSpec().paramSpecs;
    params.reserve(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const sg::ParamSpec& p = specs[i];
        const int index = static_cast<int>(i);
        ParamView view;
        view.index = index;

        if (p.style == sg::ControlStyle::choiceButton)
        {
            view.choice = std::make_unique<ChoiceButton>(
                p, [this, index] { return module->param(index); },
                [this, index](float v) { writeParam(index, v); });
            view.choice->getProperties().set("fontSize", 10.5);
            view.choice->sync();
            view.choice->setTooltip(tooltipFor(p.name, p.help));
            addAndMakeVisible(*view.choice);
        }
        else
        {
            // Made in its style and without a value box, which the knob gets once with all its settings: a
            // slider builds its value box anew for every change of style, and a full rack makes thousands.
            const bool fader = p.style == sg::ControlStyle::verticalFader;
            auto slider = std::make_unique<juce::Slider>(fader ? juce::Slider::LinearVertical : juce::Slider::RotaryVerticalDrag,
                                                         juce::Slider::NoTextBox);
            // The wheel scrolls the rack: a pointer passing over a control on the way must not turn it.
            slider->setScrollWheelEnabled(false);
            if (fader)
            {
                slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
                slider->setPopupDisplayEnabled(true, true, this, 2000);
            }
            else
            {
                const bool small = p.style == sg::ControlStyle::smallKnob;
                slider->setTextBoxStyle(juce::Slider::TextBoxBelow, true, 80, small ? 13 : 14);
                slider->getProperties().set("textHeight", small ? 13 : 14);
                slider->getProperties().set("textSize", small ? 10.0 : 10.5);
                slider->setRotaryParameters(juce::MathConstants<float>::pi * 1.25f,
                                            juce::MathConstants<float>::pi * 2.75f, true);
                slider->setMouseDragSensitivity(220);
            }

            slider->setNormalisableRange(controlRange(p));
            slider->textFromValueFunction = [&p](double value) { return formatValue(p, static_cast<float>(value)); };
            slider->setTooltip(tooltipFor(p.name, p.help));

            if (p.macro >= 0)
            {
                view.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                    host->parameters(), "makro" + juce::String(p.macro + 1), *slider);
            }
            else
            {
                slider->setValue(module->param(index), juce::dontSendNotification);
                slider->setDoubleClickReturnValue(true, p.defaultValue);
                slider->onValueChange = [this, index, s = slider.get()] {
                    writeParam(index, static_cast<float>(s->getValue()));
                };
            }
            // The value box was made before the text function was known.
            slider->updateText();
            addAndMakeVisible(*slider);
            view.slider = std::move(slider);
        }
        params.push_back(std::move(view));
    }
}

void ModuleComponent::buildJacks()
{
    const sg::ModuleSpec& spec = getSpec();
    auto build = [this](const std::vector<sg::PortSpec>& ports, bool isOutput, std::vector<PortView>& views) {
        views.reserve(ports.size());
        for (size_t i = 0; i < ports.size(); ++i)
        {
            PortView view;
            view.jack = std::make_unique<JackComponent>(*host, module->id, isOutput, static_cast<int>(i));
            view.jack->setTooltip(tooltipFor(ports[i].name, ports[i].help));
            addAndMakeVisible(*view.jack);
            views.push_back(std::move(view));
        }
    };
    build(spec.inputs, false, inputs);
    build(spec.outputs, true, outputs);
}

void ModuleComponent::buildDisplay()
{
    switch (getSpec().display)
    {
    case sg::DisplayKind::wave: display = std::make_unique<WaveDisplay>(*module); break;
    case sg::DisplayKind::envelope: display = std::make_unique<EnvelopeDisplay>(*module); break;
    case sg::DisplayKind::scope:
        if (auto* scope = dynamic_cast<sg::Scope*>(module))
            display = std::make_unique<ScopeDisplay>(*scope);
        break;
    case sg::DisplayKind::none: break;
    }
    if (display != nullptr)
        addAndMakeVisible(*display);
}

JackComponent* ModuleComponent::inputJack(int port) const
{
    return port >= 0 && port < static_cast<int>(inputs.size()) ? inputs[static_cast<size_t>(port)].jack.get()
                                                               : nullptr;
}

JackComponent* ModuleComponent::outputJack(int port) const
{
    return port >= 0 && port < static_cast<int>(outputs.size()) ? outputs[static_cast<size_t>(port)].jack.get()
                                                                : nullptr;
}

float ModuleComponent::lightLevel(int index) const
{
    return index >= 0 && index < module->numLights ? module->light(index) : 0.0f;
}

void ModuleComponent::layout()
{
    const sg::ModuleSpec& spec = getSpec();
    const int width = getWidth();
    const int height = getHeight();

    closeBox = {width - 22, 6, 16, 16};

    int y = 32;
    if (display != nullptr)
    {
        display->setBounds(8, 32, width - 16, spec.displayHeight);
        y = 32 + spec.displayHeight + 6;
    }

    const int columns = spec.columns >= 1 ? spec.columns : std::max(1, (width - 8) / 64);
    const int cw = (width - 8) / columns;
    const int count = static_cast<int>(params.size());
    for (int first = 0; first < count; first += columns)
    {
        const int inRow = std::min(columns, count - first);
        int rowHeight = 0;
        for (int j = 0; j < inRow; ++j)
            rowHeight = std::max(rowHeight, rowHeightFor(spec.paramSpecs[static_cast<size_t>(first + j)].style));
        const int pad = ((columns - inRow) * cw) / 2;

        for (int j = 0; j < inRow; ++j)
        {
            ParamView& view = params[static_cast<size_t>(first + j)];
            const sg::ParamSpec& p = spec.paramSpecs[static_cast<size_t>(view.index)];
            const int x = 4 + pad + j * cw;
            const int cx = cw / 2 + 4 + pad + j * cw;
            view.label = {x, y, cw, 14};
            view.cell = {x, y, cw, rowHeight};

            if (view.choice != nullptr)
            {
                const int w = std::min(cw, 82) - 6;
                view.choice->setBounds(cx - w / 2, y + 15, w, 20);
            }
            else if (view.slider != nullptr)
            {
                const bool small = p.style == sg::ControlStyle::smallKnob;
                const int s = small ? std::min(34, cw - 8) : std::min(46, cw - 12);
                const int w = std::min(cw, 80);
                view.slider->setBounds(cx - w / 2, y + 14, w, s + (small ? 13 : 14));
            }

            view.light = p.light >= 0 ? juce::Rectangle<float>(static_cast<float>(cx) + 16.5f,
                                                                static_cast<float>(y) + 15.5f, 7.0f, 7.0f)
                                      : juce::Rectangle<float>();
        }
        y += rowHeight + 2;
    }

    const int perRow = std::max(1, (width - 8) / minPortPitch);
    const int numOut = static_cast<int>(outputs.size());
    const int numIn = std::clamp(module->visibleInputs(), 0, static_cast<int>(inputs.size()));
    int bottom = height - 6;

    outputArea = {};
    if (numOut > 0)
    {
        const int rows = (numOut + perRow - 1) / perRow;
        outputArea = {4, bottom - portRowHeight * rows - 4, width - 8, portRowHeight * rows + 4};
        bottom -= portRowHeight * rows + 8;
    }
    inputArea = {};
    if (numIn > 0)
    {
        const int rows = (numIn + perRow - 1) / perRow;
        inputArea = {4, bottom - portRowHeight * rows - 4, width - 8, portRowHeight * rows + 4};
    }

    placeJacks(outputs, outputArea, numOut);
    placeJacks(inputs, inputArea, numIn);
}

void ModuleComponent::placeJacks(std::vector<PortView>& ports, juce::Rectangle<int> area, int count)
{
    for (size_t p = 0; p < ports.size(); ++p)
    {
        PortView& view = ports[p];
        const int index = static_cast<int>(p);
        if (index >= count)
        {
            view.jack->setVisible(false);
            view.label = {};
            view.light = {};
            continue;
        }
        const int perRow = std::max(1, area.getWidth() / minPortPitch);
        const int pitch = std::min(area.getWidth() / std::min(perRow, count), maxPortPitch);
        const int row = index / perRow;
        const int inRow = std::min(count - row * perRow, perRow);
        const int rowPad = (area.getWidth() - inRow * pitch) / 2;
        const int x0 = area.getX() + (index % perRow) * pitch + rowPad;
        const int ry = portRowHeight * row;

        view.label = {x0 + 1, area.getY() + 3 + ry, std::max(pitch - 2, 0), 14};
        view.jack->setBounds(x0 + pitch / 2 - jackSize / 2, area.getY() + 18 + ry, jackSize, jackSize);
        view.jack->setVisible(true);
        view.light = {static_cast<float>(x0 + pitch / 2 + 12), static_cast<float>(area.getY() + 22 + ry), 6.0f, 6.0f};
    }
}

void ModuleComponent::paintLight(juce::Graphics& g, juce::Rectangle<float> r, float level, juce::Colour colour) const
{
    g.setColour(juce::Colour(deepNavy));
    g.fillEllipse(r);
    if (level > 0.01f)
    {
        const float l = std::min(level, 1.0f);
        g.setColour(colour.withAlpha(0.35f * l));
        g.fillEllipse(r.expanded(2.5f));
        g.setColour(colour.withAlpha(0.25f + 0.75f * l));
        g.fillEllipse(r);
    }
    g.setColour(juce::Colour(steelBlue));
    g.drawEllipse(r, 0.8f);
}

void ModuleComponent::paintPorts(juce::Graphics& g, const std::vector<PortView>& ports, bool isOutput) const
{
    const auto& specs = isOutput ? getSpec().outputs : getSpec().inputs;
    const juce::Font font = velmo::font(9.5f, 1);
    for (size_t i = 0; i < ports.size() && i < specs.size(); ++i)
    {
        const PortView& view = ports[i];
        if (!view.jack->isVisible())
            continue;
        g.setColour(juce::Colour(isOutput ? 0xffffcf3fu : paleText));
        drawLabel(g, text(specs[i].name), view.label, font);
        if (specs[i].light >= 0)
            paintLight(g, view.light, lightLevel(specs[i].light), velmo::sunOrange);
    }
}

void ModuleComponent::paint(juce::Graphics& g)
{
    const sg::ModuleSpec& spec = getSpec();
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const juce::Colour accent = velmo::categoryColour(static_cast<int>(spec.category));

    const juce::Rectangle<float> body(1.0f, 1.0f, w - 2.0f, h - 2.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1f4376u), 0.0f, 1.0f, juce::Colour(0xff0a2147u), 0.0f,
                                           h - 1.0f, false));
    g.fillRoundedRectangle(body, 6.0f);
    if (dragging)
    {
        g.setColour(velmo::softBlue);
        g.drawRoundedRectangle(body, 6.0f, 2.0f);
    }
    else
    {
        g.setColour(juce::Colour(steelBlue));
        g.drawRoundedRectangle(body, 6.0f, 1.0f);
    }

    juce::Path strip;
    strip.addRoundedRectangle(1.0f, 1.0f, w - 2.0f, 4.0f, 3.0f, 3.0f, true, true, false, false);
    g.setColour(accent);
    g.fillPath(strip);

    g.setColour(juce::Colours::white);
    g.setFont(velmo::font(13.5f, 1));
    g.drawFittedText(text(spec.name), juce::Rectangle<int>(22, 7, getWidth() - 44, 18), juce::Justification::centred,
                     1, 0.75f);

    g.setColour(juce::Colour(steelBlue));
    g.fillEllipse(8.0f, 11.0f, 9.0f, 9.0f);
    g.setColour(juce::Colour(deepNavy));
    g.drawLine(10.0f, 15.5f, 15.0f, 15.5f, 1.2f);

    const auto cross = closeBox.toFloat().reduced(4.0f);
    g.setColour(juce::Colour(closeHover ? closeHot : closeIdle));
    g.drawLine(cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.6f);
    g.drawLine(cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), 1.6f);

    const juce::Font nameFont = velmo::font(10.5f, 1);
    for (const ParamView& view : params)
    {
        const sg::ParamSpec& p = spec.paramSpecs[static_cast<size_t>(view.index)];
        if (view.label.isEmpty())
            continue;
        g.setColour(p.macro >= 0 ? velmo::sunYellow : velmo::sky);
        drawLabel(g, text(p.name), view.label, nameFont);
        if (p.light >= 0 && !view.light.isEmpty())
            paintLight(g, view.light, lightLevel(p.light), velmo::sunOrange);
    }

    if (!inputArea.isEmpty())
    {
        g.setColour(juce::Colour(0x16ffffffu));
        g.fillRoundedRectangle(inputArea.toFloat(), 5.0f);
    }
    if (!outputArea.isEmpty())
    {
        g.setColour(juce::Colour(deepNavy));
        g.fillRoundedRectangle(outputArea.toFloat(), 5.0f);
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x73)));
        g.drawRoundedRectangle(outputArea.toFloat().reduced(0.5f), 5.0f, 1.0f);
    }

    paintPorts(g, inputs, false);
    paintPorts(g, outputs, true);
}

void ModuleComponent::repaintLightIfMoved(float level, float& lastLevel, juce::Rectangle<float> area, float threshold,
                                          float grow)
{
    if (std::abs(level - lastLevel) <= threshold)
        return;
    lastLevel = level;
    if (!area.isEmpty())
        repaint(area.expanded(grow).getSmallestIntegerContainer().getIntersection(getLocalBounds()));
}

void ModuleComponent::refresh()
{
    const sg::ModuleSpec& spec = getSpec();
    for (ParamView& view : params)
    {
        const int light = spec.paramSpecs[static_cast<size_t>(view.index)].light;
        if (light >= 0)
            repaintLightIfMoved(lightLevel(light), view.lastLight, view.light, 0.03f, 4.0f);
    }
    auto pollPorts = [this](std::vector<PortView>& ports, const std::vector<sg::PortSpec>& specs) {
        for (size_t i = 0; i < ports.size() && i < specs.size(); ++i)
            if (specs[i].light >= 0)
                repaintLightIfMoved(lightLevel(specs[i].light), ports[i].lastLight, ports[i].light, 0.03f, 4.0f);
    };
    pollPorts(outputs, spec.outputs);
    pollPorts(inputs, spec.inputs);

    if (auto* live = dynamic_cast<LiveDisplay*>(display.get()); live != nullptr && live->update())
        live->repaint();

    for (ParamView& view : params)
    {
        if (view.attachment != nullptr)
            continue;
        const float value = module->param(view.index);
        if (view.slider != nullptr)
        {
            if (!view.slider->isMouseButtonDown()
                && std::abs(static_cast<float>(view.slider->getValue()) - value) > 0.000001f)
                view.slider->setValue(value, juce::dontSendNotification);
        }
        else if (view.choice != nullptr)
        {
            // Not only when the text differs: both of a mute button's choices read "M", and only its light
            // tells them apart. sync() repaints nothing that has not changed.
            view.choice->sync();
        }
    }
}

void ModuleComponent::setCloseHover(bool hover)
{
    if (hover == closeHover)
        return;
    closeHover = hover;
    repaint(closeBox);
}

void ModuleComponent::mouseEnter(const juce::MouseEvent& e)
{
    setCloseHover(closeBox.contains(e.getPosition()));
}

void ModuleComponent::mouseMove(const juce::MouseEvent& e)
{
    setCloseHover(closeBox.contains(e.getPosition()));
}

void ModuleComponent::mouseExit(const juce::MouseEvent&)
{
    setCloseHover(false);
}

void ModuleComponent::mouseDown(const juce::MouseEvent& e)
{
    dragging = false;
    // Remembered now: JUCE maps the press position into the panel's current place, so once the panel
    // follows the mouse the old press point can drift into the cross and stall the drag.
    pressedOnClose = !isPopupClick(e) && closeBox.contains(e.getPosition());
    if (isPopupClick(e))
        host->moduleMenuRequested(*this);
    else if (!pressedOnClose)
        host->moduleDragStarted(*this, e);
}

void ModuleComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (isPopupClick(e) || pressedOnClose)
        return;
    if (!dragging)
    {
        if (e.getDistanceFromDragStart() < 3)
            return;
        dragging = true;
        repaint();
    }
    host->moduleDragged(*this, e);
}

void ModuleComponent::mouseUp(const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        repaint();
        host->moduleDragEnded(*this);
        return;
    }
    const bool onClose = pressedOnClose;
    pressedOnClose = false;
    if (!isPopupClick(e) && onClose && closeBox.contains(e.getPosition()))
        host->moduleRemoveRequested(*this);
}

} // namespace rack
