#include "ui/PatchFiles.h"

#include "engine/engine.h"
#include "plugin/SurrgartenProcessor.h"
#include "plugin/XmlTextCheck.h"
#include "ui/Text.h"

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
    ReadResult result;
    result.outcome = ReadOutcome::notAPatch;

    // Text editors like to put a byte-order mark in front; JUCE's own file reading skips it too.
    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark(text))
    {
        text += 3;
        length -= 3;
    }
    if (length == 0 || length > static_cast<size_t>(maxBytes) || !xmlcheck::xmlTextIsSafe({text, length}))
        return result;

    // Built from the text alone, the document has no input source: an external entity or document type
    // reads as nothing instead of opening the file it names.
    juce::XmlDocument document(velmo::text({text, length}));
    const auto root = document.getDocumentElement();
    if (root == nullptr || !root->getTagName().equalsIgnoreCase(SurrgartenProcessor::patchType.toString()))
        return result;

    const auto tree = juce::ValueTree::fromXml(*root);
    if (!tree.isValid())
        return result;

    auto patch = SurrgartenProcessor::treeToPatch(tree);
    if (!sg::Engine::withinModuleLimit(patch))
        return result;
    result.outcome = ReadOutcome::patch;
    result.patch = std::move(patch);
    return result;
}

ReadResult read(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return {};

    ReadResult refused;
    refused.outcome = ReadOutcome::notAPatch;

    // Only a regular file is opened: opening a FIFO waits for a writer, a device may never end or do
    // something on opening. The descriptor is checked again, and opened without waiting, in case the file
    // was swapped for another kind in between.
    const auto path = file.getFullPathName();
    struct stat info{};
    if (::stat(path.toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return refused;
    const int descriptor = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return refused;
    const juce::ScopeGuard closeDescriptor{[descriptor] { ::close(descriptor); }};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return refused;

    // The size on disk is only a first answer (a growing file reports none that holds), so the read itself
    // stops past the limit.
    if (info.st_size > maxBytes)
        return refused;
    std::vector<char> data;
    data.reserve(static_cast<size_t>(info.st_size));
    char chunk[16384];
    for (;;)
    {
        const auto got = ::read(descriptor, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused;
        if (got == 0)
            break;
        if (data.size() + static_cast<size_t>(got) > static_cast<size_t>(maxBytes))
            return refused;
        data.insert(data.end(), chunk, chunk + got);
    }

    return readText(data.data(), data.size());
}

WriteResult write(const juce::File& target, const sg::PatchData& patch)
{
    const auto xml = SurrgartenProcessor::patchToTree(patch).createXml();
    if (xml == nullptr)
        return WriteResult::failed;

    juce::MemoryOutputStream text;
    xml->writeTo(text, {});
    return writeFileSafely(target, text.getData(), text.getDataSize());
}

} // namespace patchfile
