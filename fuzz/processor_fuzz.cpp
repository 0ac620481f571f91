// Two fuzz targets through the JUCE processor in one binary, so that JUCE is compiled once; the name the
// binary is started under picks the target (the build links sg_fuzz_patch_xml and sg_fuzz_state to it).
//
// patch_xml: fuzz bytes as the text of a patch file: XML -> patch tree -> sg::PatchData -> loaded into the
// processor -> played; whatever loads must then survive saving as a tree and as text unchanged.
//
// state: fuzz bytes as a saved state handed to setStateInformation. A state that cannot carry a patch
// never changes the patch that is playing; whatever is accepted plays; another processor (with a past of
// its own) that restores its save plays the same host parameter values, editor fields and patch, and
// saves the same bytes.

#include "processor_support.h"

#include <cstring>
#include <string_view>

namespace
{

bool fuzzingStates = false;

// What a musician gets back from a saved state: the values the audio block reads, the editor's size and
// zoom, and the patch.
void requireSameInstrument(SurrgartenProcessor& saver, SurrgartenProcessor& restored)
{
    for (auto* parameter : saver.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*parameter).paramID;
        sgfuzz::require(saver.parameters.getRawParameterValue(id)->load()
                            == restored.parameters.getRawParameterValue(id)->load(),
                        "a restored save plays the saver's host parameter values");
    }
    sgfuzz::require(saver.editorWidth == restored.editorWidth && saver.editorHeight == restored.editorHeight
                        && saver.editorZoom == restored.editorZoom,
                    "a restored save has the saver's editor size and zoom");
    sgfuzz::require(saver.patchEngine.getPatch() == restored.patchEngine.getPatch(),
                    "a restored save plays the saver's patch");
}

int patchFileInput(const uint8_t* data, size_t size)
{
    // Patch files are read as saved states are: text JUCE's parser cannot take is refused unread.
    if (!SurrgartenProcessor::xmlTextIsSafe(reinterpret_cast<const char*>(data), size))
        return 0;
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto xml = juce::parseXML(text);
    if (xml == nullptr)
        return 0;

    SurrgartenProcessor& processor = sgfuzz::processorNamed(0);
    processor.loadPatch(SurrgartenProcessor::treeToPatch(juce::ValueTree::fromXml(*xml)));
    sgfuzz::playBlocks(processor);

    sgfuzz::requireRoundTrip(processor.patchEngine);
    const sg::PatchData saved = processor.patchEngine.getPatch();
    const auto tree = SurrgartenProcessor::patchToTree(saved);
    sgfuzz::require(saved == SurrgartenProcessor::treeToPatch(tree),
                    "patchToTree -> treeToPatch gives the same patch");
    const auto written = juce::parseXML(tree.toXmlString());
    sgfuzz::require(written != nullptr, "a written patch file parses");
    sgfuzz::require(saved == SurrgartenProcessor::treeToPatch(juce::ValueTree::fromXml(*written)),
                    "a patch file read back gives the same patch");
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
        sgfuzz::require(before == processor.patchEngine.getPatch(),
                        "a state without a patch keeps the playing patch");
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
    fuzzingStates = *argc > 0 && std::strstr((*argv)[0], "state") != nullptr;
    sgfuzz::initialiseJuce();
    if (fuzzingStates)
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
    return fuzzingStates ? stateInput(data, size) : patchFileInput(data, size);
}
