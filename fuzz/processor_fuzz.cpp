// Three fuzz targets through the JUCE processor in one binary, so that JUCE is compiled once; the name the
// binary is started under picks the target (the build links sg_fuzz_patch_xml, sg_fuzz_patch_file and
// sg_fuzz_state to it).
//
// patch_xml: fuzz bytes as the text of a patch file, read as the editor reads one (patchfile::readText):
// checked text -> XML -> patch tree -> sg::PatchData -> loaded into the processor -> played; whatever loads
// must then survive saving as a tree and as a patch file unchanged.
//
// patch_file: the same bytes written into a real file and opened as the editor opens one (patchfile::read).
//
// state: fuzz bytes as a saved state handed to setStateInformation. A state that cannot carry a patch
// never changes the patch that is playing; whatever is accepted plays; another processor (with a past of
// its own) that restores its save plays the same host parameter values, editor fields and patch, and
// saves the same bytes.

#include "processor_support.h"

#include "patchtext/PatchFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{

enum class Target {
    patchXml,
    patchFile,
    state,
};
Target target = Target::patchXml;

// What a musician gets back from a saved state: the values the audio block reads, the editor's size and
// zoom, and the patch.
void requireSameInstrument(SurrgartenProcessor& saver, SurrgartenProcessor& restored)
{
    for (auto* parameter : saver.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*parameter).paramID;
        sgfuzz::require(saver.parameters.getRawParameterValue(id)->load() ==
                            restored.parameters.getRawParameterValue(id)->load(),
                        "a restored save plays the saver's host parameter values");
    }
    sgfuzz::require(saver.editorWidth == restored.editorWidth && saver.editorHeight == restored.editorHeight &&
                        saver.editorZoom == restored.editorZoom,
                    "a restored save has the saver's editor size and zoom");
    sgfuzz::require(saver.patchEngine.getPatch() == restored.patchEngine.getPatch(),
                    "a restored save plays the saver's patch");
}

void playAndSave(const sg::PatchData& patch)
{
    SurrgartenProcessor& processor = sgfuzz::processorNamed(0);
    processor.loadPatch(patch);
    sgfuzz::playBlocks(processor);

    sgfuzz::requireRoundTrip(processor.patchEngine);
    const sg::PatchData saved = processor.patchEngine.getPatch();
    const auto tree = SurrgartenProcessor::patchToTree(saved);
    sgfuzz::require(saved == SurrgartenProcessor::treeToPatch(tree), "patchToTree -> treeToPatch gives the same patch");
    // As the editor saves it, so the text check must let it through.
    const auto written = tree.createXml();
    sgfuzz::require(written != nullptr, "a saved patch has XML");
    juce::MemoryOutputStream text;
    written->writeTo(text, {});
    const auto reread = patchfile::readText(static_cast<const char*>(text.getData()), text.getDataSize());
    sgfuzz::require(reread.outcome == patchfile::ReadOutcome::patch, "a written patch file reads as a patch");
    sgfuzz::require(saved == reread.patch, "a patch file read back gives the same patch");
}

int patchTextInput(const uint8_t* data, size_t size)
{
    const auto result = patchfile::readText(reinterpret_cast<const char*>(data), size);
    if (result.outcome == patchfile::ReadOutcome::patch)
        playAndSave(result.patch);
    return 0;
}

// One file for the whole run, made again for every input and removed at exit.
const std::string& patchFilePath()
{
    static const std::string path = [] {
        std::string made = (std::filesystem::temp_directory_path() /
                            ("sg_fuzz_patch_file_" + std::to_string(getpid()) + ".surrgarten"))
                               .string();
        static std::string removedAtExit = made;
        std::atexit([] { std::remove(removedAtExit.c_str()); });
        return made;
    }();
    return path;
}

int patchFileInput(const uint8_t* data, size_t size)
{
    const auto& path = patchFilePath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    sgfuzz::require(out != nullptr, "the input file can be made");
    sgfuzz::require(std::fwrite(data, 1, size, out) == size, "the input is written to its file");
    std::fclose(out);

    const auto result = patchfile::read(juce::File(juce::String::fromUTF8(path.c_str())));
    sgfuzz::require(result.outcome != patchfile::ReadOutcome::noFile, "an existing file is read");
    if (result.outcome == patchfile::ReadOutcome::patch)
        playAndSave(result.patch);
    return 0;
}

int stateInput(const uint8_t* data, size_t size)
{
    SurrgartenProcessor& processor = sgfuzz::processorNamed(0);
    processor.loadPatch(sg::makeTemplate(1 + static_cast<int>(size % 5)));
    const sg::PatchData before = processor.patchEngine.getPatch();

    processor.setStateInformation(data, static_cast<int>(size));

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find("PATCH") == std::string_view::npos)
        sgfuzz::require(before == processor.patchEngine.getPatch(), "a state without a patch keeps the playing patch");
    sgfuzz::playBlocks(processor);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    SurrgartenProcessor& other = sgfuzz::processorNamed(1);
    other.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    requireSameInstrument(processor, other);
    juce::MemoryBlock savedAgain;
    other.getStateInformation(savedAgain);
    sgfuzz::require(saved == savedAgain, "save -> restore -> save gives the same bytes");
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* name = *argc > 0 ? (*argv)[0] : "";
    if (std::strstr(name, "state") != nullptr)
        target = Target::state;
    else if (std::strstr(name, "patch_file") != nullptr)
        target = Target::patchFile;
    sgfuzz::initialiseJuce();
    if (target == Target::state)
        sgfuzz::writeSeedsIfAsked([](int index) {
            SurrgartenProcessor& processor = sgfuzz::processorNamed(0);
            processor.loadPatch(sg::makeTemplate(index));
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            return state;
        });
    else
        sgfuzz::writeSeedsIfAsked([](int index) {
            const auto text = SurrgartenProcessor::patchToTree(sg::makeTemplate(index)).toXmlString();
            return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    switch (target)
    {
    case Target::state:
        return stateInput(data, size);
    case Target::patchFile:
        return patchFileInput(data, size);
    case Target::patchXml:
        break;
    }
    return patchTextInput(data, size);
}
