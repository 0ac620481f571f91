#include "ui/PatchFiles.h"

#include "engine/engine.h"
#include "plugin/SurrgartenProcessor.h"

#include <utility>

namespace patchfile
{

juce::File defaultFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Surrgarten");
}

juce::String defaultFileName() { return "Mein Patch.surrgarten"; }

juce::File withPatchExtension(const juce::File& chosen) { return chosen.withFileExtension("surrgarten"); }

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
    if (length == 0 || length > static_cast<size_t>(maxBytes) || !SurrgartenProcessor::xmlTextIsSafe(text, length))
        return result;

    // Built from the text alone, the document has no input source: an external entity or document type
    // reads as nothing instead of opening the file it names.
    juce::XmlDocument document(juce::String::fromUTF8(text, static_cast<int>(length)));
    const auto root = document.getDocumentElement();
    if (root == nullptr || !root->getTagName().equalsIgnoreCase("PATCH"))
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

    // The size on disk is only a first answer (a device or a growing file reports none that holds), so the
    // read itself stops one byte past the limit.
    if (file.getSize() > maxBytes)
        return refused;
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return refused;
    juce::MemoryBlock data;
    const auto bytesRead = in.readIntoMemoryBlock(data, static_cast<ssize_t>(maxBytes + 1));
    if (bytesRead > static_cast<size_t>(maxBytes))
        return refused;

    return readText(static_cast<const char*>(data.getData()), data.getSize());
}

bool write(const juce::File& target, const sg::PatchData& patch)
{
    const auto xml = SurrgartenProcessor::patchToTree(patch).createXml();
    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream text;
    xml->writeTo(text, {});

    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(text.getData(), text.getDataSize()))
            return false;
        out.flush(); // syncs to disk, so a failure to store the bytes shows in the status below
        if (out.getStatus().failed())
            return false;
    }
    // The stream drops a short write from its buffer unreported (a full disk); the size on disk tells.
    if (temporary.getFile().getSize() != static_cast<juce::int64>(text.getDataSize()))
        return false;
    // A failed rename leaves the target alone; the temporary file goes with the object either way.
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace patchfile
