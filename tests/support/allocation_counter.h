#pragma once

// Counts heap allocations made by the current thread while a CountAllocations is alive, and fails them while a
// FailAllocations is. Every global operator new of a test binary that links allocation_counter.cpp is replaced
// to do so; only the thread that counts (or fails) is affected, so the other threads a test or JUCE runs
// meanwhile neither disturb the figure nor fail. Beside that count, the bytes that operator new has handed out
// on any thread and not had back, and their peak.

#include <cstddef>
#include <cstdint>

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

// As in a process out of address space: operator new throws std::bad_alloc (its nothrow forms give null) for
// every allocation of at least `bytes` bytes, and for every allocation once `succeeding` have been made.
class FailAllocations
{
public:
    explicit FailAllocations(std::size_t bytes, std::size_t succeeding = SIZE_MAX);
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
};

} // namespace sgtest
