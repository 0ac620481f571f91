/*
 * Maps patch files on disk to and from sg::PatchData. read refuses a default or missing path,
 * takes the bytes through readRegularFile under maxBytes, and passes them to readText. readText
 * drops a UTF-8 byte-order mark, runs patchtext::read as a patch file, and turns each refusal into
 * a ReadOutcome together with its size or module count. write asks patchtext::fileText for the
 * text; when there is none it fails without touching the target, and otherwise it leaves the
 * replacement to writeFileSafely.
 */
#include "patchtext/PatchFiles.h"

#include "patchtext/RegularFileRead.h"

#include <utility>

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
        // The length is checked to be at least 3 before the mark is tested, so all three bytes lie
        // inside the buffer; the length shrinks with the pointer so the view passed on still ends
        // where the buffer does.
        text += 3;
        length -= 3;
    }

    auto reading = patchtext::read({text, length}, patchtext::Container::patchFile);
    ReadResult result;
    switch (reading.refusal)
    {
    case patchtext::Refusal::none:
        result.outcome = ReadOutcome::patch;
        // Moves the patch out of the reading, which is dropped on return along with the root and
        // tree it also holds.
        result.patch = std::move(*reading.patch);
        break;
    case patchtext::Refusal::tooLarge:
        result.outcome = ReadOutcome::tooLarge;
        // The size reported is the length after any byte-order mark was removed.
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
    // A default File, a missing path or a folder returns the default result, noFile, which calls
    // for no message.
    if (file == juce::File() || !file.existsAsFile())
        return {};

    const auto reading = readRegularFile(file, maxBytes);
    ReadResult result;
    switch (reading.outcome)
    {
    case RegularFileRead::Outcome::read:
        // The bytes belong to reading, a local that stays alive until readText has returned.
        return readText(reading.bytes.data(), reading.bytes.size());
    case RegularFileRead::Outcome::unreadable:
        result.outcome = ReadOutcome::unreadable;
        break;
    case RegularFileRead::Outcome::notRegular:
        // A FIFO or device can pass existsAsFile; it is reported as not a patch rather than as
        // unreadable.
        result.outcome = ReadOutcome::notAPatch;
        break;
    case RegularFileRead::Outcome::tooLarge:
        result.outcome = ReadOutcome::tooLarge;
        result.bytes = reading.size;
        break;
    }
    return result;
}

WriteResult write(const juce::File& target, const sg::PatchData& patch)
{
    const auto text = patchtext::fileText(patch);
    // fileText gives nothing when the module limit is exceeded, the tree yields no XML, or read
    // would refuse its own output; in each of these cases the target is never opened.
    if (!text.has_value())
        return WriteResult::failed;
    return writeFileSafely(target, text->getData(), text->getSize());
}

} // namespace patchfile
