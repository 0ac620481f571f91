// Saving files so that nothing is lost: the shared safe write (modes, links, whole contents) and the
// stand-alone application's settings file, which must survive a full disk and stay the file JUCE writes.

#include "patchtext/SafeFileWrite.h"
#include "plugin/StandaloneSettings.h"
#include "plugin_support.h"
#include "tests/support/cpu_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// A fresh folder for one test, removed with everything in it.
struct ScratchFolder
{
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("sg_saving_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    int entries() const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"); }

    juce::File folder;
};

// The disk fills up while this lives: no file may grow past a few bytes, and a write beyond that comes back
// short, then fails, as on a full disk (not with the signal the limit sends by default).
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        auto tight = saved;
        tight.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

WriteResult writeText(const juce::File& target, const std::string& text)
{
    return writeFileSafely(target, text.data(), text.size());
}

std::string contentOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data.toString().toStdString();
}

mode_t modeOf(const juce::File& file)
{
    struct stat info{};
    ::stat(file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

void link(const juce::String& pointingTo, const juce::File& link)
{
    ASSERT_EQ(::symlink(pointingTo.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

} // namespace

TEST(SafeFileWrite, NewAndReplacedFilesHoldExactlyTheNewBytes)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile("Bass.surrgarten");

    // A shorter content must not keep the old one's tail; an empty one is a file of its own.
    for (const std::string& text : {std::string(20000, 'a'), std::string("kurz"), std::string()})
    {
        SCOPED_TRACE(text.size());
        ASSERT_EQ(WriteResult::written, writeText(target, text));
        EXPECT_EQ(contentOf(target), text);
        EXPECT_EQ(scratch.entries(), 1) << "a temporary file stayed";
    }
}

TEST(SafeFileWrite, ReplacedFileKeepsItsModeAndNewFileFollowsTheUmask)
{
    ScratchFolder scratch;
    for (const mode_t mode : {0600, 0640, 0755, 0664})
    {
        SCOPED_TRACE(mode);
        const auto target = scratch.folder.getChildFile("Privat" + juce::String(mode) + ".surrgarten");
        ASSERT_EQ(WriteResult::written, writeText(target, "alt"));
        ::chmod(target.getFullPathName().toRawUTF8(), mode);
        ASSERT_EQ(WriteResult::written, writeText(target, "neu"));
        EXPECT_EQ(contentOf(target), "neu");
        EXPECT_EQ(modeOf(target), mode);
    }

    const auto previousMask = ::umask(027);
    const auto fresh = scratch.folder.getChildFile("Neu.surrgarten");
    const auto written = writeText(fresh, "neu");
    ::umask(previousMask);
    ASSERT_EQ(written, WriteResult::written);
    EXPECT_EQ(modeOf(fresh), 0640);
}

TEST(SafeFileWrite, LinkedFileIsWrittenThroughItsLinks)
{
    ScratchFolder scratch;
    const auto elsewhere = scratch.folder.getChildFile("Sammlung");
    elsewhere.createDirectory();
    const auto real = elsewhere.getChildFile("Bass.surrgarten");
    ASSERT_EQ(WriteResult::written, writeText(real, "alt"));

    // A chain: an absolute link to a relative one into another folder.
    const auto inner = scratch.folder.getChildFile("Innen.surrgarten");
    const auto outer = scratch.folder.getChildFile("Aussen.surrgarten");
    link("Sammlung/Bass.surrgarten", inner);
    link(inner.getFullPathName(), outer);

    ASSERT_EQ(WriteResult::written, writeText(outer, "neu"));
    EXPECT_EQ(contentOf(real), "neu");
    EXPECT_TRUE(outer.isSymbolicLink());
    EXPECT_TRUE(inner.isSymbolicLink());
    EXPECT_EQ(scratch.entries(), 3) << "a temporary file stayed, or a link became a file";
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    // A link to a file not made yet makes it; links in a loop lead nowhere and write nothing.
    const auto dangling = scratch.folder.getChildFile("Kommt.surrgarten");
    link("Sammlung/Kommt.surrgarten", dangling);
    ASSERT_EQ(WriteResult::written, writeText(dangling, "neu"));
    EXPECT_EQ(contentOf(elsewhere.getChildFile("Kommt.surrgarten")), "neu");
    EXPECT_TRUE(dangling.isSymbolicLink());

    const auto loopA = scratch.folder.getChildFile("A.surrgarten");
    const auto loopB = scratch.folder.getChildFile("B.surrgarten");
    link("B.surrgarten", loopA);
    link("A.surrgarten", loopB);
    EXPECT_EQ(WriteResult::failed, writeText(loopA, "neu"));
    EXPECT_TRUE(loopA.isSymbolicLink());
    EXPECT_TRUE(loopB.isSymbolicLink());
}

TEST(SafeFileWrite, AWriteProtectedFileIsRefusedAndKept)
{
    // Whoever runs this (root may write anything): a file without a write bit is protected.
    ScratchFolder scratch;
    for (const mode_t mode : {0444, 0400, 0555, 0044})
    {
        SCOPED_TRACE(mode);
        const auto target = scratch.folder.getChildFile("Geschuetzt" + juce::String(mode) + ".surrgarten");
        ASSERT_EQ(WriteResult::written, writeText(target, "alt"));
        ::chmod(target.getFullPathName().toRawUTF8(), mode);
        EXPECT_EQ(WriteResult::writeProtected, writeText(target, "neu"));
        EXPECT_EQ(contentOf(target), "alt");
        EXPECT_EQ(modeOf(target), mode);
    }
    EXPECT_EQ(scratch.entries(), 4) << "a temporary file stayed";

    // Through a link, the file it ends in decides.
    const auto protectedFile = scratch.folder.getChildFile("Geschuetzt" + juce::String(0444) + ".surrgarten");
    const auto linked = scratch.folder.getChildFile("Verweis.surrgarten");
    link(protectedFile.getFileName(), linked);
    EXPECT_EQ(WriteResult::writeProtected, writeText(linked, "neu"));
    EXPECT_EQ(contentOf(protectedFile), "alt");
    EXPECT_TRUE(linked.isSymbolicLink());
}

TEST(SafeFileWrite, EveryNameTheFileSystemTakesIsWritten)
{
    // The temporary file beside the target has a longer name; it must not be what makes a name too long.
    const auto umlauts = [](int count) {
        juce::String name;
        for (int i = 0; i < count; ++i)
            name += juce::String::fromUTF8("\xc3\xa4");
        return name;
    };
    const juce::String names[] = {
        juce::String::repeatedString("a", 231) + ".surrgarten", // 242 bytes
        juce::String::repeatedString("b", 239) + ".surrgarten",
        juce::String::repeatedString("c", 244) + ".surrgarten", // 255 bytes, the most a name may have
        umlauts(120) + ".surrgarten",                           // 251 bytes
        umlauts(121) + ".surrgarten",                           // shortened inside an umlaut
        "x" + umlauts(121) + ".surrgarten",                     // shortened between two
    };

    ScratchFolder scratch;
    int files = 0;
    for (const auto& name : names)
    {
        SCOPED_TRACE(std::to_string(name.getNumBytesAsUTF8()) + " bytes");
        ASSERT_LE(name.getNumBytesAsUTF8(), 255u);
        const auto target = scratch.folder.getChildFile(name);
        EXPECT_EQ(WriteResult::written, writeText(target, "alt"));
        EXPECT_EQ(WriteResult::written, writeText(target, "neu"));
        EXPECT_EQ(contentOf(target), "neu");
        EXPECT_EQ(scratch.entries(), ++files) << "a temporary file stayed";
    }
}

TEST(SafeFileWrite, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile("Bass.surrgarten");
    ASSERT_EQ(WriteResult::written, writeText(target, "alt"));

    sgtest::expectUnderFileSizeLimit(
        3000,
        [&] {
            WriteResult result = WriteResult::written;
            const double seconds = sgtest::cpuSecondsOf([&] { result = writeText(target, std::string(20000, 'p')); });
            const bool kept = contentOf(target) == "alt";
            const int entries = scratch.entries();
            // Up to the limit itself a file is still written.
            const auto atTheLimit = writeText(scratch.folder.getChildFile("Voll.surrgarten"), std::string(3000, 'p'));
            scratch.folder.deleteRecursively();
            return "failed " + std::to_string(result == WriteResult::failed) + ", old kept " + std::to_string(kept) +
                   ", entries " + std::to_string(entries) + ", within a second " + std::to_string(seconds < 1.0) +
                   ", at the limit written " + std::to_string(atTheLimit == WriteResult::written);
        },
        "failed 1, old kept 1, entries 1, within a second 1, at the limit written 1");
}

TEST(SafeFileWrite, ALimitLoweredWhileTheBytesGoOutFailsTheWriteToo)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile("Bass.surrgarten");

    // Someone lowers and raises the limit from another thread, as "prlimit --pid" does from outside, so that
    // now and then it drops after the write has looked at it. The process lives on, and each save leaves the
    // whole file, old or new, and no temporary one.
    sgtest::expectUnderFileSizeLimit(
        100'000'000,
        [&] {
            const std::string content(10000, 'p');
            std::atomic<bool> stop{false};
            std::thread lowering([&] {
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                for (bool low = true; !stop; low = !low)
                {
                    limit.rlim_cur = low ? 3000 : 100'000'000;
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
            });
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until)
                writeText(target, content);
            stop = true;
            lowering.join();
            const bool whole = !target.exists() || contentOf(target) == content;
            const int entries = scratch.entries();
            scratch.folder.deleteRecursively();
            return "whole " + std::to_string(whole) + ", temporary files " + std::to_string(std::max(0, entries - 1));
        },
        "whole 1, temporary files 0");
}

TEST(StandaloneSettings, ReadsAndWritesTheFileJucesPropertiesFileWrites)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("Surrgarten.settings");

    // What the application keeps: the audio set-up as XML, a flag, the instrument's state, the window's place.
    const juce::String audioSetup = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Eingebaut\" "
                                    "audioDeviceRate=\"48000.0\" audioDeviceBufSize=\"256\"/>";
    juce::MemoryBlock state;
    for (int i = 0; i < 4000; ++i)
        state.append(&i, 1);
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile juces(file, options);
        juces.setValue("audioSetup", audioSetup);
        juces.setValue("shouldMuteInput", true);
        juces.setValue("filterState", state.toBase64Encoding());
        juces.setValue("windowX", 120);
        juces.setValue("windowY", -4);
        ASSERT_TRUE(juces.save());
    }
    const auto writtenByJuce = contentOf(file);

    {
        StandaloneSettings settings(file);
        EXPECT_EQ(settings.getAllProperties().size(), 5);
        EXPECT_EQ(settings.getXmlValue("audioSetup")->getStringAttribute("audioOutputDeviceName"), "Eingebaut");
        EXPECT_TRUE(settings.getBoolValue("shouldMuteInput"));
        EXPECT_EQ(settings.getValue("filterState"), state.toBase64Encoding());
        EXPECT_EQ(settings.getIntValue("windowY"), -4);

        file.deleteFile();
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(contentOf(file), writtenByJuce);

        // Left unsaved, a change is saved when the settings go, as the application ends.
        settings.setValue("windowX", 300);
    }
    EXPECT_EQ(juce::PropertiesFile(file, {}).getIntValue("windowX"), 300);
}

