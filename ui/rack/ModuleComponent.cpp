/*
 * Builds the panel of one rack module from its kind's declaration and keeps it in step with the
 * running module. The constructor creates one slider or choice button per parameter, one jack per
 * port and an optional display. fitToModule then sizes the panel and runs layout, whose boxes
 * applyLayout stores for painting and for the close-cross hit test. refresh repaints only lights
 * that moved and pulls values changed elsewhere into the controls, while edits go back through
 * writeParam or, for macro-bound knobs, through the host's parameter attachment. Mouse gestures
 * become menu, drag and remove requests to the PatchHost.
 */
#include "ui/rack/ModuleComponent.h"

#include "modules/scope.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/Displays.h"
#include "ui/rack/FormatValue.h"
#include "ui/rack/LabelFit.h"
#include "ui/rack/PanelLayout.h"
#include "ui/rack/PatchHost.h"
#include "ui/rack/RackGeometry.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

using velmo::text;

// Name, then ": " and the help when there is one.
juce::String tooltipFor(const std::string& name, const std::string& help)
{
    return help.empty() ? text(name) : text(name) + ": " + text(help);
}

// The control's travel: skewed so that the skew centre sits at mid travel, and snapped as the module's
// values are (JUCE's own interval snapping rounds halves upwards, which would put -2.5 on -2).
juce::NormalisableRange<double> controlRange(const sg::ParamSpec& p)
{
    // The skew is chosen so that the skew centre maps to proportion 0.5, that is,
    // ((centre-min)/(max-min)) raised to the skew is 0.5. Example: min 0, max 100 and centre 10
    // give skew = log 0.5 / log 0.1 ≈ 0.301, and 0.1^0.301 ≈ 0.5. A centre on or outside either
    // end leaves the travel linear.
    double skew = 1.0;
    if (p.min < p.skewCentre && p.skewCentre < p.max)
        skew = std::log(0.5) /
               std::log((static_cast<double>(p.skewCentre) - p.min) / (static_cast<double>(p.max) - p.min));

    auto from0To1 = [skew](double start, double end, double proportion) {
        // The inverse of to0To1; proportion 0 is kept out of the log and maps straight to start.
        if (skew != 1.0 && proportion > 0.0)
            proportion = std::exp(std::log(proportion) / skew);
        return start + (end - start) * proportion;
    };
    auto to0To1 = [skew](double start, double end, double value) {
        // An empty or reversed range maps every value to 0 instead of dividing by zero.
        const double proportion = end > start ? std::clamp((value - start) / (end - start), 0.0, 1.0) : 0.0;
        return skew != 1.0 ? std::pow(proportion, skew) : proportion;
    };
    auto snap = [stepped = p.stepped](double start, double end, double value) {
        // Clamps before rounding, so an out-of-range value snaps to an end; an empty or reversed
        // range collapses to start.
        const double v = end > start ? std::clamp(value, start, end) : start;
        return stepped ? std::round(v) : v;
    };
    juce::NormalisableRange<double> range(p.min, p.max, from0To1, to0To1, snap);
    // The range's own fields carry the same step and skew that the lambdas apply.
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
    // Nothing is laid out here: the first fitToModule call does that, because its cached width and
    // input count start at -1.
    buildControls();
    buildJacks();
    buildDisplay();
    setSize(module->widthHp() * geometry::hpPixels, geometry::panelHeight);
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
    // index must be a valid position in paramSpecs, since it is used unchecked.
    module->setParam(index, sg::legalValue(getSpec().paramSpecs[static_cast<size_t>(index)], value));
}

void ModuleComponent::buildControls()
{
    const auto& specs = getSpec().paramSpecs;
    params.reserve(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const sg::ParamSpec& p = specs[i];
        ParamView view;
        view.index = static_cast<int>(i);
        // Every parameter gets exactly one of a slider or a choice button, which applyLayout
        // relies on when it takes whichever is set.
        if (p.style == sg::ControlStyle::choiceButton)
        {
            view.choice = makeChoice(p, view.index);
            addAndMakeVisible(*view.choice);
        }
        else
        {
            view.slider = makeSlider(p, view.index, view);
            addAndMakeVisible(*view.slider);
        }
        params.push_back(std::move(view));
    }
}

