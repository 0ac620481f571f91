#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Replaces a file's content so that it is either all new or all old, whatever happens on the way: the bytes
// go into a temporary file beside the target, every one of them is checked to have reached the disk, and
// only then does the temporary file take the target's place (with the mode the old file had), after which
// the folder is synced so that the new name survives a power cut. A target that is a symbolic link has its
// final target written, as editors do, and the link stays. A content larger than the process may let a file
// grow ("ulimit -f") fails the write instead of ending the process with the limit's signal. On anything but
// written the target is as it was, and no temporary file is left.
enum class WriteResult {
    written,
    failed,
    writeProtected, // the target has no write permission: refused, as editors refuse it, not replaced
};
WriteResult writeFileSafely(const juce::File& target, const void* data, size_t size);
