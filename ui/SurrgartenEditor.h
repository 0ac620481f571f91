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
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 900;

    explicit SurrgartenEditor(SurrgartenProcessor& p);
    ~SurrgartenEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // Runs the action now when the rack holds no module, otherwise only once the user agrees to lose it.
    void confirmReplace(std::function<void()> action);
    void showTemplates();
    void openPatch();
    void savePatch();

    // The factory patches, item id = template index + 1; templateChosen is the menu's answer.
    juce::PopupMenu templatesMenu() const;
    void templateChosen(int itemId);
    // What the file dialogs answer with; an empty file means the dialog was cancelled.
    void openChosenFile(const juce::File& file);
    void saveChosenFile(const juce::File& chosen);
    // The kinds of one category; choosing one puts it into a free spot of the visible rack.
    juce::PopupMenu categoryMenu(int category);

    // Every question and warning goes through here; it shows JUCE's asynchronous alert window, and tests
    // put a recorder in its place to answer (or not) later. The callback gets the button's result.
    std::function<void(const juce::MessageBoxOptions&, std::function<void(int)>)> showMessageBox;

    SurrgartenProcessor& processorRef;
    VelmoLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow{this, 700};
    std::unique_ptr<juce::Drawable> badge;
    juce::HyperlinkButton webLink; // no text: an invisible link over the badge and word mark
    juce::Label moduleLabel, patchLabel, voicesLabel, zoomLabel;
    juce::Label hintLabel;
    std::vector<std::unique_ptr<juce::TextButton>> categoryButtons;
    // Draws its "▾" itself: the house face may not have that glyph.
    struct MenuButton : juce::TextButton
    {
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };
    MenuButton templatesButton;
    juce::TextButton openButton, saveButton;
    juce::ComboBox voicesBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> voicesAttachment;
    juce::Slider zoomSlider;
    rack::PatchArea patchArea;
    juce::MidiKeyboardComponent keyboard;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    // Hands the keyboard every key that nothing else in the window took (see listenForKeys).
    struct KeysToKeyboard final : juce::KeyListener
    {
        explicit KeysToKeyboard(juce::MidiKeyboardComponent& k) : keyboard(k) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
        bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;
        juce::MidiKeyboardComponent& keyboard;
    };

    void listenForKeys();
    void launchFileChooser(std::unique_ptr<juce::FileChooser> chooser, int flags,
                           void (SurrgartenEditor::*onChosen)(const juce::File&));
    void beginDialogLook();
    void endDialogLook();
    void writePatchFile(const juce::File& target);

    KeysToKeyboard keysToKeyboard{keyboard};
    juce::Component::SafePointer<juce::Component> keyWindow; // where keysToKeyboard listens
    // JUCE's default look before a file dialog made it the house look, and the window that kept it meanwhile.
    juce::WeakReference<juce::LookAndFeel> lookBeforeDialog;
    juce::Component::SafePointer<juce::Component> windowHeldToItsLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SurrgartenEditor)
};
