/*
 * Shows a choice parameter's value as button text and changes it on click. With fewer than three
 * choices a click steps to the next index and wraps; with more, a menu is built and handed to a
 * replaceable shower whose answer writes the chosen index. Values are read and written only
 * through the two functions given at construction, and sync() brings text, toggle state and colour
 * back in line after each write.
 */
#include "ui/rack/ChoiceButton.h"

#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/FormatValue.h"

#include <algorithm>

namespace rack
{

namespace
{

// The choice index a value stands for: the nearest whole number, halves to even, as the value texts count.
int choiceIndex(float value)
{
    return juce::roundToInt(static_cast<double>(value));
}

} // namespace

ChoiceButton::ChoiceButton(const sg::ParamSpec& paramSpec, std::function<float()> read,
                           std::function<void(float)> write)
    : spec(&paramSpec), getValue(std::move(read)), setValue(std::move(write))
{
    // By default the menu pops up asynchronously beside this button; showMenusWith replaces this.
    showMenu = [this](juce::PopupMenu menu, MenuAnswer answer) {
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), std::move(answer));
    };
}

ChoiceButton::~ChoiceButton() = default;

void ChoiceButton::sync()
{
    const float value = getValue();
    const juce::String text = formatValue(*spec, value);
    // Repaints only when the formatted text differs from what the button already shows.
    if (text != getButtonText())
    {
        setButtonText(text);
        repaint();
    }

    const auto& choices = spec->choices;
    const bool sameTexts = choices.size() >= 2 && choices[0] == choices[1];
    // A two-choice parameter lights as a switch when its value is above 0.5.
    const bool isSwitch = choices.size() == 2 && (choices[1] == "An" || sameTexts);
    setToggleState(isSwitch && value > 0.5f, juce::dontSendNotification);
    setColour(juce::TextButton::buttonOnColourId, sameTexts ? velmo::sunOrange : velmo::softBlue);
}

juce::PopupMenu ChoiceButton::choiceMenu() const
{
    juce::PopupMenu menu;
    const int current = choiceIndex(getValue());
    for (size_t i = 0; i < spec->choices.size(); ++i)
    {
        const int index = static_cast<int>(i);
        // Ids start at 1 because 0 is the dismissed answer.
        menu.addItem(index + 1, velmo::text(spec->choices[i]), true, index == current);
    }
    return menu;
}

void ChoiceButton::clicked()
{
    const int count = static_cast<int>(spec->choices.size());
    const float value = getValue();
    if (count < 3)
    {
        // Example: two choices at value 1 give (1 + 1) % 2 = 0; with no choices the modulus is 1,
        // so 0 is written.
        setValue(static_cast<float>((choiceIndex(value) + 1) % std::max(count, 1)));
        sync();
        return;
    }

    // The menu may answer after the panel, and this button with it, is gone.
    showMenu(choiceMenu(), [safe = juce::Component::SafePointer<ChoiceButton>(this)](int chosenId) {
        if (chosenId <= 0 || safe == nullptr)
            return;
        safe->setValue(static_cast<float>(chosenId - 1));
        safe->sync();
    });
}

} // namespace rack
