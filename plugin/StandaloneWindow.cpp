/*
 * Replaces the Options menu of JUCE's stand-alone window with one of its own. The button shows the
 * menu and optionChosen acts on the choice: it opens the audio settings, asks for a state file
 * through a chooser kept in a member, or resets. Saving writes the processor's state through
 * writeFileSafely. Loading reads a size-capped regular file; it and reset run only after the
 * editor's confirmReplace question when a SurrgartenEditor is open. File dialogs and message boxes
 * go through the showFileChooser and showMessageBox functions set in the constructor, and
 * callbacks that reach back into the window hold a SafePointer, so a closed window is skipped.
 */
#include "plugin/StandaloneWindow.h"

#include "patchtext/RegularFileRead.h"
#include "patchtext/SafeFileWrite.h"
#include "ui/SurrgartenEditor.h"

#include <memory>
#include <utility>
#include <vector>

StandaloneWindow::StandaloneWindow(const juce::String& title, juce::Colour backgroundColour,
                                   juce::PropertySet* settings)
    : juce::StandaloneFilterWindow(title, backgroundColour, settings, false)
{
    // The chooser's result is an empty file when it is cancelled, which saveStateTo and
    // loadStateFrom take as nothing chosen.
    showFileChooser = [](juce::FileChooser& chooser, int flags, std::function<void(const juce::File&)> onChosen) {
        chooser.launchAsync(flags, [onChosen](const juce::FileChooser& closed) { onChosen(closed.getResult()); });
    };
    // The box needs no handler: its only button just closes it.
    showMessageBox = [](const juce::MessageBoxOptions& options) { juce::AlertWindow::showAsync(options, nullptr); };
}

// Item ids are the enum values optionChosen switches on; a dismissed menu reports 0 and falls to
// the default case.
juce::PopupMenu StandaloneWindow::optionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem(audioSettings, TRANS("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem(saveState, TRANS("Save current state..."));
    menu.addItem(loadState, TRANS("Load a saved state..."));
    menu.addSeparator();
    menu.addItem(resetState, TRANS("Reset to default state"));
    return menu;
}

// JUCE shows its menu here and hands the choice to a function of its own that no subclass can change.
void StandaloneWindow::buttonClicked(juce::Button*)
{
    // The window may be deleted while the menu is open, so the choice reaches it only through a
    // SafePointer.
    optionsMenu().showMenuAsync(juce::PopupMenu::Options(),
                                [safe = juce::Component::SafePointer<StandaloneWindow>(this)](int option) {
                                    if (safe != nullptr)
                                        safe->optionChosen(option);
                                });
}

void StandaloneWindow::optionChosen(int option)
{
    switch (option)
    {
    case audioSettings:
        pluginHolder->showAudioSettingsDialog();
        break;
    case saveState:
        askForStateFile(TRANS("Save current state"),
                        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting,
                        &StandaloneWindow::saveStateTo);
        break;
    case loadState:
        askForStateFile(TRANS("Load a saved state"),
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        &StandaloneWindow::loadStateFrom);
        break;
    case resetState:
        askBeforeReplacingThePatch([safe = juce::Component::SafePointer<StandaloneWindow>(this)] {
            // The reset deletes the editor, whose question is still closing when its answer arrives.
            juce::MessageManager::callAsync([safe] {
                if (safe != nullptr)
                    safe->resetToDefaultState();
            });
        });
        break;
    default:
        break;
    }
}

void StandaloneWindow::askForStateFile(const juce::String& dialogTitle, int flags,
                                       void (StandaloneWindow::*onChosen)(const juce::File&))
{
    // The chooser lives in a member because an asynchronous dialog needs its FileChooser to
    // outlive this call; it opens at the holder's last file.
    stateFileChooser = std::make_unique<juce::FileChooser>(dialogTitle, pluginHolder->getLastFile(),
                                                           juce::StandalonePluginHolder::getFilePatterns({}));
    showFileChooser(*stateFileChooser, flags,
                    [safe = juce::Component::SafePointer<StandaloneWindow>(this), onChosen](const juce::File& chosen) {
                        // onChosen is a member function pointer, called on the window only if it
                        // still exists.
                        if (safe != nullptr)
                            (safe.getComponent()->*onChosen)(chosen);
                    });
}

void StandaloneWindow::saveStateTo(const juce::File& file)
{
    auto* processor = getAudioProcessor();
    // An empty file means the dialog was cancelled.
    if (file == juce::File() || processor == nullptr)
        return;
    // The file is remembered before the write, so the next dialog opens there even if the save
    // fails.
    rememberStateFile(file);

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    // On failure the file on disk is left as it was.
    if (writeFileSafely(file, state.getData(), state.getSize()) != WriteResult::written)
        showError(TRANS("Error whilst saving"), TRANS("Couldn't write to the specified file!"));
}

void StandaloneWindow::loadStateFrom(const juce::File& file)
{
    if (file == juce::File())
        return;
    rememberStateFile(file);

    // JUCE reads the whole file, however large, and waits on a FIFO with the whole application.
    auto reading = readRegularFile(file, maxStateFileBytes);
    // A file over the cap gets its own message rather than the generic read error.
    if (reading.outcome == RegularFileRead::Outcome::tooLarge)
    {
        showError(TRANS("Error whilst loading"), "The file is too large to be a saved state of this instrument.");
        return;
    }
    // An empty file is refused here as well, before any question is asked.
    if (reading.outcome != RegularFileRead::Outcome::read || reading.bytes.empty())
    {
        showError(TRANS("Error whilst loading"), TRANS("Couldn't read from the specified file!"));
        return;
    }

    // Shared, not copied: the question keeps its action until it is answered, and the state may be megabytes.
    auto state = std::make_shared<std::vector<char>>(std::move(reading.bytes));
    // The processor's state changes only when the user confirms, which may come after the window
    // has closed.
    askBeforeReplacingThePatch([safe = juce::Component::SafePointer<StandaloneWindow>(this), state] {
        if (safe == nullptr)
            return;
        if (auto* processor = safe->getAudioProcessor())
            processor->setStateInformation(state->data(), static_cast<int>(state->size()));
    });
}

// As JUCE does: the next state dialog starts at the file chosen last.
void StandaloneWindow::rememberStateFile(const juce::File& file)
{
    // Without a settings store nothing is remembered.
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue("lastStateFile", file.getFullPathName());
}

// The same question, in the same place, as before the editor's own ways of replacing the patch.
void StandaloneWindow::askBeforeReplacingThePatch(std::function<void()> replace)
{
    auto* processor = getAudioProcessor();
    // Only a SurrgartenEditor can ask; with no editor open, or an editor of another type, the
    // patch is replaced at once.
    if (auto* editor = processor != nullptr ? dynamic_cast<SurrgartenEditor*>(processor->getActiveEditor()) : nullptr)
        editor->confirmReplace(std::move(replace));
    else
        replace();
}

void StandaloneWindow::showError(const juce::String& title, const juce::String& message)
{
    // A warning with a single OK button, shown through the replaceable showMessageBox.
    showMessageBox(juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::WarningIcon)
                       .withTitle(title)
                       .withMessage(message)
                       .withButton(TRANS("OK")));
}
