#pragma once

// Shared fixture for the user-interface tests: a rack host that records what components report to it,
// painting into images, synthesised mouse gestures and ink finding. No window and no display are needed.

#include "plugin/SurrgartenProcessor.h"
#include "ui/SurrgartenEditor.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/PatchHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace uitest
{

// A rack::PatchHost that notes every call and answers the paint questions as a test tells it. Its
// parameters() are a real processor's.
class RecordingHost : public rack::PatchHost
{
public:
    struct Call
    {
        std::string name;              // "jackPressed", "moduleDragged", ...
        const void* subject = nullptr; // the jack or panel the call names, null when it names none
        juce::Point<float> position;   // the event's position in its component (0, 0 without an event)
        juce::ModifierKeys mods;
    };

    RecordingHost();
    ~RecordingHost() override;

    void jackPressed(rack::JackComponent& jack, const juce::MouseEvent& e) override;
    void jackDragged(const juce::MouseEvent& e) override;
    void jackReleased(const juce::MouseEvent& e) override;
    void jackCleared(rack::JackComponent& jack) override;
    int jackHighlight(const rack::JackComponent& jack) const override;
    juce::Colour jackCableColour(const rack::JackComponent& jack) const override;
    void moduleDragStarted(rack::ModuleComponent& panel, const juce::MouseEvent& e) override;
    void moduleDragged(rack::ModuleComponent& panel, const juce::MouseEvent& e) override;
    void moduleDragEnded(rack::ModuleComponent& panel) override;
    void moduleMenuRequested(rack::ModuleComponent& panel) override;
    void moduleRemoveRequested(rack::ModuleComponent& panel) override;
    juce::AudioProcessorValueTreeState& parameters() override;

    // The recorded call names joined by blanks, e.g. "jackPressed jackDragged jackReleased".
    std::string callNames() const;

    // Answers to the paint questions; by default no highlight and no cable.
    std::function<int(const rack::JackComponent&)> highlight;
    std::function<juce::Colour(const rack::JackComponent&)> cableColour;

    std::vector<Call> calls;
    std::unique_ptr<SurrgartenProcessor> processor;

private:
    void record(const char* name, const void* subject, const juce::MouseEvent* e);
};

// Installs VelmoLookAndFeel as JUCE's default look for the life of the object, so that components painted
// without the editor around them still draw in the house look.
class ScopedHouseLook
{
public:
    ScopedHouseLook();
    ~ScopedHouseLook();
    VelmoLookAndFeel look;
};

// Paints the component and its children into a new ARGB image of its size times `scale`, over `background`
// (transparent by default).
juce::Image paintComponent(juce::Component& component, float scale = 1.0f,
                           juce::Colour background = juce::Colours::transparentBlack);

// Writes the image as PNG into the folder named by the environment variable SG_UI_SNAPSHOTS, when it is set,
// so that a person can look at what a test painted; returns the file or a null file.
juce::File saveSnapshot(const juce::Image& image, const juce::String& name);

// Pixels in `area` whose colour differs from `background` by more than `tolerance` in any channel.
int countInk(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 40);
// The smallest rectangle holding every such pixel; empty when there is none.
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                               int tolerance = 40);
// Whether two colours differ by at most `tolerance` in each of alpha, red, green and blue.
bool coloursClose(juce::Colour a, juce::Colour b, int tolerance = 24);

// Synthesised mouse gestures. A press goes to the deepest visible child of `root` under the point that
// accepts clicks (as JUCE would pick it); the drags and the release that follow go to the same component,
// as JUCE's mouse capture does. Points are in root's coordinates. Events go straight to the component's
// handlers: mouse listeners, focus and hover state are not involved.
class Mouse
{
public:
    explicit Mouse(juce::Component& root);

