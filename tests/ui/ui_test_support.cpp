#include "ui_test_support.h"

#include "ui/rack/JackComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace uitest
{

// The host owns its own processor, so parameters() hands out a live parameter state without a
// running plug-in.
RecordingHost::RecordingHost() : processor(std::make_unique<SurrgartenProcessor>()) {}

RecordingHost::~RecordingHost() = default;

// Calls without an event, such as jackCleared or moduleMenuRequested, keep the default position
// and modifiers.
void RecordingHost::record(const char* name, const void* subject, const juce::MouseEvent* e)
{
    Call call{name, subject, {}, {}};
    if (e != nullptr)
    {
        call.position = e->position;
        call.mods = e->mods;
    }
    calls.push_back(call);
}

void RecordingHost::jackPressed(rack::JackComponent& jack, const juce::MouseEvent& e)
{
    record("jackPressed", &jack, &e);
}
void RecordingHost::jackDragged(const juce::MouseEvent& e)
{
    record("jackDragged", nullptr, &e);
}
void RecordingHost::jackReleased(const juce::MouseEvent& e)
{
    record("jackReleased", nullptr, &e);
}
void RecordingHost::jackCleared(rack::JackComponent& jack)
{
    record("jackCleared", &jack, nullptr);
}

// With no highlight function set, every jack reports 0.
int RecordingHost::jackHighlight(const rack::JackComponent& jack) const
{
    return highlight ? highlight(jack) : 0;
}

// With no colour function set, jacks see a transparent cable colour.
juce::Colour RecordingHost::jackCableColour(const rack::JackComponent& jack) const
{
    return cableColour ? cableColour(jack) : juce::Colours::transparentBlack;
}

void RecordingHost::moduleDragStarted(rack::ModuleComponent& panel, const juce::MouseEvent& e)
{
    record("moduleDragStarted", &panel, &e);
}
void RecordingHost::moduleDragged(rack::ModuleComponent& panel, const juce::MouseEvent& e)
{
    record("moduleDragged", &panel, &e);
}
void RecordingHost::moduleDragEnded(rack::ModuleComponent& panel)
{
    record("moduleDragEnded", &panel, nullptr);
}
void RecordingHost::moduleMenuRequested(rack::ModuleComponent& panel)
{
    record("moduleMenuRequested", &panel, nullptr);
}
void RecordingHost::moduleRemoveRequested(rack::ModuleComponent& panel)
{
    record("moduleRemoveRequested", &panel, nullptr);
}

juce::AudioProcessorValueTreeState& RecordingHost::parameters()
{
    return processor->parameters;
}

// Names are joined with single spaces in call order, e.g. "jackPressed jackDragged jackReleased",
// so a test compares a whole sequence as one string.
std::string RecordingHost::callNames() const
{
    std::string names;
    for (const Call& call : calls)
        names += (names.empty() ? "" : " ") + call.name;
    return names;
}

// The default look points at this object's own member. The destructor sets it back to nullptr,
// handing control back to JUCE's own default.
ScopedHouseLook::ScopedHouseLook()
{
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
}

ScopedHouseLook::~ScopedHouseLook()
{
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

// The image size is scaled and rounded, but never below one pixel. For example, a 120 by 40
// component at scale 1.5 gives 180 by 60. The background is filled before the transform, so it
// covers the whole image, even its rounded edge.
juce::Image paintComponent(juce::Component& component, float scale, juce::Colour background)
{
    const int width = std::max(1, juce::roundToInt(static_cast<float>(component.getWidth()) * scale));
    const int height = std::max(1, juce::roundToInt(static_cast<float>(component.getHeight()) * scale));
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}

// Snapshots are written only when SG_UI_SNAPSHOTS names a folder, which is taken relative to the
// working directory. Otherwise, or when writing fails, an empty File comes back. The old file is
// deleted first because a FileOutputStream appends to an existing file.
juce::File saveSnapshot(const juce::Image& image, const juce::String& name)
{
    const char* folder = std::getenv("SG_UI_SNAPSHOTS");
    if (folder == nullptr || *folder == '\0')
        return {};
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(folder));
    dir.createDirectory();
    const juce::File file = dir.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
        return {};
    return file;
}

// All four channels, alpha included, must each lie within the tolerance. A tolerance of 0 asks for
// an exact match.
bool coloursClose(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getAlpha() - b.getAlpha()) <= tolerance && std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// The area is first clipped to the image, so any part outside it counts no pixels.
int countInk(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    const auto clipped = area.getIntersection(image.getBounds());
    int ink = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (!coloursClose(image.getPixelAt(x, y), background, tolerance))
                ++ink;
    return ink;
}

// The first differing pixel starts the box, and each later one widens it. Ink at (3,5) and (7,2)
// gives x 3 to 7 and y 2 to 5, which is Rectangle(3, 2, 5, 4). No ink leaves it empty.
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                               int tolerance)
{
    const auto clipped = area.getIntersection(image.getBounds());
    juce::Rectangle<int> bounds;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (!coloursClose(image.getPixelAt(x, y), background, tolerance))
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}

