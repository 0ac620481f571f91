#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace velmo
{

// Every text of ours is UTF-8: the kinds' names and helps, and the German texts written in the sources.
inline juce::String text(std::string_view utf8)
{
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

} // namespace velmo
