// Saving files so that nothing is lost: the shared safe write (modes, links, whole contents).

#include "plugin/SafeFileWrite.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A fresh folder for one test, removed with everything in it.
struct ScratchFolder
{
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("sg_saving_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    int entries() const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"); }

    juce::File folder;
};

bool writeText(const juce::File& target, const std::string& text)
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
        ASSERT_TRUE(writeText(target, text));
        EXPECT_EQ(contentOf(target), text);
        EXPECT_EQ(scratch.entries(), 1) << "a temporary file stayed";
    }
}

TEST(SafeFileWrite, ReplacedFileKeepsItsModeAndNewFileFollowsTheUmask)
{
    ScratchFolder scratch;
    for (const mode_t mode : {0600, 0640, 0755, 0444})
    {
        SCOPED_TRACE(mode);
        const auto target = scratch.folder.getChildFile("Privat" + juce::String(mode) + ".surrgarten");
        ASSERT_TRUE(writeText(target, "alt"));
        ::chmod(target.getFullPathName().toRawUTF8(), mode);
        ASSERT_TRUE(writeText(target, "neu"));
        EXPECT_EQ(contentOf(target), "neu");
        EXPECT_EQ(modeOf(target), mode);
    }

    const auto previousMask = ::umask(027);
    const auto fresh = scratch.folder.getChildFile("Neu.surrgarten");
    const bool written = writeText(fresh, "neu");
    ::umask(previousMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(fresh), 0640);
}

TEST(SafeFileWrite, LinkedFileIsWrittenThroughItsLinks)
{
    ScratchFolder scratch;
    const auto elsewhere = scratch.folder.getChildFile("Sammlung");
    elsewhere.createDirectory();
    const auto real = elsewhere.getChildFile("Bass.surrgarten");
    ASSERT_TRUE(writeText(real, "alt"));

    // A chain: an absolute link to a relative one into another folder.
    const auto inner = scratch.folder.getChildFile("Innen.surrgarten");
    const auto outer = scratch.folder.getChildFile("Aussen.surrgarten");
    link("Sammlung/Bass.surrgarten", inner);
    link(inner.getFullPathName(), outer);

    ASSERT_TRUE(writeText(outer, "neu"));
    EXPECT_EQ(contentOf(real), "neu");
    EXPECT_TRUE(outer.isSymbolicLink());
    EXPECT_TRUE(inner.isSymbolicLink());
    EXPECT_EQ(scratch.entries(), 3) << "a temporary file stayed, or a link became a file";
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    // A link to a file not made yet makes it; links in a loop lead nowhere and write nothing.
    const auto dangling = scratch.folder.getChildFile("Kommt.surrgarten");
    link("Sammlung/Kommt.surrgarten", dangling);
    ASSERT_TRUE(writeText(dangling, "neu"));
    EXPECT_EQ(contentOf(elsewhere.getChildFile("Kommt.surrgarten")), "neu");
    EXPECT_TRUE(dangling.isSymbolicLink());

    const auto loopA = scratch.folder.getChildFile("A.surrgarten");
    const auto loopB = scratch.folder.getChildFile("B.surrgarten");
    link("B.surrgarten", loopA);
    link("A.surrgarten", loopB);
    EXPECT_FALSE(writeText(loopA, "neu"));
    EXPECT_TRUE(loopA.isSymbolicLink());
    EXPECT_TRUE(loopB.isSymbolicLink());
}