std::unique_ptr<ChoiceButton> ModuleComponent::makeChoice(const sg::ParamSpec& p, int index)
{
    auto choice = std::make_unique<ChoiceButton>(
        p, [this, index] { return module->param(index); }, [this, index](float v) { writeParam(index, v); });
    choice->getProperties().set(VelmoLookAndFeel::fontSizeHint, 10.5);
    // Shows the module's current value from the start.
    choice->sync();
    choice->setTooltip(tooltipFor(p.name, p.help));
    return choice;
}

// A knob or fader; one bound to a host macro gets its attachment in `view`.
std::unique_ptr<juce::Slider> ModuleComponent::makeSlider(const sg::ParamSpec& p, int index, ParamView& view)
{
    // Made in its style and without a value box, which the knob gets once with all its settings: a slider
    // builds its value box anew for every change of style, and a full rack makes thousands.
    const bool fader = p.style == sg::ControlStyle::verticalFader;
    auto slider = std::make_unique<juce::Slider>(
        fader ? juce::Slider::LinearVertical : juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // The wheel scrolls the rack: a pointer passing over a control on the way must not turn it.
    slider->setScrollWheelEnabled(false);
    if (fader)
    {
        slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        // The fader shows its value in a popup inside this panel while dragged and on hover,
        // hidden again 2000 ms after a hover.
        slider->setPopupDisplayEnabled(true, true, this, 2000);
    }
    else
    {
        const int boxHeight = valueBoxHeight(p.style);
        slider->setTextBoxStyle(juce::Slider::TextBoxBelow, true, maxKnobWidth, boxHeight);
        slider->getProperties().set(VelmoLookAndFeel::textHeightHint, boxHeight);
        slider->getProperties().set(VelmoLookAndFeel::textSizeHint,
                                    p.style == sg::ControlStyle::smallKnob ? 10.0 : 10.5);
        // A 270-degree sweep from 1.25π to 2.75π, with JUCE measuring clockwise from the top, so
        // the gap sits at the bottom. The final true stops the knob at its ends instead of
        // wrapping round.
        slider->setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                                    true);
        // A full sweep takes a 220-pixel drag.
        slider->setMouseDragSensitivity(220);
    }

    slider->setNormalisableRange(controlRange(p));
    // Captures the spec entry by reference, so the module's spec must outlive the slider.
    slider->textFromValueFunction = [&p](double value) { return formatValue(p, static_cast<float>(value)); };
    slider->setTooltip(tooltipFor(p.name, p.help));

    // A macro-bound control takes its value from the host's parameter and reports changes to it.
    // It gets no onValueChange, so its moves never call writeParam directly.
    if (p.macro >= 0)
    {
        view.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            host->parameters(), SurrgartenProcessor::macroParameterId(p.macro), *slider);
    }
    else
    {
        // Set without notification so that building the panel does not write the value back to the
        // module.
        slider->setValue(module->param(index), juce::dontSendNotification);
        slider->setDoubleClickReturnValue(true, p.defaultValue);
        // The raw slider pointer is valid for as long as the callback exists, because the slider
        // owns the callback.
        slider->onValueChange = [this, index, s = slider.get()] {
            writeParam(index, static_cast<float>(s->getValue()));
        };
    }
    // The value box was made before the text function was known.
    slider->updateText();
    return slider;
}

