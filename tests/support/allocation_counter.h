#pragma once

// Counts heap allocations made by the current thread while a CountAllocations is alive. Every global operator
// new of a test binary that links allocation_counter.cpp is replaced to do so; only the thread that counts is
// counted, so the other threads a test or JUCE runs meanwhile do not disturb the figure.

#include <cstddef>

namespace sgtest
{

std::size_t allocationsOnThisThread();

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