Mouse::Mouse(juce::Component& rootComponent) : root(rootComponent) {}

// Points are in the root's coordinates. A miss falls back to the root itself, so an event always
// has a target.
juce::Component& Mouse::componentAt(juce::Point<float> at) const
{
    juce::Component* hit = root.getComponentAt(at);
    return hit != nullptr ? *hit : root;
}

// Both the current point and the last press point are moved into the component's own coordinates.
// The component serves as both event component and originator.
juce::MouseEvent Mouse::event(juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods) const
{
    const auto local = component.getLocalPoint(&root, at);
    const auto localDown = component.getLocalPoint(&root, downAt);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time::getCurrentTime(),
                            localDown, downTime, clicks, dragged);
}

// The pressed component and its buttons are kept, so drags and the release go to it even after the
// pointer leaves it. The click count is whatever click or doubleClick last set.
void Mouse::press(juce::Point<float> at, juce::ModifierKeys buttons)
{
    pressed = &componentAt(at);
    pressMods = buttons;
    downAt = lastAt = at;
    downTime = juce::Time::getCurrentTime();
    dragged = false;
    pressed->mouseDown(event(*pressed, at, pressMods));
}

// A drag with no press before it is ignored.
void Mouse::drag(juce::Point<float> to)
{
    if (pressed == nullptr)
        return;
    lastAt = to;
    dragged = true;
    pressed->mouseDrag(event(*pressed, to, pressMods));
}

void Mouse::release()
{
    release(lastAt);
}

// Clearing pressed at the end makes a second release do nothing.
void Mouse::release(juce::Point<float> at)
{
    if (pressed == nullptr)
        return;
    lastAt = at;
    juce::Component* component = pressed;
    // JUCE reports the buttons as they were before they went up.
    const juce::MouseEvent up = event(*component, at, pressMods);
    component->mouseUp(up);
    if (clicks >= 2)
        component->mouseDoubleClick(up);
    pressed = nullptr;
}

void Mouse::click(juce::Point<float> at, juce::ModifierKeys buttons)
{
    clicks = 1;
    press(at, buttons);
    release(at);
}

void Mouse::popupClick(juce::Point<float> at)
{
    click(at, juce::ModifierKeys::rightButtonModifier);
}

// The first click sends a plain down and up. The second press runs with clicks at 2, so its
// release also sends mouseDoubleClick. Resetting to 1 keeps later presses from counting as
// doubles.
void Mouse::doubleClick(juce::Point<float> at)
{
    click(at);
    clicks = 2;
    press(at, juce::ModifierKeys::leftButtonModifier);
    release(at);
    clicks = 1;
}

void Mouse::enter(juce::Point<float> at)
{
    auto& component = componentAt(at);
    component.mouseEnter(event(component, at, {}));
}

void Mouse::exit(juce::Point<float> at)
{
    auto& component = componentAt(at);
    component.mouseExit(event(component, at, {}));
}

// The wheel goes to the topmost component under the point. JUCE's default mouseWheelMove passes it
// on to the parent, so a control that doesn't handle it lets the rack's viewport scroll.
void Mouse::wheel(juce::Point<float> at, float deltaX, float deltaY)
{
    auto& component = componentAt(at);
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    component.mouseWheelMove(event(component, at, {}), details);
}

// ---------------------------------------------------------------------------------------------------------
// The editor window

juce::String textOf(juce::Component& component)
{
    if (auto* button = dynamic_cast<juce::Button*>(&component))
        return button->getButtonText();
    if (auto* label = dynamic_cast<juce::Label*>(&component))
        return label->getText();
    return component.getName();
}

