#include "patchtext/SafeFileWrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// As many links as the kernel itself follows in one path; more than that is a loop.
constexpr int maxLinksFollowed = 40;

// The file a chain of symbolic links ends in (the path itself when it is none), or no file for a loop.
juce::File finalTarget(juce::File file)
{
    for (int hop = 0; hop < maxLinksFollowed; ++hop)
    {
        if (!file.isSymbolicLink())
            return file;
        file = file.getLinkedTarget(); // a relative link is taken from the link's own folder
    }
    return {};
}

bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A full disk or a file size limit shows as a short count first and an error on the next call.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Hidden, told apart by the number, and no longer than a name may be in the folder: it is the target's name
// with more around it, so a target's name near that length is cut short for it, where a character begins.
juce::String temporaryName(const juce::String& targetName, int number, long longestName)
{
    const auto suffix = "." + juce::String::toHexString(number).paddedLeft('0', 8) + ".tmp";
    const auto room = static_cast<size_t>(std::max(0L, longestName - 1 - suffix.length()));
    const char* name = targetName.toRawUTF8();
    auto length = targetName.getNumBytesAsUTF8();
    if (length > room)
    {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xc0) == 0x80)
            --length;
    }
    return "." + juce::String::fromUTF8(name, static_cast<int>(length)) + suffix;
}

// A file may grow only as far as the process's soft limit lets it ("ulimit -f", "prlimit --fsize"); the
// system answers a write past it with SIGXFSZ, whose default action ends the process, a plug-in's host as
// well. A content that cannot fit is refused before the first byte.
bool fitsTheFileSizeLimit(size_t size)
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

// The limit can still be lowered while the bytes go out (by another thread, or from outside with prlimit).
// The signal of a refused write goes to the thread that wrote, so this thread holds it back meanwhile and
// takes it away once a write was refused for the limit; how the process handles the signal, which is its
// owner's (or the host's) choice, stays as it was.
class FileSizeSignalHeldBack
{
public:
    FileSizeSignalHeldBack()
    {
        sigemptyset(&fileSize);
        sigaddset(&fileSize, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &fileSize, &before);
    }
    ~FileSizeSignalHeldBack()
    {
        if (limitPassed)
        {
            const timespec noWait{};
            sigtimedwait(&fileSize, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    FileSizeSignalHeldBack(const FileSizeSignalHeldBack&) = delete;
    FileSizeSignalHeldBack& operator=(const FileSizeSignalHeldBack&) = delete;

    bool limitPassed = false;

private:
    sigset_t fileSize{};
    sigset_t before{};
};

// Editors refuse a file whose write permission was taken away, and so does this. Root may write any file,
// so the mode decides as well: a file without a write bit is protected, whoever saves.
bool isWriteProtected(const juce::File& file, const struct stat& info)
{
    return (info.st_mode & 0222) == 0 ||
           ::faccessat(AT_FDCWD, file.getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) != 0;
}

// The temporary file beside the target: closed, and removed unless it took the target's place.
struct Temporary
{
    juce::String path;
    int fd = -1;
    bool moved = false;

    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!moved && path.isNotEmpty())
            ::unlink(path.toRawUTF8());
    }

    bool create(const juce::File& target, mode_t mode)
    {
        juce::Random random;
        const auto longestName = ::pathconf(target.getParentDirectory().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto candidate = target.getSiblingFile(
                temporaryName(target.getFileName(), random.nextInt(), longestName > 0 ? longestName : NAME_MAX));
            fd = ::open(candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0)
            {
                path = candidate.getFullPathName();
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    bool close()
    {
        const auto result = ::close(fd);
        fd = -1;
        return result == 0; // a network file system may report a failed write only here
    }
};

void syncFolder(const juce::File& folder)
{
    const auto fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

WriteResult writeFileSafely(const juce::File& target, const void* data, size_t size)
{
    const auto file = finalTarget(target);
    if (file == juce::File())
        return WriteResult::failed;

    // A replaced file keeps its mode; the temporary file starts with no more rights than that, so the new
    // content is never readable by anyone the old was hidden from. A new file gets the usual mode.
    struct stat old{};
    const bool replacing = ::stat(file.getFullPathName().toRawUTF8(), &old) == 0;
    if (!replacing && errno != ENOENT)
        return WriteResult::failed;
    if (replacing && !S_ISREG(old.st_mode))
        return WriteResult::failed;
    if (replacing && isWriteProtected(file, old))
        return WriteResult::writeProtected;
    if (!fitsTheFileSizeLimit(size))
        return WriteResult::failed;
    const mode_t creationMode = replacing ? (old.st_mode & 0777) : 0666;

    FileSizeSignalHeldBack heldBack;
    Temporary temporary;
    if (!temporary.create(file, creationMode))
        return WriteResult::failed;
    if (!writeAll(temporary.fd, static_cast<const char*>(data), size))
    {
        heldBack.limitPassed = errno == EFBIG;
        return WriteResult::failed;
    }
    if (replacing && ::fchmod(temporary.fd, old.st_mode & 07777) != 0)
        return WriteResult::failed;
    if (::fsync(temporary.fd) != 0 || !temporary.close())
        return WriteResult::failed;

    if (::rename(temporary.path.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return WriteResult::failed;
    temporary.moved = true;

    // The rename is in the folder's own data; until that is on disk a power cut may bring back the old
    // name. The content is in place whatever this answers, and some file systems cannot sync a folder, so
    // its failure is not the write's.
    syncFolder(file.getParentDirectory());
    return WriteResult::written;
}
