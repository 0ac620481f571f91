#pragma once

// Work measured on the calling thread's own CPU clock: ctest runs the tests side by side, and on a busy machine
// the wall clock counts the time others had the core, which no fault of the code under test causes.

#include <ctime>
#include <functional>

namespace sgtest
{

// How many times slower a sanitized build runs the code under test than a user's build: a bound on time is
// stretched by this much there, and only there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int sanitizerSlowdown = 8;
#else
inline constexpr int sanitizerSlowdown = 1;
#endif

inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU seconds the calling thread spends in work.
inline double cpuSecondsOf(const std::function<void()>& work)
{
    const double start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

} // namespace sgtest
