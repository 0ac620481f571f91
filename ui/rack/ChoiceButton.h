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
    // Shows a menu and later hands its answer on (0 when dismissed).
    using MenuShower = std::function<void(juce::PopupMenu menu, MenuAnswer answer)>;

    ChoiceButton(const sg::ParamSpec& paramSpec, std::function<float()> read, std::function<void(float)> write);
    ~ChoiceButton() override;

    // Text, toggle state and on-colour from the current value.
    void sync();

    // The choice menu, item id = index + 1 with the current choice ticked, goes to `shower` from now on in
    // place of an asynchronous pop-up menu, so that a menu can be answered without a screen.
    void showMenusWith(MenuShower shower) { showMenu = std::move(shower); }

protected:
    void clicked() override;

private:
    juce::PopupMenu choiceMenu() const;

    const sg::ParamSpec* spec = nullptr;
    std::function<float()> getValue;
    std::function<void(float)> setValue;
    MenuShower showMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChoiceButton)
};

} // namespace rack