TEST(StandaloneSettings, SaveOnAFullDiskLeavesTheOldFileByteForByte)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("Surrgarten.settings");
    juce::MemoryBlock state;
    for (int i = 0; i < 4000; ++i)
        state.append(&i, 1);

    StandaloneSettings settings(file);
    settings.setValue("filterState", state.toBase64Encoding());
    settings.setValue("windowX", 120);
    ASSERT_TRUE(settings.save());
    const auto old = contentOf(file);
    ASSERT_GT(old.size(), 5000u);

    // The state grew; the disk has room for a file of 4 KiB only.
    state.append("mehr", 4);
    settings.setValue("filterState", state.toBase64Encoding());
    {
        FullDisk fullDisk(4096);
        EXPECT_FALSE(settings.save());
        EXPECT_FALSE(settings.saveIfNeeded());
    }
    const auto after = contentOf(file);
    EXPECT_EQ(after.size(), old.size());
    EXPECT_TRUE(after == old) << "the old file changed";
    EXPECT_EQ(scratch.entries(), 1) << "a temporary file stayed";

    // Room again: the change was kept for the next save.
    ASSERT_TRUE(settings.saveIfNeeded());
    EXPECT_EQ(StandaloneSettings(file).getValue("filterState"), state.toBase64Encoding());
}

