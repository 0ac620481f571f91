#pragma once

#include "engine/patch_data.h"
#include "plugin/SafeFileWrite.h"

#include <juce_core/juce_core.h>

// Patch files: the patch tree as XML text with the extension ".surrgarten", kept by default in the
// "Surrgarten" folder of the user's documents. Reading and writing live here, apart from the dialogs, so
// that every file the editor may meet can be tried without a window.
namespace patchfile
{

// A patch is a few kilobytes; anything near this is not one, and is never read whole.
inline constexpr juce::int64 maxBytes = 4 * 1024 * 1024;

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
    noFile,    // nothing there, or a folder: the user cancelled or the file went away; no message
    notAPatch, // not a regular file, unreadable, too large, not XML, not a patch tree, or more modules than a
               // patch may hold
    patch,
};

struct ReadResult
{
    ReadOutcome outcome = ReadOutcome::noFile;
    sg::PatchData patch;
};

// Reads only a regular file (anything else is not a patch, and is never waited on), at most maxBytes + 1
// bytes, checks the text before JUCE's parser sees it, and parses it with no input source.
ReadResult read(const juce::File& file);
ReadResult readText(const char* text, size_t length);

// Writes the patch tree through writeFileSafely: unless written, an existing target is left as it was.
WriteResult write(const juce::File& target, const sg::PatchData& patch);

} // namespace patchfile
