#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// The stand-alone application's settings (audio set-up, the instrument's saved state, the window's place):
// the file JUCE's properties file keeps, in its name, folder and XML form, read by JUCE's own reader, but
// saved through writeFileSafely, so that a save that cannot complete (a full disk) leaves the file from
// before as it was, instead of a truncated one that loses everything on the next start.
class StandaloneSettings final : public juce::PropertySet, private juce::Timer
{
public:
    // Where JUCE's stand-alone application keeps an application's settings: "~/.config/NAME.settings" on
    // Linux, "~/Library/Application Support/NAME.settings" on macOS.
    static juce::File defaultFile(const juce::String& applicationName);

    explicit StandaloneSettings(const juce::File& file);
    ~StandaloneSettings() override; // saves what is not saved yet, as JUCE's properties file does

    // Like JUCE's properties file: a change is saved a few seconds later, or now by these. On false the
    // file is as before and the changes stay to be saved by the next attempt.
    bool save();
    bool saveIfNeeded();

private:
    void propertyChanged() override;
    void timerCallback() override;

    juce::File file;
    bool needsWriting = false; // under the property set's lock
};
