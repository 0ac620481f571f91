#pragma once

#include "engine/patch_data.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

// The one way from text to a patch, taken by patch files and saved states alike, so that every check and
// bound holds for both: the size, the text check in front of JUCE's parser, the root element and the number
// of modules. And the one way from a patch to a patch file's text, held to the same checks.
namespace patchtext
{

// A patch is a few kilobytes and a saved state a few more; anything near this is neither, and is never
// parsed.
inline constexpr size_t maxBytes = 4 * 1024 * 1024;

enum class Container {
    patchFile,  // the root is the patch tree, "PATCH" in any letter case
    savedState, // the root is "SURRGARTEN" in any letter case; the patch, if any, its first "PATCH" child
};

enum class Refusal {
    none,
    notAPatch,      // not the text of this container: malformed, unsafe for JUCE's parser, another root
    tooLarge,       // more than maxBytes
    tooManyModules, // more modules than a patch may hold
};

struct Reading
{
    Refusal refusal = Refusal::notAPatch;
    // The document's root and the tree made of it, kept for a saved state's other contents.
    std::unique_ptr<juce::XmlElement> root;
    juce::ValueTree tree;
    // Absent for a saved state without a patch.
    std::optional<sg::PatchData> patch;
    // For tooManyModules: the modules the limit counts.
    size_t modules = 0;
};

Reading read(std::string_view text, Container container);

// The text of a patch file holding the patch: the patch tree as XML. Nothing when read would refuse that
// text, so that what is saved opens again.
std::optional<juce::MemoryBlock> fileText(const sg::PatchData& patch);

} // namespace patchtext
