#pragma once

// Helpers for the processor tests: a module with known output that can be dropped into an engine, and
// the small amount of plumbing the tests share.

#include "engine/engine.h"
#include "engine/module.h"
#include "patchtext/SafeFileWrite.h"
#include "plugin/SurrgartenProcessor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace sgtest
{

// Writes constant levels to its outputs "l" and "r" and notes what the audio thread looked like.
class ConstantSource : public sg::Module
{
public:
    ~ConstantSource() override;
    void process(const sg::ProcessContext& context) override;

    float leftLevel = 0.0f;
    float rightLevel = 0.0f;
    uint32_t floatModeSeen = 0; // MXCSR while processing, where the CPU has one
    int processCalls = 0;

    static std::atomic<int> destroyed;
};

// Adds a ConstantSource to the engine and cables it into the output module; returns it.
ConstantSource* addConstantSource(sg::Engine& engine, float left, float right);

// The processor's modules by id, in engine order (compares patches without caring about kinds).
std::vector<int32_t> moduleIds(sg::Engine& engine);

uint32_t currentFloatMode();
void setFloatMode(uint32_t mode);
inline constexpr uint32_t flushToZeroBits = 0x8040; // FTZ | DAZ

// The largest patch the instrument can hold, as its engine holds it: as many modules as a patch may have,
// of the kind whose saved text is longest, every input cabled, and every number as long as it can be
// written (ten-digit ids, the furthest position, the most negative colour, and for each parameter the
// legal value with the longest text).
sg::PatchData largestPatch();

// What one call cost: the CPU time of the calling thread (which a busy machine does not stretch), and how far
// the process's peak resident memory rose while it ran.
struct ResourceUse
{
    double seconds = 0.0;
    double peakGrowthMiB = 0.0;
};
ResourceUse measureUse(const std::function<void()>& work);

// The most a reader may be asked to work on a text: for each shape that is cheap to write and costly to read
// (references in a value, elements, runs of text, attributes), a text as large as the size limit lets through,
// between the given head and tail (a patch file's root, or a saved state's with a patch in it). Made only when
// asked, as each is megabytes long. Those beyond one of the reader's bounds must be refused, the rest load.
struct HeavyText
{
    const char* what;
    std::function<std::string()> text;
    bool withinBounds;
};
std::vector<HeavyText> heaviestXmlTexts(const std::string& head, const std::string& tail);

// Texts that once crashed or hung the XML reading of patch files and saved states, each with the given root
// element: document types whose entities recurse or multiply, and nesting hidden from a depth count behind
// text, attribute values and comments.
struct HostileText
{
    const char* what;
    std::string text;
};
std::vector<HostileText> hostileXmlTexts(const std::string& root);

// Runs a save as a user whose files may grow to `bytes` only (as under "prlimit --fsize"): in a fresh copy of
// the test's process (the test reruns there up to this call), with the signal the limit sends at its default
// action, so a write that provokes it ends the copy alone. `save` checks what became of the files and says so
// in a line that must match `verdict`.
void expectUnderFileSizeLimit(size_t bytes, const std::function<std::string()>& save, const std::string& verdict);

} // namespace sgtest

// Failures name a write's result instead of showing its bytes.
void PrintTo(WriteResult result, std::ostream* out);