void ModuleComponent::buildJacks()
{
    const sg::ModuleSpec& spec = getSpec();
    auto build = [this](const std::vector<sg::PortSpec>& ports, bool isOutput, std::vector<PortView>& views) {
        views.reserve(ports.size());
        for (size_t i = 0; i < ports.size(); ++i)
        {
            PortView view;
            // Port index i follows the spec's order. inputJack, outputJack, paintPorts and
            // pollLights rely on that order to pair views with specs.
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
    case sg::DisplayKind::wave:
        display = std::make_unique<WaveDisplay>(*module);
        break;
    case sg::DisplayKind::envelope:
        display = std::make_unique<EnvelopeDisplay>(*module);
        break;
    case sg::DisplayKind::scope:
        // A scope display is made only when the module really is an sg::Scope; otherwise the panel
        // has no display.
        if (auto* scope = dynamic_cast<sg::Scope*>(module))
            display = std::make_unique<ScopeDisplay>(*scope);
        break;
    case sg::DisplayKind::none:
        break;
    }
    if (display != nullptr)
        addAndMakeVisible(*display);
}

JackComponent* ModuleComponent::inputJack(int port) const
{
    // Any index out of range, negative ones included, yields null instead of reaching the vector.
    return port >= 0 && port < static_cast<int>(inputs.size()) ? inputs[static_cast<size_t>(port)].jack.get() : nullptr;
}

JackComponent* ModuleComponent::outputJack(int port) const
{
    return port >= 0 && port < static_cast<int>(outputs.size()) ? outputs[static_cast<size_t>(port)].jack.get()
                                                                : nullptr;
}

float ModuleComponent::lightLevel(int index) const
{
    // Any index outside 0..numLights-1 reads as 0.
    return index >= 0 && index < module->numLights ? module->light(index) : 0.0f;
}

bool ModuleComponent::fitToModule()
{
    const int width = module->widthHp() * geometry::hpPixels;
    const int visibleInputs = module->visibleInputs();
    // Both caches start at -1, so the first call always lays out; later calls return false at once
    // when neither value changed.
    if (width == cachedWidth && visibleInputs == cachedVisibleInputs)
        return false;
    cachedWidth = width;
    cachedVisibleInputs = visibleInputs;
    // Bounds are set before layout because layout reads getWidth(). The position is kept, and the
    // height is always panelHeight.
    setBounds(getX(), getY(), width, geometry::panelHeight);
    layout();
    repaint();
    return true;
}

void ModuleComponent::layout()
{
    applyLayout(panelLayout(getSpec(), getWidth(), module->visibleInputs()));
}

void ModuleComponent::applyLayout(const PanelLayout& layout)
{
    // Kept for the mouse handlers' hit test on the close cross and for the repaint in
    // setCloseHover.
    closeBox = layout.closeBox;
    // With no display box, the display keeps its previous bounds.
    if (display != nullptr && !layout.display.isEmpty())
        display->setBounds(layout.display);

    // Pairs stop at the shorter of the two lists, leaving any extra controls where they were.
    for (size_t i = 0; i < params.size() && i < layout.controls.size(); ++i)
    {
        ParamView& view = params[i];
        const ControlPlace& place = layout.controls[i];
        view.label = place.label;
        view.cell = place.cell;
        view.light = place.light;
        juce::Component* control = view.slider != nullptr ? static_cast<juce::Component*>(view.slider.get())
                                                          : static_cast<juce::Component*>(view.choice.get());
        // A hidden control keeps its old bounds; only shown ones are moved.
        control->setVisible(place.shown);
        if (place.shown)
            control->setBounds(place.bounds);
    }

    inputArea = layout.inputArea;
    outputArea = layout.outputArea;
    auto placePorts = [](std::vector<PortView>& ports, const std::vector<JackPlace>& places) {
        for (size_t i = 0; i < ports.size() && i < places.size(); ++i)
        {
            PortView& view = ports[i];
            const JackPlace& place = places[i];
            view.label = place.label;
            view.light = place.light;
            view.jack->setVisible(place.shown);
            if (place.shown)
                view.jack->setBounds(place.bounds);
        }
    };
    placePorts(outputs, layout.outputs);
    placePorts(inputs, layout.inputs);
}

void ModuleComponent::paintLight(juce::Graphics& g, juce::Rectangle<float> r, float level, juce::Colour colour) const
{
    g.setColour(velmo::deepNavy);
    g.fillEllipse(r);
    // Below 0.01 only the dark disc and its outline show. Example: level 0.5 gives a halo 2.5 px
    // wider at alpha 0.175 and a core at alpha 0.625.
    if (level > 0.01f)
    {
        const float l = std::min(level, 1.0f);
        g.setColour(colour.withAlpha(0.35f * l));
        g.fillEllipse(r.expanded(2.5f));
        g.setColour(colour.withAlpha(0.25f + 0.75f * l));
        g.fillEllipse(r);
    }
    g.setColour(velmo::steelBlue);
    g.drawEllipse(r, 0.8f);
}

void ModuleComponent::paintPorts(juce::Graphics& g, const std::vector<PortView>& ports, bool isOutput) const
{
    const auto& specs = isOutput ? getSpec().outputs : getSpec().inputs;
    const juce::Font font = velmo::font(9.5f, 1);
    for (size_t i = 0; i < ports.size() && i < specs.size(); ++i)
    {
        const PortView& view = ports[i];
        // Jacks that applyLayout hid get no name and no light either.
        if (!view.jack->isVisible())
            continue;
        g.setColour(isOutput ? velmo::sunYellow : velmo::paleText);
        drawLabel(g, text(specs[i].name), view.label, font);
        if (specs[i].light >= 0)
            paintLight(g, view.light, lightLevel(specs[i].light), velmo::sunOrange);
    }
}

void ModuleComponent::paint(juce::Graphics& g)
{
    const juce::Colour accent = velmo::categoryColour(static_cast<int>(getSpec().category));
    // Each step paints over the previous ones, so the port boxes lie on the body and the port
    // names lie on the boxes.
    paintFrame(g, accent);
    paintCloseCross(g);
    paintParamNames(g);
    paintPortBoxes(g, accent);
    paintPorts(g, inputs, false);
    paintPorts(g, outputs, true);
}

// Body and outline, the category's strip, the title and the screw.
void ModuleComponent::paintFrame(juce::Graphics& g, juce::Colour accent) const
{
    const PanelFrame frame = panelFrame(getWidth());
    const juce::Rectangle<float> body = frame.body;
    g.setGradientFill(
        juce::ColourGradient(velmo::panelBlue, 0.0f, body.getY(), velmo::menuNavy, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle(body, 6.0f);
    // The brighter, thicker outline marks a module being dragged; mouseDrag and mouseUp repaint
    // when this flag flips.
    if (dragging)
    {
        g.setColour(velmo::softBlue);
        g.drawRoundedRectangle(body, 6.0f, 2.0f);
    }
    else
    {
        g.setColour(velmo::steelBlue);
        g.drawRoundedRectangle(body, 6.0f, 1.0f);
    }

    juce::Path strip;
    const juce::Rectangle<float> top = frame.titleStrip;
    // Only the top two corners are rounded, so the strip's lower edge runs straight across the
    // body.
    strip.addRoundedRectangle(top.getX(), top.getY(), top.getWidth(), top.getHeight(), 3.0f, 3.0f, true, true, false,
                              false);
    g.setColour(accent);
    g.fillPath(strip);

    g.setColour(juce::Colours::white);
    // drawTitle never cuts the name; it squeezes and shrinks it to fit the title box.
    drawTitle(g, text(getSpec().name), frame.title, velmo::font(13.5f, 1));

    g.setColour(velmo::steelBlue);
    g.fillEllipse(frame.screw);
    g.setColour(velmo::deepNavy);
    g.drawLine(frame.screwSlot, 1.2f);
}

void ModuleComponent::paintCloseCross(juce::Graphics& g) const
{
    const auto cross = panelFrame(getWidth()).closeCross;
    g.setColour(closeHover ? velmo::signalRed : velmo::mist.withAlpha(static_cast<juce::uint8>(0xb2)));
    g.drawLine(cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), closeCrossStroke);
    g.drawLine(cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), closeCrossStroke);
}

// Each control's name, yellow for one bound to a host macro, and its light.
void ModuleComponent::paintParamNames(juce::Graphics& g) const
{
    const auto& specs = getSpec().paramSpecs;
    const juce::Font nameFont = velmo::font(10.5f, 1);
    for (const ParamView& view : params)
    {
        const sg::ParamSpec& p = specs[static_cast<size_t>(view.index)];
        // An empty label box means the layout shows no name for this control, so neither its name
        // nor its light is drawn.
        if (view.label.isEmpty())
            continue;
        g.setColour(p.macro >= 0 ? velmo::sunYellow : velmo::sky);
        drawLabel(g, text(p.name), view.label, nameFont);
        if (p.light >= 0 && !view.light.isEmpty())
            paintLight(g, view.light, lightLevel(p.light), velmo::sunOrange);
    }
}

// A faint box behind the inputs, a dark one framed in the category's colour behind the outputs.
void ModuleComponent::paintPortBoxes(juce::Graphics& g, juce::Colour accent) const
{
    if (!inputArea.isEmpty())
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x16)));
        g.fillRoundedRectangle(inputArea.toFloat(), 5.0f);
    }
    if (!outputArea.isEmpty())
    {
        g.setColour(velmo::deepNavy);
        g.fillRoundedRectangle(outputArea.toFloat(), 5.0f);
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x73)));
        // Inset by half a pixel so the 1-pixel outline falls inside the filled box instead of
        // straddling its edge.
        g.drawRoundedRectangle(outputArea.toFloat().reduced(0.5f), 5.0f, 1.0f);
    }
}

