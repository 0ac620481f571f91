#pragma once

#include "engine/patch_data.h"
#include "patchtext/PatchText.h"
#include "patchtext/SafeFileWrite.h"

#include <juce_core/juce_core.h>

// Patch files: the patch tree as XML text with the extension ".surrgarten", kept by default in the
// "Surrgarten" folder of the user's documents. Reading and writing live here, apart from the dialogs, so
// that every file the editor may meet can be tried without a window.
namespace patchfile
{

// The largest file read, the same bound as for a saved state.
inline constexpr juce::int64 maxBytes = static_cast<juce::int64>(patchtext::maxBytes);

// The extension of a patch file, without its dot.
inline constexpr const char* extension = "surrgarten";

juce::File defaultFolder();
juce::String defaultFileName();
// What the file dialogs show: patch files only.
juce::String pattern();

// The name a chosen file is saved under: its last extension replaced by ".surrgarten" (Bass.xml becomes
// Bass.surrgarten, Bass gets it appended, Bass.v2.surrgarten stays).
juce::File withPatchExtension(const juce::File& chosen);

enum class ReadOutcome {
    noFile,         // nothing there, or a folder: the user cancelled or the file went away; no message
    unreadable,     // there, but it could not be opened or read
    tooLarge,       // more than maxBytes
    notAPatch,      // not a regular file, not XML, not safe to parse or not a patch tree
    tooManyModules, // more modules than a patch may hold
    patch,
};

struct ReadResult
{
    ReadOutcome outcome = ReadOutcome::noFile;
    sg::PatchData patch;
    // For tooLarge: the file's size in bytes, as far as it was found out.
    juce::int64 bytes = 0;
    // For tooManyModules: the modules the limit counts.
    size_t modules = 0;
};

// Reads only a regular file (anything else is not a patch, and is never waited on), no more than maxBytes of
// it (readRegularFile), and hands the text to patchtext::read, as a saved state is.
ReadResult read(const juce::File& file);
ReadResult readText(const char* text, size_t length);

// Writes the patch's file text (patchtext::fileText) through writeFileSafely: unless written, an existing
// target is left as it was. A patch whose text read would refuse is not written, and fails: what is saved
// opens again.
WriteResult write(const juce::File& target, const sg::PatchData& patch);

} // namespace patchfile
