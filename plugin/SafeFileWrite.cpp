#include "plugin/SafeFileWrite.h"

#include <cerrno>
#include <fcntl.h>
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
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto candidate = target.getSiblingFile("." + target.getFileName() + "." +
                                                         juce::String::toHexString(random.nextInt()) + ".tmp");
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
    const mode_t creationMode = replacing ? (old.st_mode & 0777) : 0666;

    Temporary temporary;
    if (!temporary.create(file, creationMode))
        return WriteResult::failed;
    if (!writeAll(temporary.fd, static_cast<const char*>(data), size))
        return WriteResult::failed;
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
