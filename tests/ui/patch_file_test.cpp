// Patch files on disk: what reads as a patch, what is refused unread, and writes that never lose a file.

#include "patchtext/PatchFiles.h"

#include "patchtext/XmlTextCheck.h"
#include "plugin/SurrgartenProcessor.h"
#include "plugin_support.h"

#include "engine/templates.h"
#include "tests/support/cpu_time.h"
#include "tests/support/full_patch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A fresh folder under the system's temporary folder, named for this run alone (tests run side by side in
// separate processes), removed with everything in it.
struct ScratchFolder
{
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("sg_patch_files_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file(const juce::String& name, const std::string& content) const
    {
        auto f = folder.getChildFile(name);
        f.deleteFile();
        f.create(); // replaceWithData would delete it for empty data
        if (!content.empty())
            f.replaceWithData(content.data(), content.size());
        return f;
    }

    juce::File folder;
};

sg::PatchData smallPatch()
{
    sg::PatchData patch;
    patch.modules.push_back({0, "output", 0, 0, {}});
    patch.modules.push_back({3, "vco", 135, 1, {{"tune", -7.0f}, {"fine", 0.123456789f}, {"level", 1e-7f}}});
    patch.modules.push_back({9, "vcf", 300, 0, {{"cutoff", 1234.5f}}});
    patch.cables.push_back({3, "out", 9, "in", 12}); // colours are kept as stored, whatever their number
    patch.cables.push_back({9, "lp", 0, "l", 4});
    return patch;
}

std::string patchText(const sg::PatchData& patch)
{
    return SurrgartenProcessor::patchToTree(patch)
        .createXml()
        ->toString(juce::XmlElement::TextFormat().withoutHeader())
        .toStdString();
}

// A patch file text just under the size limit: the head, then as many entries as fit, then the tail.
std::string filledToTheLimit(const std::string& head, const std::function<std::string(int)>& entry,
                             const std::string& tail)
{
    std::string text = head;
    for (int i = 0;; ++i)
    {
        const auto next = entry(i);
        if (text.size() + next.size() + tail.size() > static_cast<size_t>(patchfile::maxBytes))
            break;
        text += next;
    }
    return text + tail;
}

} // namespace

