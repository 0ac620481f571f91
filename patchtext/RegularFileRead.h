#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Reads a whole file that must stay small, as patch files and saved states are. Only a regular file is
// opened: opening a FIFO waits for a writer (with the whole application), a device may never end or do
// something on opening. The read stops past the limit, since the size on disk holds only until the file grows.
struct RegularFileRead
{
    enum class Outcome {
        read,
        unreadable, // not there, or it could not be opened or read
        notRegular, // a folder, a FIFO, a device and the like
        tooLarge,   // more than the limit
    };

    Outcome outcome = Outcome::unreadable;
    // For read: the whole file.
    std::vector<char> bytes;
    // For tooLarge: the file's size in bytes, as far as it was found out.
    juce::int64 size = 0;
};

RegularFileRead readRegularFile(const juce::File& file, juce::int64 maxBytes);
