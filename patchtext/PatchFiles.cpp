#include "patchtext/PatchFiles.h"

#include "engine/engine.h"
#include "plugin/SurrgartenProcessor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace patchfile
{

juce::File defaultFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Surrgarten");
}

juce::String defaultFileName()
{
    return juce::String("Mein Patch.") + extension;
}

juce::String pattern()
{
    return juce::String("*.") + extension;
}

juce::File withPatchExtension(const juce::File& chosen)
{
    return chosen.withFileExtension(extension);
}

ReadResult readText(const char* text, size_t length)
{
    // Text editors like to put a byte-order mark in front; JUCE's own file reading skips it too.
    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark(text))
    {
        text += 3;
        length -= 3;
    }

    auto reading = patchtext::read({text, length}, patchtext::Container::patchFile);
    ReadResult result;
    switch (reading.refusal)
    {
    case patchtext::Refusal::none:
        result.outcome = ReadOutcome::patch;
        result.patch = std::move(*reading.patch);
        break;
    case patchtext::Refusal::tooLarge:
        result.outcome = ReadOutcome::tooLarge;
        result.bytes = static_cast<juce::int64>(length);
        break;
    case patchtext::Refusal::tooManyModules:
        result.outcome = ReadOutcome::tooManyModules;
        result.modules = reading.modules;
        break;
    case patchtext::Refusal::notAPatch:
        result.outcome = ReadOutcome::notAPatch;
        break;
    }
    return result;
}

ReadResult read(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return {};

    const auto refused = [](ReadOutcome outcome, juce::int64 bytes = 0) {
        ReadResult result;
        result.outcome = outcome;
        result.bytes = bytes;
        return result;
    };

    // Only a regular file is opened: opening a FIFO waits for a writer, a device may never end or do
    // something on opening. The descriptor is checked again, and opened without waiting, in case the file
    // was swapped for another kind in between.
    const auto path = file.getFullPathName();
    struct stat info{};
    if (::stat(path.toRawUTF8(), &info) != 0)
        return refused(ReadOutcome::unreadable);
    if (!S_ISREG(info.st_mode))
        return refused(ReadOutcome::notAPatch);
    const int descriptor = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return refused(ReadOutcome::unreadable);
    const juce::ScopeGuard closeDescriptor{[descriptor] { ::close(descriptor); }};
    if (::fstat(descriptor, &info) != 0)
        return refused(ReadOutcome::unreadable);
    if (!S_ISREG(info.st_mode))
        return refused(ReadOutcome::notAPatch);

    // The size on disk is only a first answer (a growing file reports none that holds), so the read itself
    // stops past the limit.
    if (info.st_size > maxBytes)
        return refused(ReadOutcome::tooLarge, info.st_size);
    std::vector<char> data;
    data.reserve(static_cast<size_t>(info.st_size));
    char chunk[16384];
    for (;;)
    {
        const auto got = ::read(descriptor, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(ReadOutcome::unreadable);
        if (got == 0)
            break;
        const auto total = data.size() + static_cast<size_t>(got);
        if (total > static_cast<size_t>(maxBytes))
            return refused(ReadOutcome::tooLarge, std::max<juce::int64>(info.st_size, static_cast<juce::int64>(total)));
        data.insert(data.end(), chunk, chunk + got);
    }

    return readText(data.data(), data.size());
}

WriteResult write(const juce::File& target, const sg::PatchData& patch)
{
    // Read would refuse it; said before the text of a patch of any size is made.
    if (!sg::Engine::withinModuleLimit(patch))
        return WriteResult::failed;
    const auto xml = SurrgartenProcessor::patchToTree(patch).createXml();
    if (xml == nullptr)
        return WriteResult::failed;

    juce::MemoryOutputStream text;
    xml->writeTo(text, {});
    if (readText(static_cast<const char*>(text.getData()), text.getDataSize()).outcome != ReadOutcome::patch)
        return WriteResult::failed;
    return writeFileSafely(target, text.getData(), text.getDataSize());
}

} // namespace patchfile
