#pragma once

// Counts heap allocations made by the current thread while a CountAllocations is alive. Every global operator
// new of a test binary that links allocation_counter.cpp is replaced to do so; only the thread that counts is
// counted, so the other threads a test or JUCE runs meanwhile do not disturb the figure. Beside that count, the
// bytes that operator new has handed out on any thread and not had back, and their peak.

#include <cstddef>

namespace sgtest
{

std::size_t allocationsOnThisThread();

// The bytes held through operator new now, over all threads, and the most held since resetPeakBytesHeld (or
// since the start). Memory that JUCE takes with malloc directly is not seen.
std::size_t bytesHeld();
std::size_t peakBytesHeld();
void resetPeakBytesHeld();

class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();
    std::size_t count() const;

private:
    std::size_t start;
};

} // namespace sgtest
