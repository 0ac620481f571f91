#include "patchtext/PatchText.h"

#include "engine/engine.h"
#include "patchtext/PatchTree.h"
#include "patchtext/XmlTextCheck.h"

namespace patchtext
{
Reading read(std::string_view text, Container container)
{
    Reading reading;
    if (text.size() > maxBytes)
    {
        reading.refusal = Refusal::tooLarge;
        return reading;
    }
    if (text.empty() || !xmlcheck::xmlTextIsSafe(text))
        return reading;

    // Built from the text alone, the document has no input source: an external entity or document type
    // reads as nothing instead of opening the file it names.
    juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    auto root = document.getDocumentElement();
    if (root == nullptr)
        return reading;

    const bool isFile = container == Container::patchFile;
    const auto& rootType = isFile ? patchtree::patchType : patchtree::stateType;
    if (!root->getTagName().equalsIgnoreCase(rootType.toString()))
        return reading;

    auto tree = juce::ValueTree::fromXml(*root);
    if (const auto patchTree = isFile ? tree : tree.getChildWithName(patchtree::patchType); patchTree.isValid())
    {
        auto patch = patchtree::toPatch(patchTree);
        if (!sg::Engine::withinModuleLimit(patch))
        {
            reading.refusal = Refusal::tooManyModules;
            reading.modules = sg::Engine::countedModules(patch);
            return reading;
        }
        reading.patch = std::move(patch);
    }
    reading.refusal = Refusal::none;
    reading.root = std::move(root);
    reading.tree = std::move(tree);
    return reading;
}

std::optional<juce::MemoryBlock> fileText(const sg::PatchData& patch)
{
    // Read would refuse it; said before the text of a patch of any size is made.
    if (!sg::Engine::withinModuleLimit(patch))
        return std::nullopt;
    const auto xml = patchtree::toTree(patch).createXml();
    if (xml == nullptr)
        return std::nullopt;

    juce::MemoryBlock text;
    {
        juce::MemoryOutputStream stream(text, false);
        xml->writeTo(stream, {});
    }
    if (read({static_cast<const char*>(text.getData()), text.getSize()}, Container::patchFile).refusal != Refusal::none)
        return std::nullopt;
    return text;
}

} // namespace patchtext
