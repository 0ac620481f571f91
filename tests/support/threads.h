#pragma once

// The other threads of a running instrument, for tests that run beside them: an audio device that calls back
// block after block, a display that reads what the audio thread writes, and an edit that holds locks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sgtest
{

// How often a device calls back in the concurrency tests: in between, the audio lock is free, as with a real
// device. A thread that retried at once could keep an edit waiting for good on a slow (sanitised) build.
inline constexpr std::chrono::microseconds devicePeriod{300};

// Calls `step(round)` on a thread of its own, round after round, until it is stopped or destroyed; after each
// round it sleeps for `pause` (an audio device's period), or with no pause only yields.
class RepeatingThread
{
public:
    template <typename Step>
    explicit RepeatingThread(Step step, std::chrono::microseconds pause = {})
        : worker([this, step = std::move(step), pause]() mutable {
              for (int round = 0; !stopped.load(); ++round)
              {
                  step(round);
                  rounds.fetch_add(1);
                  if (pause.count() > 0)
                      std::this_thread::sleep_for(pause);
                  else
                      std::this_thread::yield();
              }
          })
    {
    }

    ~RepeatingThread() { stop(); }

    RepeatingThread(const RepeatingThread&) = delete;
    RepeatingThread& operator=(const RepeatingThread&) = delete;

    // Lets the round under way finish, then ends the thread.
    void stop()
    {
        stopped = true;
        if (worker.joinable())
            worker.join();
    }

    int roundsDone() const { return rounds.load(); }

private:
    std::atomic<bool> stopped{false};
    std::atomic<int> rounds{0};
    std::thread worker; // last: it starts once the rest is ready
};

// Holds the locks given on a thread of its own from construction until destruction, as a long edit holds the
// engine's, so that a test can show what goes on without them. Given a limit, it lets go after that long and
// says so: code that waits for the locks then goes on, and the test fails instead of hanging.
template <typename... Mutexes>
class LocksHeld
{
public:
    explicit LocksHeld(Mutexes&... mutexes) { hold(mutexes...); }
    LocksHeld(std::chrono::milliseconds limit, Mutexes&... mutexes) : limit(limit) { hold(mutexes...); }

    ~LocksHeld()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        holder.join();
    }

    LocksHeld(const LocksHeld&) = delete;
    LocksHeld& operator=(const LocksHeld&) = delete;

    // Whether the holder let go at its limit, before it was released.
    bool gaveUp() const { return gaveUpWaiting.load(); }

private:
    void hold(Mutexes&... mutexes)
    {
        holder = std::thread([this, &mutexes...] {
            std::scoped_lock locks(mutexes...);
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            const auto isReleased = [this] { return released; };
            if (!limit)
                changed.wait(lock, isReleased);
            else if (!changed.wait_for(lock, *limit, isReleased))
                gaveUpWaiting = true;
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return held; });
    }

    const std::optional<std::chrono::milliseconds> limit{};
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::atomic<bool> gaveUpWaiting{false};
    std::thread holder;
};

} // namespace sgtest
