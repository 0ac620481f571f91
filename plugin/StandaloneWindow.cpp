#include "plugin/StandaloneWindow.h"

#include "patchtext/SafeFileWrite.h"
#include "ui/SurrgartenEditor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

enum class StateFileRead {
    read,
    tooLarge,
    unreadable, // missing, not a regular file, empty, or a read error
};

// JUCE reads the whole file, however large. Only a regular file is opened (a FIFO would wait for a writer
// with the whole application, a device might never end), and the read stops past the limit, as the size
// on disk holds only until the file grows.
StateFileRead readStateFile(const juce::File& file, juce::MemoryBlock& state)
{
    const auto path = file.getFullPathName();
    struct stat info{};
    if (::stat(path.toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return StateFileRead::unreadable;
    if (info.st_size > StandaloneWindow::maxStateFileBytes)
        return StateFileRead::tooLarge;
    const int descriptor = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return StateFileRead::unreadable;
    const juce::ScopeGuard closeDescriptor{[descriptor] { ::close(descriptor); }};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return StateFileRead::unreadable;

    juce::MemoryOutputStream bytes(state, false);
    char chunk[16384];
    for (;;)
    {
        const auto got = ::read(descriptor, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return StateFileRead::unreadable;
        if (got == 0)
            break;
        if (static_cast<juce::int64>(bytes.getDataSize()) + got > StandaloneWindow::maxStateFileBytes)
            return StateFileRead::tooLarge;
        bytes.write(chunk, static_cast<size_t>(got));
    }
    bytes.flush();
    return bytes.getDataSize() > 0 ? StateFileRead::read : StateFileRead::unreadable;
}

} // namespace

StandaloneWindow::StandaloneWindow(const juce::String& title, juce::Colour backgroundColour,
                                   juce::PropertySet* settings)
    : juce::StandaloneFilterWindow(title, backgroundColour, settings, false)
{
    showFileChooser = [](juce::FileChooser& chooser, int flags, std::function<void(const juce::File&)> onChosen) {
        chooser.launchAsync(flags, [onChosen](const juce::FileChooser& closed) { onChosen(closed.getResult()); });
    };
    showMessageBox = [](const juce::MessageBoxOptions& options) { juce::AlertWindow::showAsync(options, nullptr); };
}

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
    stateFileChooser = std::make_unique<juce::FileChooser>(dialogTitle, pluginHolder->getLastFile(),
                                                           juce::StandalonePluginHolder::getFilePatterns({}));
    showFileChooser(*stateFileChooser, flags,
                    [safe = juce::Component::SafePointer<StandaloneWindow>(this), onChosen](const juce::File& chosen) {
                        if (safe != nullptr)
                            (safe.getComponent()->*onChosen)(chosen);
                    });
}

void StandaloneWindow::saveStateTo(const juce::File& file)
{
    auto* processor = getAudioProcessor();
    if (file == juce::File() || processor == nullptr)
        return;
    rememberStateFile(file);

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    if (writeFileSafely(file, state.getData(), state.getSize()) != WriteResult::written)
        showError(TRANS("Error whilst saving"), TRANS("Couldn't write to the specified file!"));
}

void StandaloneWindow::loadStateFrom(const juce::File& file)
{
    if (file == juce::File())
        return;
    rememberStateFile(file);

    // Shared, not copied: the question keeps its action until it is answered, and the state may be megabytes.
    auto state = std::make_shared<juce::MemoryBlock>();
    switch (readStateFile(file, *state))
    {
    case StateFileRead::tooLarge:
        showError(TRANS("Error whilst loading"), "The file is too large to be a saved state of this instrument.");
        return;
    case StateFileRead::unreadable:
        showError(TRANS("Error whilst loading"), TRANS("Couldn't read from the specified file!"));
        return;
    case StateFileRead::read:
        break;
    }

    askBeforeReplacingThePatch([safe = juce::Component::SafePointer<StandaloneWindow>(this), state] {
        if (safe == nullptr)
            return;
        if (auto* processor = safe->getAudioProcessor())
            processor->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    });
}

// As JUCE does: the next state dialog starts at the file chosen last.
void StandaloneWindow::rememberStateFile(const juce::File& file)
{
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue("lastStateFile", file.getFullPathName());
}

// The same question, in the same place, as before the editor's own ways of replacing the patch.
void StandaloneWindow::askBeforeReplacingThePatch(std::function<void()> replace)
{
    auto* processor = getAudioProcessor();
    if (auto* editor = processor != nullptr ? dynamic_cast<SurrgartenEditor*>(processor->getActiveEditor()) : nullptr)
        editor->confirmReplace(std::move(replace));
    else
        replace();
}

void StandaloneWindow::showError(const juce::String& title, const juce::String& message)
{
    showMessageBox(juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::WarningIcon)
                       .withTitle(title)
                       .withMessage(message)
                       .withButton(TRANS("OK")));
}
