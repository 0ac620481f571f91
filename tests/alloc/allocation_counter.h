#pragma once

// Counts heap allocations made by the current thread while a CountAllocations is alive. The global
// operator new of this test binary is replaced to do so (allocation_counter.cpp).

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