TEST(StandaloneSettings, OverAFileSizeLimitTheApplicationEndsWithTheOldFile)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("Surrgarten.settings");
    {
        StandaloneSettings settings(file);
        settings.setValue("windowX", 120);
        ASSERT_TRUE(settings.save());
    }
    const auto old = contentOf(file);

    // The instrument's state grew past what the limit lets a file hold; the application quits.
    sgtest::expectUnderFileSizeLimit(
        3000,
        [&] {
            {
                StandaloneSettings settings(file);
                settings.setValue("filterState", juce::String::repeatedString("A", 8000));
            }
            const bool kept = contentOf(file) == old;
            const int entries = scratch.entries();
            scratch.folder.deleteRecursively();
            return "old kept " + std::to_string(kept) + ", entries " + std::to_string(entries);
        },
        "old kept 1, entries 1");
}

TEST(StandaloneSettings, AWriteProtectedFileIsNotWritten)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("Surrgarten.settings");
    StandaloneSettings settings(file);
    settings.setValue("windowX", 120);
    ASSERT_TRUE(settings.save());
    const auto old = contentOf(file);
    ::chmod(file.getFullPathName().toRawUTF8(), 0444);

    settings.setValue("windowX", 300);
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(contentOf(file), old);
    EXPECT_EQ(modeOf(file), 0444u);
    EXPECT_EQ(scratch.entries(), 1);
}
