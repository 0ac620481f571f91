// Kept in a file of its own so that the compiler never sees these next to the code that uses them.

#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{

// Per thread: only a thread that has built a CountAllocations counts, and its total only ever
// grows, so CountAllocations measures the difference from a snapshot.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
// Shared by all threads, hence atomic, unlike the per-thread count and failure thresholds.
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peakHeld{0};

void* noteHeld(void* p)
{
    if (p == nullptr)
        return p;
    // The usable size is counted rather than the requested size, because release can only learn
    // the usable size, and both sides must use the same measure for held to return to its level.
    const std::size_t size = malloc_usable_size(p);
    const std::size_t now = held.fetch_add(size) + size;
    std::size_t peak = peakHeld.load();
    // On failure compare_exchange_weak reloads peak, so the loop ends once another thread has
    // stored a peak at least as high, or this store succeeds.
    while (now > peak && !peakHeld.compare_exchange_weak(peak, now))
    {
    }
    return p;
}

void release(void* p)
{
    if (p == nullptr)
        return;
    held.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

thread_local std::size_t failingFromBytes = SIZE_MAX;
thread_local std::size_t succeedingLeft = SIZE_MAX;

bool failing(std::size_t size)
{
    // With both thresholds at SIZE_MAX nothing fails; with succeeding 2, the first two allocations
    // succeed and every later one fails.
    if (size >= failingFromBytes || succeedingLeft == 0)
        return true;
    if (succeedingLeft != SIZE_MAX)
        --succeedingLeft;
    return false;
}

void* allocateOrNull(std::size_t size)
{
    // Counted before the failure check, so refused allocations count too.
    if (counting)
        ++allocations;
    if (failing(size))
        return nullptr;
    // A zero-byte request still gets a real pointer.
    return noteHeld(std::malloc(size == 0 ? 1 : size));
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
    // aligned_alloc takes a multiple of the alignment: 10 bytes at alignment 64 become 64.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return noteHeld(p);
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
// Every delete form frees with std::free, which takes memory from both malloc and aligned_alloc.
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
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
    // One flag per thread, so destroying any CountAllocations stops counting on that thread.
    counting = false;
}

std::size_t bytesHeld()
{
    return held.load();
}

std::size_t peakBytesHeld()
{
    return peakHeld.load();
}

void resetPeakBytesHeld()
{
    // The peak restarts from what is held now, not from 0.
    peakHeld.store(held.load());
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
    // Restores "never fail", not any earlier FailAllocations' thresholds.
    failingFromBytes = SIZE_MAX;
    succeedingLeft = SIZE_MAX;
}

} // namespace sgtest