    void press(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void drag(juce::Point<float> to);
    void release();
    void release(juce::Point<float> at);

    void click(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    // A right-button click, the pop-up-menu click on every platform.
    void popupClick(juce::Point<float> at);
    // Press, release, press, release as the second click, then the double click, as JUCE delivers them.
    void doubleClick(juce::Point<float> at);
    void enter(juce::Point<float> at);
    void exit(juce::Point<float> at);
    // One turn of the wheel over a point, to the component under it (which may pass it to its parents);
    // a negative deltaY turns it as to scroll down, a negative deltaX as to scroll right.
    void wheel(juce::Point<float> at, float deltaX, float deltaY);

    // The component that took the last press.
    juce::Component* target() const { return pressed; }

private:
    juce::MouseEvent event(juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods) const;
    juce::Component& componentAt(juce::Point<float> at) const;

    juce::Component& root;
    juce::Component* pressed = nullptr;
    juce::ModifierKeys pressMods;
    juce::Point<float> downAt; // in root's coordinates
    juce::Point<float> lastAt;
    juce::Time downTime;
    int clicks = 1;
    bool dragged = false;
};

// ---------------------------------------------------------------------------------------------------------
// The editor window: its controls found as a person finds them, by kind and text, and the windows it opens
// kept for the test to answer.

// What a person reads on a component: a button's caption, a label's text, otherwise the component's name.
juce::String textOf(juce::Component& component);

// The first direct child of `parent` of kind T whose text starts with `text` (any child of that kind when
// `text` is empty). Throws when there is none, which fails the test.
template <typename T>
T& childOf(juce::Component& parent, const juce::String& text = {})
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<T*>(child); found != nullptr && textOf(*found).startsWith(text))
            return *found;
    throw std::runtime_error(("no child of its kind reads \"" + text + "\"").toStdString());
}

// Clicks a button among the direct children of `parent`, found by its caption. Off the desktop a button
// takes no mouse clicks, so its click handler is called as JUCE would call it.
void pressButton(juce::Component& parent, const juce::String& caption);

// Sets an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const juce::String& value);
    ~ScopedEnvironment();

private:
    const char* name;
    std::optional<std::string> before;
};

// Takes the place of every menu, file dialog and (unless told otherwise) message box an editor opens, so
// that a test answers them in its own time, or never. Each answer goes to the one window of its kind that
// is open, and fails the test when there is not exactly one.
class EditorWindows
{
public:
    enum class Boxes {
        recorded,
        shownByJuce, // real windows: tests on a display
    };
    explicit EditorWindows(SurrgartenEditor& editor, Boxes boxes = Boxes::recorded);

    struct Menu
    {
        juce::PopupMenu menu;
        juce::Component* target = nullptr;
        std::function<void(int)> onResult;
    };
    struct FileDialog
    {
        int flags = 0; // JUCE's file browser flags: open or save mode
        std::function<void(const juce::File&)> onChosen;
    };
    struct Box
    {
        juce::MessageBoxOptions options;
        std::function<void(int)> onResult;
    };

    // The texts of the open menu's items, in order.
    juce::StringArray itemTexts() const;
    // Chooses the open menu's item with this text, as a click on it does: the menu answers with the item's
    // id, and the item's action runs.
    void choose(const juce::String& itemText);
    // Closes the open menu without a choice.
    void dismissMenu();
    // Answers the open file dialog with a file; an empty file is a cancelled dialog.
    void chooseFile(const juce::File& file);
    // Presses the open box's button with this caption. JUCE numbers a box's buttons 1, 2, ... from the first
    // and gives the last 0.
    void answer(const juce::String& button);

    std::vector<Menu> menus;
    std::vector<FileDialog> fileDialogs;
    std::vector<Box> boxes;
};

// ---------------------------------------------------------------------------------------------------------
// The rack's parts as a person meets them: children found by their type, menu items by their text.

// The first component of type T among root and its descendants, depth first; null when there is none.
template <typename T>
T* findComponent(juce::Component& root)
{
    if (auto* found = dynamic_cast<T*>(&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent<T>(*child))
            return found;
    return nullptr;
}

// Picks the item with this text from the menu or its submenus, as a click on it would: runs its action.
// False when no item with an action carries the text.
bool choose(const juce::PopupMenu& menu, const juce::String& text);

} // namespace uitest
