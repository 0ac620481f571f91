#include "plugin/StandaloneSettings.h"

#include "patchtext/SafeFileWrite.h"

juce::File StandaloneSettings::defaultFile(const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options.getDefaultFile();
}

StandaloneSettings::StandaloneSettings(const juce::File& settingsFile) : file(settingsFile)
{
    // JUCE's reader knows every form its properties file has been written in; told not to, it never saves.
    juce::PropertiesFile::Options readOnly;
    readOnly.doNotSave = true;
    juce::PropertiesFile stored(file, readOnly);
    getAllProperties() = stored.getAllProperties();
}

StandaloneSettings::~StandaloneSettings()
{
    saveIfNeeded();
}

bool StandaloneSettings::save()
{
    const juce::ScopedLock lock(getLock());
    stopTimer();

    if (file == juce::File() || file.isDirectory() || file.getParentDirectory().createDirectory().failed())
        return false;

    // The document JUCE's properties file writes, element for element, so that files from before and
    // after read alike: a value that parses as XML (the audio set-up) is kept as an element.
    juce::XmlElement document("PROPERTIES");
    const auto& properties = getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* entry = document.createNewChildElement("VALUE");
        entry->setAttribute("name", properties.getAllKeys()[i]);
        if (auto element = juce::parseXML(properties.getAllValues()[i]))
            entry->addChildElement(element.release());
        else
            entry->setAttribute("val", properties.getAllValues()[i]);
    }
    juce::MemoryOutputStream text;
    document.writeTo(text, {});

    if (writeFileSafely(file, text.getData(), text.getDataSize()) != WriteResult::written)
        return false;
    needsWriting = false;
    return true;
}

bool StandaloneSettings::saveIfNeeded()
{
    const juce::ScopedLock lock(getLock());
    return !needsWriting || save();
}

void StandaloneSettings::propertyChanged()
{
    const juce::ScopedLock lock(getLock());
    needsWriting = true;
    startTimer(juce::PropertiesFile::Options().millisecondsBeforeSaving);
}

void StandaloneSettings::timerCallback()
{
    saveIfNeeded();
}
