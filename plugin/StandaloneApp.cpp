// The stand-alone application: JUCE's own, with its window, audio set-up and order of shutting down
// unchanged, but with settings that are saved safely (JUCE's application saves its properties file without
// noticing a short write, so a full disk would replace the settings with a truncated file), and with the
// window whose "Options" menu asks before it replaces the patch.

#include "plugin/StandaloneSettings.h"
#include "plugin/StandaloneWindow.h"

#include <csignal>
#include <memory>

namespace
{

class StandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // A write past a file size limit then fails like one on a full disk, and the safe writer keeps the
        // file from before; by default the signal would end the application and lose the session. The
        // plug-in leaves its host's signals alone.
        std::signal(SIGXFSZ, SIG_IGN);

        settings = std::make_unique<StandaloneSettings>(StandaloneSettings::defaultFile(getApplicationName()));
        mainWindow = std::make_unique<StandaloneWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.get());
        mainWindow->setVisible(true);
    }

    // The window stores its place and the audio set-up as it goes; the file is written last.
    void shutdown() override
    {
        mainWindow = nullptr;
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Dialogs close asynchronously: ask again once they have gone.
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<StandaloneSettings> settings;
    std::unique_ptr<StandaloneWindow> mainWindow;
};

} // namespace

// JUCE's stand-alone wrapper starts the application through this.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
