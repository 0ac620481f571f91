#pragma once

#include <cstddef>
#include <string_view>

// The check every saved state and patch file passes before JUCE's XML parser sees it. That parser expands
// entities from a document type without bound (or for ever), recurses once per element level, hangs on an
// instruction followed by text inside an element, and reads past the end of invalid UTF-8; none of that is
// needed for what we write, so such text is refused unread.
namespace xmlcheck
{

// The deepest element we write is a module's parameter in a saved state (SURRGARTEN > PATCH > MODULE >
// PARAM); the rest leaves room for an element or two that a reader skips, and stays far from what the
// parser's recursion can take.
inline constexpr int maxNesting = 8;
// A patch uses a dozen element and attribute names and a saved state two dozen.
inline constexpr size_t maxDistinctNames = 256;
// JUCE's parser gives each element, each run of text and each CDATA section an object of its own, and the
// tree another: the million or more that a text of a few megabytes can hold take over a second to build and
// free. The largest patch the instrument holds has a few thousand elements.
inline constexpr size_t maxNodes = 262144;
// JUCE's parser appends each reference in an attribute value, and the text between two of them, to a string
// that it measures and copies whole every time: a value of a few megabytes made of references takes
// minutes. We write a reference into a value only for an odd character in an id.
inline constexpr size_t maxReferencesPerValue = 64;

// True when the text is strict UTF-8 without NUL bytes and one well-formed element (with an XML
// declaration, comments and instructions around it) whose attribute values are quoted, whose references are
// the five predefined entities or numeric ones for a valid code point, that holds no document type, entity
// declaration or instruction, that nests no deeper than maxNesting, names no more than maxDistinctNames
// different elements and attributes, holds no more than maxNodes elements, runs of text and CDATA sections,
// and no more than maxReferencesPerValue references in any attribute value.
bool xmlTextIsSafe(std::string_view text);

} // namespace xmlcheck
