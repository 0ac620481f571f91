#include "ui/rack/MixerComponent.h"

#include "modules/mixer.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/LabelFit.h"

#include <algorithm>
#include <cmath>

namespace rack
{

namespace
{

constexpr int paramsPerStrip = 3;
constexpr int levelOffset = 0;
constexpr int panOffset = 1;
constexpr int muteOffset = 2;

} // namespace

MixerComponent::MixerComponent(sg::Mixer& mixer, PatchHost& patchHost) : ModuleComponent(mixer, patchHost) {}

MixerComponent::~MixerComponent() = default;

int MixerComponent::visibleStrips() const
{
    return std::clamp(module->visibleInputs(), 0, sg::Mixer::numStrips);
}

void MixerComponent::layout()
{
    const int width = getWidth();
    const int visible = visibleStrips();
    closeBox = {width - 22, 6, 16, 16};

    auto view = [this](int index) -> ParamView* {
        return index < static_cast<int>(params.size()) ? &params[static_cast<size_t>(index)] : nullptr;
    };

    for (int s = 0; s < sg::Mixer::numStrips; ++s)
    {
        const int x0 = stripX(s);
        const bool shown = s < visible;
        for (int offset = 0; offset < paramsPerStrip; ++offset)
            if (ParamView* p = view(paramsPerStrip * s + offset))
            {
                p->label = {};
                p->light = {};
                p->cell = {};
                juce::Component* control = p->slider != nullptr ? static_cast<juce::Component*>(p->slider.get())
                                                                : static_cast<juce::Component*>(p->choice.get());
                if (control != nullptr)
                    control->setVisible(shown);
            }
        if (shown)
        {
            if (ParamView* mute = view(paramsPerStrip * s + muteOffset); mute != nullptr && mute->choice != nullptr)
                mute->choice->setBounds(x0 + 9, 50, 27, 17);
            if (ParamView* level = view(paramsPerStrip * s + levelOffset); level != nullptr && level->slider != nullptr)
                level->slider->setBounds(x0 + 4, 70, 30, 168);
            if (ParamView* pan = view(paramsPerStrip * s + panOffset); pan != nullptr && pan->slider != nullptr)
                pan->slider->setBounds(x0 + 1, 244, 43, 47);
        }
        meters[static_cast<size_t>(s)] = {static_cast<float>(x0 + 35), 76.0f, 4.0f, 156.0f};

        if (s < static_cast<int>(inputs.size()))
        {
            PortView& port = inputs[static_cast<size_t>(s)];
            port.jack->setVisible(shown);
            port.light = {};
            port.label = shown ? juce::Rectangle<int>(x0, 306, stripWidth, 14) : juce::Rectangle<int>();
            if (shown)
                port.jack->setBounds(x0 + 10, 322, 24, 24);
        }
    }

    if (ParamView* master = view(sg::Mixer::masterParam))
    {
        master->label = {};
        master->light = {};
        if (master->slider != nullptr)
            master->slider->setBounds(width - 68, 70, 30, 168);
    }
    const auto w = static_cast<float>(width);
    meters[sg::Mixer::leftMeterLight] = {w - 34.0f, 76.0f, 4.0f, 156.0f};
    meters[sg::Mixer::rightMeterLight] = {w - 27.0f, 76.0f, 4.0f, 156.0f};

    inputArea = {4, 300, stripWidth * visible, 70};
    outputArea = {width - 82, 300, 76, 70};
    const int outputX[2] = {width - 73, width - 39};
    const int labelX[2] = {width - 80, width - 46};
    for (size_t i = 0; i < outputs.size() && i < 2; ++i)
    {
        outputs[i].jack->setBounds(outputX[i], 322, 24, 24);
        outputs[i].jack->setVisible(true);
        outputs[i].label = {labelX[i], 306, 38, 14};
        outputs[i].light = {};
    }
}

void MixerComponent::paintMeter(juce::Graphics& g, juce::Rectangle<float> m, float level) const
{
    g.setColour(juce::Colour(0xff061430u));
    g.fillRoundedRectangle(m.expanded(1.0f), 2.0f);

    const float l = std::clamp(level, 0.0f, 1.0f);
    if (l <= 0.001f)
        return;
    const float db = std::max(20.0f * std::log10(std::max(l, 0.000001f)), -48.0f);
    const float fill = m.getHeight() * (db + 48.0f) / 48.0f;
    g.setGradientFill(juce::ColourGradient(velmo::mint, 0.0f, m.getBottom(), velmo::sunOrange, 0.0f, m.getY(), false));
    g.fillRect(m.getX(), m.getBottom() - fill, m.getWidth(), fill);
}

void MixerComponent::paint(juce::Graphics& g)
{
    ModuleComponent::paint(g);

    const int width = getWidth();
    const int visible = visibleStrips();

    const juce::Font font = velmo::font(11.0f, 1);
    for (int s = 0; s < visible; ++s)
    {
        const bool patched = s < static_cast<int>(module->inputs.size()) && module->inputs[static_cast<size_t>(s)] != nullptr;
        g.setColour(patched ? velmo::sunYellow : juce::Colour(0x80a9bbd6u));
        drawLabel(g, juce::String(s + 1), juce::Rectangle<int>(stripX(s), 32, stripWidth, 14), font);
        if (s > 0)
        {
            g.setColour(juce::Colour(0xff1d3b66u));
            g.fillRect(stripX(s), 34, 1, 258);
        }
    }

    g.setColour(velmo::sky);
    drawLabel(g, "SUMME", juce::Rectangle<int>(width - 80, 32, 72, 14), font);
    g.setColour(juce::Colour(0xff2f5f9eu));
    g.fillRect(width - 86, 34, 1, 258);

    for (int m = 0; m < numMeters; ++m)
    {
        if (m >= visible && m < sg::Mixer::numStrips)
            continue;
        paintMeter(g, meters[static_cast<size_t>(m)], lightLevel(m));
    }
}

void MixerComponent::refresh()
{
    ModuleComponent::refresh();
    for (int m = 0; m < numMeters; ++m)
    {
        const float level = lightLevel(m);
        auto& last = lastMeters[static_cast<size_t>(m)];
        if (std::abs(level - last) <= 0.01f)
            continue;
        last = level;
        repaint(meters[static_cast<size_t>(m)].expanded(2.0f).getSmallestIntegerContainer().getIntersection(
            getLocalBounds()));
    }
}

} // namespace rack
