#pragma once

#include "engine/module.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rack
{

// The button of a choice parameter: two choices toggle on a click, more open a menu of them.
class ChoiceButton : public juce::TextButton
{
public:
    using MenuAnswer = std::function<void(int chosenId)>;

    ChoiceButton(const sg::ParamSpec& paramSpec, std::function<float()> read, std::function<void(float)> write);
    ~ChoiceButton() override;

    // Text, toggle state and on-colour from the current value.
    void sync();

    // The menu of every choice, item id = index + 1, the current one ticked.
    juce::PopupMenu choiceMenu() const;

    const sg::ParamSpec* spec = nullptr;
    std::function<float()> getValue;
    std::function<void(float)> setValue;

    // Shows the choice menu and later hands its answer on (0 when dismissed). Asynchronous pop-up menu by
    // default; replaceable so that a menu can be answered without a screen.
    std::function<void(juce::PopupMenu menu, MenuAnswer answer)> showMenu;

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChoiceButton)
};

} // namespace rack
