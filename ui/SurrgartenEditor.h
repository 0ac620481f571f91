#pragma once

#include "engine/patch_data.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/PatchArea.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The instrument's window: a two-row header (badge, word mark, category buttons, patch strip, voices,
// zoom), the rack, and an on-screen keyboard below it. Its size lives in the processor, so a reopened
// editor and a restored state come back as they were left.
class SurrgartenEditor : public juce::AudioProcessorEditor
{
public:
    explicit SurrgartenEditor(SurrgartenProcessor& p);
    ~SurrgartenEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Runs the action now when the rack holds no module, otherwise only once the user agrees to lose it.
    void confirmReplace(std::function<void()> action);
    // The patch strip's buttons: the factory patches' menu, and the dialogs that open and save patch files.
    void showTemplates();
    void openPatch();
    void savePatch();

    // Whether the maker's badge parsed; the link over its place works either way.
    bool hasBadge() const { return badge != nullptr; }

    // The windows the editor opens and waits on go through these. By default they are JUCE's asynchronous
    // ones; tests put recorders in their place to answer (or not) later.
    // A question or warning; the callback gets the button's result.
    std::function<void(const juce::MessageBoxOptions&, std::function<void(int)>)> showMessageBox;
    // A pop-up menu at a button; the callback, when there is one, gets the chosen item's id, 0 when the menu
    // was dismissed. Items with actions run them as well.
    std::function<void(const juce::PopupMenu&, juce::Component&, std::function<void(int)>)> showMenu;
    // A file dialog launched with JUCE's browser flags; the callback gets the chosen file, an empty one when
    // the dialog was cancelled.
    std::function<void(juce::FileChooser&, int, std::function<void(const juce::File&)>)> showFileChooser;

private:
    // Draws its "▾" itself: the house face may not have that glyph.
    struct MenuButton : juce::TextButton
    {
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

    // Hands the keyboard every key that nothing else in the window took (see listenForKeys).
    struct KeysToKeyboard final : juce::KeyListener
    {
        explicit KeysToKeyboard(juce::MidiKeyboardComponent& k) : keyboard(k) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
        bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;
        juce::MidiKeyboardComponent& keyboard;
    };

    void parentHierarchyChanged() override;

    // Construction, step by step.
    void openWindowsTheJuceWay();
    void addBadgeAndLink();
    void addHeaderLabels();
    void addCategoryButtons();
    void addPatchStrip();
    void addVoicesBox();
    void addZoomSlider();
    void addKeyboard();
    void takeSavedSize();

    juce::PopupMenu categoryMenu(int category);
    juce::PopupMenu templatesMenu() const;
    void templateChosen(int itemId);
    void openChosenFile(const juce::File& file);
    void saveChosenFile(const juce::File& chosen);
    void writePatchFile(const juce::File& target);

    void listenForKeys();
    void launchFileChooser(std::unique_ptr<juce::FileChooser> chooser, int flags,
                           void (SurrgartenEditor::*onChosen)(const juce::File&));
    void beginDialogLook();
    void endDialogLook();

    SurrgartenProcessor& processorRef;
    VelmoLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow{this, 700};
    std::unique_ptr<juce::Drawable> badge;
    juce::HyperlinkButton webLink; // no text: an invisible link over the badge and word mark
    juce::Label moduleLabel, patchLabel, voicesLabel, zoomLabel;
    juce::Label hintLabel;
    std::vector<std::unique_ptr<juce::TextButton>> categoryButtons;
    MenuButton templatesButton;
    juce::TextButton openButton, saveButton;
    juce::ComboBox voicesBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> voicesAttachment;
    juce::Slider zoomSlider;
    rack::PatchArea patchArea;
    juce::MidiKeyboardComponent keyboard;
    std::unique_ptr<juce::FileChooser> fileChooser;

    KeysToKeyboard keysToKeyboard{keyboard};
    juce::Component::SafePointer<juce::Component> keyWindow; // where keysToKeyboard listens
    // JUCE's default look before a file dialog made it the house look, and the window that kept it meanwhile.
    juce::WeakReference<juce::LookAndFeel> lookBeforeDialog;
    juce::Component::SafePointer<juce::Component> windowHeldToItsLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SurrgartenEditor)
};