TEST(PatchFile, WrittenPatchReadsBackUnchanged)
{
    ScratchFolder scratch;
    for (int index = 1; index <= 5; ++index)
    {
        SCOPED_TRACE("factory patch " + std::to_string(index));
        const auto target = scratch.folder.getChildFile("Vorlage.surrgarten");
        ASSERT_EQ(patchfile::write(target, sg::makeTemplate(index)), WriteResult::written);
        const auto result = patchfile::read(target);
        ASSERT_EQ(result.outcome, patchfile::ReadOutcome::patch);
        EXPECT_EQ(result.patch, sg::makeTemplate(index));
    }

    const auto target = scratch.folder.getChildFile("Klein.surrgarten");
    ASSERT_EQ(patchfile::write(target, smallPatch()), WriteResult::written);
    EXPECT_EQ(patchfile::read(target).patch, smallPatch());
    // No temporary file is left beside the two.
    EXPECT_EQ(scratch.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
}

TEST(PatchFile, EveryFileThatIsNotAPatchIsRefused)
{
    ScratchFolder scratch;
    const auto good = patchText(smallPatch());

    // Another file a hostile patch might try to pull in: if its entity were expanded, the module's kind
    // would read "noise".
    scratch.file("geheim.dtd", "<!ENTITY kind \"noise\">");
    const std::string externalEntity =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE PATCH SYSTEM \"" +
        scratch.folder.getChildFile("geheim.dtd").getFullPathName().toStdString() +
        "\">\n<PATCH version=\"1\"><MODULE id=\"1\" type=\"&kind;\" x=\"0\" row=\"0\"/></PATCH>";

    // One module more than a patch may hold; and the most it may hold among entries the engine would skip.
    const auto overLimit = patchText(sgtest::fullPatch("vco", sg::Engine::maxModules + 1));
    auto atLimit = sgtest::fullPatch("vco");
    atLimit.modules.push_back({1, "vcf", 0, 0, {}});
    atLimit.modules.push_back({sg::Engine::maxModules + 1, "theremin", 0, 0, {}});

    // Each name only once in the whole file, as a careless or hostile writer may make them.
    std::string manyNames = "<PATCH version=\"1\"><MODULE id=\"1\" type=\"vco\"";
    for (int i = 0; i < 300; ++i)
        manyNames += " n" + juce::Uuid().toString().toStdString() + "=\"\"";
    manyNames += "/></PATCH>";

    std::string tooLarge = good;
    tooLarge.insert(tooLarge.find("<MODULE"),
                    "<PAD x=\"" + std::string(static_cast<size_t>(patchfile::maxBytes), 'x') + "\"/>");

    // Found by attacking the instrument: JUCE's parser took minutes over this file of 4 MB.
    std::string referencesInAValue = "<PATCH version=\"1\"><MODULE id=\"1\" type=\"vco\" note=\"";
    for (int i = 0; i < 838800; ++i)
        referencesInAValue += "&amp;";
    referencesInAValue += "\"/></PATCH>";

    struct Case
    {
        const char* what;
        const char* name;
        std::string content;
        patchfile::ReadOutcome outcome;
    };
    std::vector<Case> cases = {
        {"plain text", "Notizen.surrgarten", "Filter auf, Hall zu.", patchfile::ReadOutcome::notAPatch},
        {"malformed XML", "Kaputt.surrgarten",
         "<PATCH version=\"1\"><MODULE id=\"1\" type=", patchfile::ReadOutcome::notAPatch},
        {"another root", "Bank.surrgarten", "<BANK><PATCH version=\"1\"/></BANK>", patchfile::ReadOutcome::notAPatch},
        {"a saved state", "Zustand.surrgarten", "<SURRGARTEN editorWidth=\"1440\">" + good + "</SURRGARTEN>",
         patchfile::ReadOutcome::notAPatch},
        {"empty", "Leer.surrgarten", "", patchfile::ReadOutcome::notAPatch},
        {"too large, though a patch", "Riesig.surrgarten", tooLarge, patchfile::ReadOutcome::tooLarge},
        {"one value made of references", "Verweise.surrgarten", referencesInAValue, patchfile::ReadOutcome::notAPatch},
        {"invalid UTF-8", "Bytes.surrgarten", "<PATCH version=\"1\"><MODULE type=\"\xff\xfe\"/></PATCH>",
         patchfile::ReadOutcome::notAPatch},
        {"nested beyond reason", "Tief.surrgarten", "<PATCH>" + std::string(5000, '<') + "</PATCH>",
         patchfile::ReadOutcome::notAPatch},
        {"more modules than a patch may hold", "Voll.surrgarten", overLimit, patchfile::ReadOutcome::tooManyModules},
        {"as many modules as a patch may hold, and more it skips", "Randvoll.surrgarten", patchText(atLimit),
         patchfile::ReadOutcome::patch},
        {"more names than any patch has", "Namen.surrgarten", manyNames, patchfile::ReadOutcome::notAPatch},
        {"a few names the instrument does not know", "Notiz.surrgarten",
         "<PATCH version=\"1\" autor=\"Ida\"><MODULE id=\"1\" type=\"vco\" farbe=\"rot\"><NOTIZ text=\"warm\"/>"
         "</MODULE></PATCH>",
         patchfile::ReadOutcome::patch},
        {"an external entity", "Extern.surrgarten", externalEntity, patchfile::ReadOutcome::notAPatch},
        {"a second dot in the name", "Bass.v2.surrgarten", good, patchfile::ReadOutcome::patch},
        {"a lower-case root", "klein.surrgarten", "<patch version=\"1\"/>", patchfile::ReadOutcome::patch},
        {"a later version", "Neu.surrgarten", "<PATCH version=\"7\"/>", patchfile::ReadOutcome::patch},
        {"a byte-order mark", "Editor.surrgarten", "\xef\xbb\xbf" + good, patchfile::ReadOutcome::patch},
        {"a NUL byte and what follows", "Null.surrgarten", good + std::string("\0\xff\xfe", 3),
         patchfile::ReadOutcome::notAPatch},
        {"an overlong UTF-8 form", "Lang.surrgarten",
         "<PATCH version=\"1\"><MODULE id=\"1\" type=\"vco\xc0\xaf\"/></PATCH>", patchfile::ReadOutcome::notAPatch},
    };

    for (const auto& hostile : sgtest::hostileXmlTexts("PATCH"))
        cases.push_back({hostile.what, "Feind.surrgarten", hostile.text, patchfile::ReadOutcome::notAPatch});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = scratch.file(c.name, c.content);
        patchfile::ReadResult result;
        const auto use = sgtest::measureUse([&] { result = patchfile::read(file); });
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_LT(use.seconds, 1.0);
        EXPECT_LT(use.peakGrowthMiB, 64.0);
        for (const auto& module : result.patch.modules)
            EXPECT_NE(module.type, "noise") << "a module came from another file";
        // What the refusal's message tells.
        if (c.outcome == patchfile::ReadOutcome::tooLarge)
        {
            EXPECT_EQ(result.bytes, file.getSize());
        }
        if (c.outcome == patchfile::ReadOutcome::tooManyModules)
        {
            EXPECT_EQ(result.modules, static_cast<size_t>(sg::Engine::maxModules + 1));
        }
    }

    EXPECT_EQ(patchfile::read(scratch.folder.getChildFile("Fehlt.surrgarten")).outcome, patchfile::ReadOutcome::noFile);
    EXPECT_EQ(patchfile::read(scratch.folder).outcome, patchfile::ReadOutcome::noFile);
    EXPECT_EQ(patchfile::read(juce::File()).outcome, patchfile::ReadOutcome::noFile);
}