void ModuleComponent::repaintLightIfMoved(float level, float& lastLevel, juce::Rectangle<float> area, float threshold,
                                          float grow)
{
    // lastLevel only advances on a repaint, so small steps add up. Example: with threshold 0.03
    // and a last level of 0.50, a level of 0.52 is skipped and 0.54 repaints. The -1 start value
    // makes the first poll of any level from 0 upward count as a move.
    if (std::abs(level - lastLevel) <= threshold)
        return;
    lastLevel = level;
    // An empty area still records the level but repaints nothing. The grown box is rounded
    // outwards and clipped to the panel.
    if (!area.isEmpty())
        repaint(area.expanded(grow).getSmallestIntegerContainer().getIntersection(getLocalBounds()));
}

void ModuleComponent::refresh()
{
    pollLights();
    // Only a LiveDisplay is polled, and it is repainted only when update() reports a change.
    if (auto* live = dynamic_cast<LiveDisplay*>(display.get()); live != nullptr && live->update())
        live->repaint();
    pollValues();
}

// The lights of the controls, then of the outputs and the inputs.
void ModuleComponent::pollLights()
{
    const sg::ModuleSpec& spec = getSpec();
    for (ParamView& view : params)
    {
        const int light = spec.paramSpecs[static_cast<size_t>(view.index)].light;
        // The 4-pixel growth covers the 2.5-pixel halo that paintLight draws around a light.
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
}

// Values changed elsewhere reach the controls; a control under the mouse is left alone.
void ModuleComponent::pollValues()
{
    for (ParamView& view : params)
    {
        // An attachment keeps its slider in step with the host parameter, so that slider is not
        // polled here.
        if (view.attachment != nullptr)
            continue;
        const float value = module->param(view.index);
        if (view.slider != nullptr)
        {
            // Skipped while the mouse is down so that a drag is not pulled back. The value is set
            // without notification so that onValueChange does not write it back.
            if (!view.slider->isMouseButtonDown() &&
                std::abs(static_cast<float>(view.slider->getValue()) - value) > 0.000001f)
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
    // Only a change repaints, and then only the close box.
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
    // The host is told of a drag at the press, before the 3-pixel threshold in mouseDrag decides
    // whether the panel shows it as one.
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
        // A press that moves less than 3 pixels is still a click. The first move beyond that turns
        // on the drag outline with a repaint.
        if (e.getDistanceFromDragStart() < 3)
            return;
        dragging = true;
        repaint();
    }
    host->moduleDragged(*this, e);
}

void ModuleComponent::mouseUp(const juce::MouseEvent& e)
{
    // A finished drag never counts as a close click.
    if (dragging)
    {
        dragging = false;
        repaint();
        host->moduleDragEnded(*this);
        return;
    }
    const bool onClose = pressedOnClose;
    pressedOnClose = false;
    // Removal needs both the press and the release on the cross: pressing it, sliding off and
    // releasing elsewhere removes nothing.
    if (!isPopupClick(e) && onClose && closeBox.contains(e.getPosition()))
        host->moduleRemoveRequested(*this);
}

} // namespace rack
