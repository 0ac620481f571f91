#pragma once

// The stand-alone application's window: JUCE's own, with its title bar, "Options" menu (items, texts and
// order as JUCE has them) and audio set-up, but what the menu's state items do is the instrument's: a reset
// or a loaded state replaces the patch only after the editor's "Patch ersetzen?", a state file is read only
// up to the size a state can have, and saved so that a failed save leaves the file from before.

#include "patchtext/PatchText.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    // A state is the patch (at most a patch file's size) and a few hundred bytes of parameters and editor
    // size; a file larger than this is no state of ours, and is not read.
    static constexpr juce::int64 maxStateFileBytes = static_cast<juce::int64>(patchtext::maxBytes) + 64 * 1024;

    // The "Options" menu's items, numbered as JUCE numbers them.
    enum Option {
        audioSettings = 1,
        saveState,
        loadState,
        resetState,
    };

    StandaloneWindow(const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings);

    // The "Options" menu, as JUCE builds it.
    static juce::PopupMenu optionsMenu();
    // What choosing an item of the "Options" menu does (0, the menu closed without a choice, does nothing).
    void optionChosen(int option);

    // The state dialogs' ends, once a file is chosen (an empty file: the dialog was cancelled).
    void saveStateTo(const juce::File& file);
    void loadStateFrom(const juce::File& file);

    // The windows this one opens for its state items go through these: by default JUCE's asynchronous file
    // dialog and message box; tests put recorders in their place. The question before replacing the patch
    // is the editor's, and goes its way.
    std::function<void(juce::FileChooser&, int, std::function<void(const juce::File&)>)> showFileChooser;
    std::function<void(const juce::MessageBoxOptions&)> showMessageBox;

private:
    void buttonClicked(juce::Button*) override;

    void askForStateFile(const juce::String& dialogTitle, int flags,
                         void (StandaloneWindow::*onChosen)(const juce::File&));
    void rememberStateFile(const juce::File& file);
    void askBeforeReplacingThePatch(std::function<void()> replace);
    void showError(const juce::String& title, const juce::String& message);

    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneWindow)
};