TEST(PatchFile, FailedWriteLeavesTheOldFileWhole)
{
    ScratchFolder scratch;
    const std::string old = patchText(sg::makeTemplate(2));
    const auto target = scratch.file("Groove.surrgarten", old);

    // The disk fills up under the write: every file may hold a few hundred bytes only. The stream buffers,
    // so the short write happens while it flushes, where JUCE does not report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = 300;
    setrlimit(RLIMIT_FSIZE, &tight);
    const auto written = patchfile::write(target, sg::makeTemplate(1));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(written, WriteResult::failed);
    EXPECT_EQ(target.loadFileAsString().toStdString(), old);
    EXPECT_EQ(scratch.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "a temporary file stayed";

    // A target that cannot be replaced at all (a folder by that name) fails the same way.
    const auto folderTarget = scratch.folder.getChildFile("Ordner.surrgarten");
    folderTarget.getChildFile("drin").create();
    EXPECT_EQ(patchfile::write(folderTarget, sg::makeTemplate(1)), WriteResult::failed);
    EXPECT_TRUE(folderTarget.getChildFile("drin").existsAsFile());
}

TEST(PatchFile, WhatCannotBeOpenedAgainIsNotSaved)
{
    ScratchFolder scratch;
    const std::string old = patchText(sg::makeTemplate(2));
    const auto target = scratch.file("Groove.surrgarten", old);

    sg::PatchData manyModules;
    for (int32_t id = 1; id <= 100000; ++id)
        manyModules.modules.push_back({id, "vco", 100 * (id % 8), id % 5, {}});
    sg::PatchData manyParameters;
    for (int32_t id = 1; id <= 8; ++id)
    {
        manyParameters.modules.push_back({id, "mixer", 0, 0, {}});
        for (int i = 0; i < 15000; ++i)
            manyParameters.modules.back().paramValues.emplace_back("level1", 0.5f);
    }
    sg::PatchData manyReferences = sg::makeTemplate(1);
    manyReferences.modules.push_back({99, std::string(xmlcheck::maxReferencesPerValue + 1, '&'), 0, 0, {}});

    struct Case
    {
        const char* what;
        sg::PatchData patch;
    };
    const Case cases[] = {
        {"far more modules than a patch may hold", manyModules},
        {"one module more than a patch may hold", sgtest::fullPatch("vco", sg::Engine::maxModules + 1)},
        {"a text past the size limit", manyParameters},
        {"a kind's name past what a value may hold", manyReferences},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(patchfile::write(target, c.patch), WriteResult::failed);
        EXPECT_EQ(target.loadFileAsString().toStdString(), old);
    }

    // Whatever is saved opens again: up to the limits.
    auto atTheLimits = sgtest::fullPatch("vco");
    atTheLimits.modules.push_back({1000, std::string(xmlcheck::maxReferencesPerValue, '&'), 0, 0, {}});
    ASSERT_EQ(patchfile::write(target, atTheLimits), WriteResult::written);
    const auto result = patchfile::read(target);
    ASSERT_EQ(result.outcome, patchfile::ReadOutcome::patch);
    EXPECT_EQ(result.patch, atTheLimits);
}

// A file the system cannot read, whoever runs the test: the memory of the reading process itself, which
// fails at its first byte.
TEST(PatchFile, AFileThatCannotBeReadIsToldApart)
{
    ScratchFolder scratch;
    const auto locked = scratch.folder.getChildFile("Gesperrt.surrgarten");
    ASSERT_TRUE(juce::File("/proc/self/mem").createSymbolicLink(locked, true));
    EXPECT_EQ(patchfile::read(locked).outcome, patchfile::ReadOutcome::unreadable);

    // Where permissions count (not for root), a file without read permission says the same.
    const auto forbidden = scratch.file("Verboten.surrgarten", patchText(smallPatch()));
    ASSERT_EQ(chmod(forbidden.getFullPathName().toRawUTF8(), 0), 0);
    if (access(forbidden.getFullPathName().toRawUTF8(), R_OK) != 0)
    {
        EXPECT_EQ(patchfile::read(forbidden).outcome, patchfile::ReadOutcome::unreadable);
    }
}

TEST(PatchFile, TextsWrittenAsReferencesReadBack)
{
    // JUCE writes quotes, brackets, ampersands, control characters and everything beyond ASCII as
    // references; all of them must read back as they were.
    sg::PatchData patch = smallPatch();
    patch.modules.push_back({12,
                             "Gr\xc3\xb6\xc3\x9f"
                             "e <&> \"'\t\x01 \xf0\x9f\x8e\xb9",
                             10,
                             2,
                             {{"\xe2\x82\xac&amp;", 0.5f}}});
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile("Zeichen.surrgarten");
    ASSERT_EQ(patchfile::write(target, patch), WriteResult::written);
    const auto result = patchfile::read(target);
    ASSERT_EQ(result.outcome, patchfile::ReadOutcome::patch);
    EXPECT_EQ(result.patch, patch);
}

TEST(PatchFile, NestingUpToWhatAPatchNeedsReadsQuickly)
{
    // Elements the reader skips, as deep as the check lets through, in a file as large as the deepest
    // hostile ones: read at once. One level more is refused.
    const auto nested = [](int levels) {
        std::string open, close;
        for (int level = 2; level < levels; ++level)
        {
            open += "<x a=\"" + std::to_string(level) + "\">";
            close = "</x>" + close;
        }
        return open + "<KNOB id=\"cutoff\"/>" + close;
    };
    const auto fill = [](const std::string& element) {
        std::string text = "<PATCH version=\"1\"><MODULE id=\"1\" type=\"vco\"/>";
        while (text.size() < 400000)
            text += element;
        return text + "</PATCH>";
    };

    ScratchFolder scratch;
    const auto deepest = scratch.file("Tief.surrgarten", fill(nested(xmlcheck::maxNesting)));
    patchfile::ReadResult result;
    const auto use = sgtest::measureUse([&] { result = patchfile::read(deepest); });
    EXPECT_EQ(result.outcome, patchfile::ReadOutcome::patch);
    EXPECT_EQ(result.patch.modules.size(), 1u);
    EXPECT_LT(use.seconds, 1.0);

    const auto tooDeep = scratch.file("Zutief.surrgarten", fill(nested(xmlcheck::maxNesting + 1)));
    EXPECT_EQ(patchfile::read(tooDeep).outcome, patchfile::ReadOutcome::notAPatch);
}

TEST(PatchFile, OnlyRegularFilesAreRead)
{
    ScratchFolder scratch;
    const auto real = scratch.file("Echt.surrgarten", patchText(smallPatch()));

    // A FIFO chosen in the dialog: nobody writes into it, so opening it for reading would wait for ever.
    const auto fifo = scratch.folder.getChildFile("Rohr.surrgarten");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return patchfile::read(fifo); });
    // A reader that opened the FIFO would never return; one that refuses it does so at once. The wait only
    // tells the two apart, so it is long enough for a machine busy with other tests.
    const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished)
    {
        // Let the blocked reader go, so that the test ends.
        const int writer = open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    EXPECT_TRUE(finished) << "reading a FIFO blocked";
    EXPECT_EQ(reading.get().outcome, patchfile::ReadOutcome::notAPatch);

    // Links are followed: to a device the file is refused, to a patch it is read.
    const auto device = scratch.folder.getChildFile("Null.surrgarten");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device, true));
    EXPECT_EQ(patchfile::read(device).outcome, patchfile::ReadOutcome::notAPatch);
    const auto link = scratch.folder.getChildFile("Verweis.surrgarten");
    ASSERT_TRUE(real.createSymbolicLink(link, true));
    const auto linked = patchfile::read(link);
    EXPECT_EQ(linked.outcome, patchfile::ReadOutcome::patch);
    EXPECT_EQ(linked.patch, smallPatch());
}