// The test fails if the button has no onClick. Nothing else is pressed.
void pressButton(juce::Component& parent, const juce::String& caption)
{
    auto& button = childOf<juce::Button>(parent, caption);
    ASSERT_TRUE(button.onClick) << caption;
    button.onClick();
}

// Any earlier value is kept so the destructor can put it back, or unset the variable if there was
// none.
ScopedEnvironment::ScopedEnvironment(const char* variable, const juce::String& value) : name(variable)
{
    if (const char* old = std::getenv(name))
        before = old;
    setenv(name, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (before)
        setenv(name, before->c_str(), 1);
    else
        unsetenv(name);
}

// Menus and file dialogs are always recorded. Message boxes are recorded only for Boxes::recorded;
// otherwise the editor keeps its own hook.
EditorWindows::EditorWindows(SurrgartenEditor& editor, Boxes boxKind)
{
    editor.showMenu = [this](const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> onResult) {
        menus.push_back({menu, &target, std::move(onResult)});
    };
    editor.showFileChooser = [this](juce::FileChooser&, int flags, std::function<void(const juce::File&)> onChosen) {
        fileDialogs.push_back({flags, std::move(onChosen)});
    };
    if (boxKind == Boxes::recorded)
        editor.showMessageBox = [this](const juce::MessageBoxOptions& options, std::function<void(int)> onResult) {
            boxes.push_back({options, std::move(onResult)});
        };
}

namespace
{

// The one open window of a kind, taken off its list: answering it may open the next.
template <typename Window>
std::optional<Window> takeTheOne(std::vector<Window>& open, const char* kind)
{
    // None or several open windows fails the test and gives nothing to answer.
    if (open.size() != 1)
    {
        ADD_FAILURE() << open.size() << " " << kind << " open, expected one";
        return std::nullopt;
    }
    Window window = std::move(open.front());
    // The list is emptied before the answer runs, so a window that the answer opens is the only
    // one on the list.
    open.clear();
    return window;
}

} // namespace

// Only the top level of the newest menu is listed, and an empty array means no menu was recorded.
juce::StringArray EditorWindows::itemTexts() const
{
    juce::StringArray texts;
    if (!menus.empty())
        for (juce::PopupMenu::MenuItemIterator it(menus.back().menu); it.next();)
            texts.add(it.getItem().text);
    return texts;
}

// Submenus are searched too, and the first item with the text wins. The menu's callback gets the
// item's ID before the item's own action runs.
void EditorWindows::choose(const juce::String& itemText)
{
    const auto menu = takeTheOne(menus, "menus");
    if (!menu)
        return;
    for (juce::PopupMenu::MenuItemIterator it(menu->menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text != itemText)
            continue;
        if (menu->onResult)
            menu->onResult(item.itemID);
        if (item.action)
            item.action();
        return;
    }
    ADD_FAILURE() << "no item \"" << itemText << "\" in the menu";
}

// Dismissing reports 0, as a menu closed without a choice does.
void EditorWindows::dismissMenu()
{
    if (const auto menu = takeTheOne(menus, "menus"); menu && menu->onResult)
        menu->onResult(0);
}

void EditorWindows::chooseFile(const juce::File& file)
{
    if (const auto dialog = takeTheOne(fileDialogs, "file dialogs"))
        dialog->onChosen(file);
}

// Results follow JUCE's numbering, where the last button gives 0. With "Ersetzen" and "Abbrechen",
// index 0 gives 1 and index 1 gives 0. With three buttons the indices 0, 1 and 2 give 1, 2 and 0.
void EditorWindows::answer(const juce::String& button)
{
    const auto box = takeTheOne(boxes, "message boxes");
    if (!box)
        return;
    const int buttons = box->options.getNumButtons();
    for (int i = 0; i < buttons; ++i)
    {
        if (box->options.getButtonText(i) != button)
            continue;
        if (box->onResult)
            box->onResult((i + 1) % buttons);
        return;
    }
    ADD_FAILURE() << "no button \"" << button << "\" in the box \"" << box->options.getTitle() << "\"";
}

// Only leaf items with an action can be chosen, and no menu callback is called. It returns false
// when nothing matches.
bool choose(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr && item.text == text && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}

} // namespace uitest
