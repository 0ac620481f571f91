/*
 * Reads a whole file only when it is a regular file within maxBytes. The path is stat'ed to refuse
 * other kinds before any open. The file is opened without blocking, and the descriptor is fstat'ed
 * again so that a path swapped in between is still checked; a scope guard closes it on every
 * return. Chunks are read until end of file, and the running total is checked on each one, because
 * the file may have grown since fstat.
 */
#include "patchtext/RegularFileRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileRead readRegularFile(const juce::File& file, juce::int64 maxBytes)
{
    // Builds a result with no bytes; the size only matters for tooLarge.
    const auto refused = [](RegularFileRead::Outcome outcome, juce::int64 size = 0) {
        RegularFileRead result;
        result.outcome = outcome;
        result.size = size;
        return result;
    };
    using Outcome = RegularFileRead::Outcome;

    // The descriptor is checked again, and opened without waiting, in case the file was swapped for another
    // kind in between.
    const auto path = file.getFullPathName();
    struct stat info{};
    if (::stat(path.toRawUTF8(), &info) != 0)
        return refused(Outcome::unreadable);
    if (!S_ISREG(info.st_mode))
        return refused(Outcome::notRegular);
    // O_NONBLOCK keeps a swapped-in FIFO from waiting, O_NOCTTY keeps a terminal from becoming the
    // controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    const int descriptor = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return refused(Outcome::unreadable);
    const juce::ScopeGuard closeDescriptor{[descriptor] { ::close(descriptor); }};
    if (::fstat(descriptor, &info) != 0)
        return refused(Outcome::unreadable);
    if (!S_ISREG(info.st_mode))
        return refused(Outcome::notRegular);

    // With the 4 MiB bound, a 5 MB file is refused here with its size before any byte is read.
    if (info.st_size > maxBytes)
        return refused(Outcome::tooLarge, info.st_size);
    RegularFileRead result;
    result.bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[16384];
    for (;;)
    {
        const auto got = ::read(descriptor, chunk, sizeof(chunk));
        // A read cut short by a signal before any data is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(Outcome::unreadable);
        if (got == 0)
            break;
        const auto total = result.bytes.size() + static_cast<size_t>(got);
        // Past the limit the reported size is the larger of the stat'ed size and the bytes seen so
        // far, which is only a lower bound.
        if (total > static_cast<size_t>(maxBytes))
            return refused(Outcome::tooLarge, std::max<juce::int64>(info.st_size, static_cast<juce::int64>(total)));
        result.bytes.insert(result.bytes.end(), chunk, chunk + got);
    }
    result.outcome = Outcome::read;
    return result;
}