TEST(PatchFile, TheLargestPatchTheInstrumentCanHoldIsSavedAndOpenedAgain)
{
    ScratchFolder scratch;
    const auto largest = sgtest::largestPatch();
    const auto target = scratch.folder.getChildFile("Groesster.surrgarten");
    ASSERT_EQ(patchfile::write(target, largest), WriteResult::written);
    EXPECT_LT(target.getSize(), patchfile::maxBytes);

    const auto result = patchfile::read(target);
    ASSERT_EQ(result.outcome, patchfile::ReadOutcome::patch);
    EXPECT_EQ(result.patch, largest);
}

TEST(PatchFile, TheWorstFilesUnderTheSizeLimitAreAnsweredWithinASecond)
{
    // Sanitized builds read and build several times slower than a user's build.
    constexpr double limitSeconds = 1.0 * sgtest::sanitizerSlowdown;
    auto id = [](int i) { return std::to_string(i + 1); };
    // Each case is written anew for each reading with names never used before: JUCE keeps every name it
    // has read for the life of the process, so a second reading of the same names costs nothing.
    struct Case
    {
        std::string what;
        std::function<std::string(const std::string& fresh)> text;
        patchfile::ReadOutcome outcome;
    };
    std::vector<Case> cases = {
        {"modules of kinds the instrument lacks",
         [&](const std::string&) {
             return filledToTheLimit(
                 "<PATCH>", [&](int i) { return "<MODULE id=\"" + id(i) + "\" type=\"x\" x=\"0\" row=\"0\"/>"; },
                 "</PATCH>");
         },
         patchfile::ReadOutcome::patch},
        {"one echo over and over",
         [](const std::string&) {
             return filledToTheLimit(
                 "<PATCH>", [](int) { return std::string("<MODULE id=\"1\" type=\"delay\"/>"); }, "</PATCH>");
         },
         patchfile::ReadOutcome::patch},
        {"modules of a kind it has, far past the limit",
         [&](const std::string&) {
             return filledToTheLimit(
                 "<PATCH>", [&](int i) { return "<MODULE id=\"" + id(i) + "\" type=\"delay\"/>"; }, "</PATCH>");
         },
         patchfile::ReadOutcome::tooManyModules},
        {"parameters of one module",
         [](const std::string&) {
             return filledToTheLimit(
                 "<PATCH><MODULE id=\"1\" type=\"mixer\">",
                 [](int i) { return "<PARAM id=\"level" + std::to_string(i % 13) + "\" value=\"0.5\"/>"; },
                 "</MODULE></PATCH>");
         },
         patchfile::ReadOutcome::patch},
        {"cables between two modules",
         [](const std::string&) {
             return filledToTheLimit(
                 "<PATCH><MODULE id=\"1\" type=\"mixer\"/><MODULE id=\"2\" type=\"mixer\"/>",
                 [](int i) {
                     return "<CABLE from=\"1\" fromPort=\"l\" to=\"2\" toPort=\"in" + std::to_string(i % 13) +
                            "\" colour=\"0\"/>";
                 },
                 "</PATCH>");
         },
         patchfile::ReadOutcome::patch},
        // JUCE's parser keeps every name it meets in a pool that grows by moving what it holds.
        {"a different attribute name every time",
         [&](const std::string& fresh) {
             return filledToTheLimit(
                 "<PATCH><MODULE id=\"1\" type=\"vco\"", [&](int i) { return " a" + fresh + id(i) + "=\"\""; },
                 "/></PATCH>");
         },
         patchfile::ReadOutcome::notAPatch},
        {"a different attribute name, hidden behind comments",
         [&](const std::string& fresh) {
             return filledToTheLimit(
                 "<PATCH>", [&](int i) { return "<MODULE<!-- -->a" + fresh + id(i) + "<!-- -->=<!-- -->''/>"; },
                 "</PATCH>");
         },
         patchfile::ReadOutcome::notAPatch},
        {"a different attribute name, before a vertical tab",
         [&](const std::string& fresh) {
             return filledToTheLimit(
                 "<PATCH>", [&](int i) { return "<MODULE\va" + fresh + id(i) + "\v=\v''/>"; }, "</PATCH>");
         },
         patchfile::ReadOutcome::notAPatch},
        {"a different element name every time",
         [&](const std::string& fresh) {
             return filledToTheLimit("<PATCH>", [&](int i) { return "<e" + fresh + id(i) + "/>"; }, "</PATCH>");
         },
         patchfile::ReadOutcome::notAPatch},
    };
    for (const auto& heavy : sgtest::heaviestXmlTexts("<PATCH version=\"1\">", "</PATCH>"))
        cases.push_back({heavy.what, [make = heavy.text](const std::string&) { return make(); },
                         heavy.withinBounds ? patchfile::ReadOutcome::patch : patchfile::ReadOutcome::notAPatch});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The best of two: the first read of a process also pays for memory it has never touched.
        double fastest = std::numeric_limits<double>::max();
        for (int round = 0; round < 2; ++round)
        {
            const auto text = c.text(juce::Uuid().toString().toStdString());
            ASSERT_LE(text.size(), static_cast<size_t>(patchfile::maxBytes));
            SurrgartenProcessor processor;
            const auto playing = processor.patchEngine.getPatch();
            patchfile::ReadResult result;
            fastest = std::min(fastest, sgtest::cpuSecondsOf([&] {
                                   result = patchfile::readText(text.data(), text.size());
                                   if (result.outcome == patchfile::ReadOutcome::patch)
                                       processor.loadPatch(result.patch);
                               }));
            EXPECT_EQ(result.outcome, c.outcome);
            if (result.outcome != patchfile::ReadOutcome::patch)
            {
                EXPECT_EQ(processor.patchEngine.getPatch(), playing);
            }
        }
        EXPECT_LT(fastest, limitSeconds);
    }
}
