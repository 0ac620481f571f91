// Kept in a file of its own so that the compiler never sees these next to the code that uses them.

#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace
{

thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t failingFromBytes = SIZE_MAX;
thread_local std::size_t succeedingLeft = SIZE_MAX;

bool failing(std::size_t size)
{
    if (size >= failingFromBytes || succeedingLeft == 0)
        return true;
    if (succeedingLeft != SIZE_MAX)
        --succeedingLeft;
    return false;
}

void* allocateOrNull(std::size_t size)
{
    if (counting)
        ++allocations;
    if (failing(size))
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size)
{
    if (void* p = allocateOrNull(size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    if (failing(size))
        throw std::bad_alloc();
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace sgtest
{

std::size_t allocationsOnThisThread()
{
    return allocations;
}

CountAllocations::CountAllocations() : start(allocations)
{
    counting = true;
}

CountAllocations::~CountAllocations()
{
    counting = false;
}

std::size_t CountAllocations::count() const
{
    return allocations - start;
}

FailAllocations::FailAllocations(std::size_t bytes, std::size_t succeeding)
{
    failingFromBytes = bytes;
    succeedingLeft = succeeding;
}

FailAllocations::~FailAllocations()
{
    failingFromBytes = SIZE_MAX;
    succeedingLeft = SIZE_MAX;
}

} // namespace sgtest
