// The stand-alone application's window and its "Options" menu: JUCE's items and texts, but a reset or a
// loaded state replaces the patch only after the editor's "Patch ersetzen?", a state file is read only up to
// the size a state can have, and a state is saved safely. The window is the application's own, holding its
// own processor and editor; it is a desktop window, so the tests that build it need a display: they run on
// the virtual one of tests/ui/on_virtual_display.sh (ctest's StandaloneWindow.OnAVirtualDisplay) and are
// skipped anywhere else. The file dialogs and message boxes are recorded, not shown.

#include "plugin/StandaloneWindow.h"

#include "editing_support.h"
#include "engine/templates.h"
#include "ui/SurrgartenEditor.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

TEST(StandaloneOptions, MenuKeepsJucesItemsTextsAndOrder)
{
    // An editor gives JUCE German texts for its file dialog; the frame's menu stays as JUCE writes it.
    SurrgartenProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());

    const auto menu = StandaloneWindow::optionsMenu();
    juce::StringArray items; // "id text", or "-" for a separator
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add(item.isSeparator ? juce::String("-") : juce::String(item.itemID) + " " + item.text);
    }
    EXPECT_EQ(items.joinIntoString(" | "), "1 Audio/MIDI Settings... | - | 2 Save current state... | "
                                           "3 Load a saved state... | - | 4 Reset to default state");
}

// The window as the application makes it, with settings in memory. Its editor's question boxes, and the
// window's own file dialogs and error boxes, are recorded.
class StandaloneWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::String(std::getenv("SG_INSIDE_XVFB")) != "1")
            GTEST_SKIP() << "a desktop window: runs on a virtual display (StandaloneWindow.OnAVirtualDisplay)";
        window = std::make_unique<StandaloneWindow>("Surrgarten", juce::Colours::black, &settings);
        window->showFileChooser = [this](juce::FileChooser&, int flags,
                                         std::function<void(const juce::File&)> onChosen) {
            fileDialogs.push_back({flags, std::move(onChosen)});
        };
        window->showMessageBox = [this](const juce::MessageBoxOptions& options) { errors.push_back(options); };
        recordTheEditorsBoxes();
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("sg_standalone_" + juce::Uuid().toString());
        folder.createDirectory();
    }

    void TearDown() override
    {
        window.reset();
        folder.deleteRecursively();
    }

    SurrgartenProcessor& processor() { return *dynamic_cast<SurrgartenProcessor*>(window->getAudioProcessor()); }
    SurrgartenEditor& editor() { return *dynamic_cast<SurrgartenEditor*>(processor().getActiveEditor()); }
    sg::PatchData playing() { return processor().patchEngine.getPatch(); }

    static sg::PatchData loadedForm(const sg::PatchData& patch)
    {
        SurrgartenProcessor reference;
        reference.loadPatch(patch);
        return reference.patchEngine.getPatch();
    }

    // The window's editor is made anew by a reset: its boxes are recorded from then on too.
    void recordTheEditorsBoxes() { editorWindows = std::make_unique<uitest::EditorWindows>(editor()); }
    std::vector<uitest::EditorWindows::Box>& questions() { return editorWindows->boxes; }

    void load(int templateIndex)
    {
        processor().loadPatch(sg::makeTemplate(templateIndex));
        editingtest::runPendingMessages();
    }

    void answer(const juce::String& button)
    {
        editorWindows->answer(button);
        editingtest::runPendingMessages();
    }

    void expectTheReplaceQuestion()
    {
        ASSERT_EQ(questions().size(), 1u);
        const auto& question = questions().front().options;
        EXPECT_EQ(question.getTitle(), "Patch ersetzen?");
        EXPECT_EQ(question.getButtonText(0), "Ersetzen");
        EXPECT_EQ(question.getButtonText(1), "Abbrechen");
        EXPECT_EQ(question.getAssociatedComponent(), &editor());
    }

    // "Load a saved state..." chosen from the menu and the file chosen in its dialog.
    void loadThroughTheMenu(const juce::File& file)
    {
        window->optionChosen(StandaloneWindow::loadState);
        ASSERT_EQ(fileDialogs.size(), 1u);
        EXPECT_EQ(fileDialogs.front().flags,
                  juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
        auto dialog = std::move(fileDialogs.front());
        fileDialogs.clear();
        dialog.onChosen(file);
        editingtest::runPendingMessages();
    }

    juce::MemoryBlock currentState()
    {
        juce::MemoryBlock state;
        processor().getStateInformation(state);
        return state;
    }

    static juce::MemoryBlock bytesOf(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
        return bytes;
    }

    juce::File savedState(const juce::String& name, int templateIndex)
    {
        load(templateIndex);
        const auto file = folder.getChildFile(name);
        window->saveStateTo(file);
        EXPECT_TRUE(errors.empty());
        return file;
    }

    juce::PropertySet settings;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<uitest::EditorWindows> editorWindows;
    std::vector<uitest::EditorWindows::FileDialog> fileDialogs;
    std::vector<juce::MessageBoxOptions> errors;
    juce::File folder;
};

TEST_F(StandaloneWindowTest, ResetAsksBeforeReplacingARackWithModulesAndResetsOnlyOnConsent)
{
    // What only a new processor forgets: the volume, and the state JUCE keeps in the settings.
    auto volume = [this] { return processor().parameters.getParameter("volume")->getValue(); };
    const float defaultVolume = volume();
    processor().parameters.getParameter("volume")->setValueNotifyingHost(0.25f);
    settings.setValue("filterState", "kept until the reset");
    load(5);
    const auto bells = playing();

    window->optionChosen(StandaloneWindow::resetState);
    editingtest::runPendingMessages();
    expectTheReplaceQuestion();
    EXPECT_EQ(volume(), 0.25f) << "reset before the answer";

    answer("Abbrechen");
    EXPECT_EQ(playing(), bells);
    EXPECT_EQ(volume(), 0.25f);
    EXPECT_TRUE(settings.containsKey("filterState"));

    window->optionChosen(StandaloneWindow::resetState);
    answer("Ersetzen");
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(1)));
    EXPECT_EQ(volume(), defaultVolume);
    EXPECT_FALSE(settings.containsKey("filterState"));

    // A rack without modules has nothing to lose: the reset needs no question.
    recordTheEditorsBoxes();
    processor().parameters.getParameter("volume")->setValueNotifyingHost(0.25f);
    load(0);
    window->optionChosen(StandaloneWindow::resetState);
    editingtest::runPendingMessages();
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(1)));
    EXPECT_EQ(volume(), defaultVolume);
}

TEST_F(StandaloneWindowTest, ALoadedStateReplacesThePatchOnlyAfterTheQuestion)
{
    const auto harp = savedState("Harfe.state", 3);
    load(4);
    const auto arpeggio = playing();

    loadThroughTheMenu(harp);
    EXPECT_TRUE(errors.empty());
    expectTheReplaceQuestion();
    EXPECT_EQ(playing(), arpeggio) << "loaded before the answer";
    EXPECT_EQ(settings.getValue("lastStateFile"), harp.getFullPathName());

    // The file goes away while the question is open: what was read is what loads.
    ASSERT_TRUE(harp.deleteFile());
    answer("Abbrechen");
    EXPECT_EQ(playing(), arpeggio);

    const auto again = savedState("Harfe.state", 3);
    load(4);
    loadThroughTheMenu(again);
    answer("Ersetzen");
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(3)));

    // Into an empty rack a state loads at once.
    load(0);
    loadThroughTheMenu(again);
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(3)));

    // A cancelled dialog does nothing.
    loadThroughTheMenu(juce::File());
    EXPECT_TRUE(questions().empty());
    EXPECT_TRUE(errors.empty());
}

// Nothing that cannot be a state is read whole, or waited on: each is refused with a box that says so, no
// question, and the patch plays on.
TEST_F(StandaloneWindowTest, FilesThatCannotBeStatesAreRefusedUnread)
{
    load(4);
    const auto arpeggio = playing();

    const auto huge = folder.getChildFile("huge.state"); // sparse: its size costs no disk
    ASSERT_TRUE(huge.create());
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), 1024 * 1024 * 1024), 0);
    const auto justOver = folder.getChildFile("just-over.state");
    ASSERT_TRUE(justOver.create());
    ASSERT_EQ(::truncate(justOver.getFullPathName().toRawUTF8(), StandaloneWindow::maxStateFileBytes + 1), 0);
    const auto fifo = folder.getChildFile("fifo.state");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto empty = folder.getChildFile("empty.state");
    ASSERT_TRUE(empty.create());

    struct Case
    {
        juce::File file;
        const char* message;
    };
    const Case cases[] = {
        {huge, "The file is too large to be a saved state of this instrument."},
        {justOver, "The file is too large to be a saved state of this instrument."},
        {fifo, "Couldn't read from the specified file!"},
        {empty, "Couldn't read from the specified file!"},
        {folder.getChildFile("missing.state"), "Couldn't read from the specified file!"},
        {folder, "Couldn't read from the specified file!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName().toStdString());
        errors.clear();
        loadThroughTheMenu(c.file);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors.front().getTitle(), "Error whilst loading");
        EXPECT_EQ(errors.front().getMessage(), c.message);
        EXPECT_EQ(errors.front().getIconType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_TRUE(questions().empty());
        EXPECT_EQ(playing(), arpeggio);
    }

    // At the bound a file is still read; being no state, it changes nothing after "Ersetzen".
    ASSERT_EQ(::truncate(justOver.getFullPathName().toRawUTF8(), StandaloneWindow::maxStateFileBytes), 0);
    errors.clear();
    loadThroughTheMenu(justOver);
    EXPECT_TRUE(errors.empty());
    answer("Ersetzen");
    EXPECT_EQ(playing(), arpeggio);
}

TEST_F(StandaloneWindowTest, SavingAStateWritesTheFileALinkPointsToAndKeepsTheOldOneOnFailure)
{
    const auto harp = savedState("Harfe.state", 3);
    EXPECT_EQ(bytesOf(harp), currentState());
    EXPECT_EQ(settings.getValue("lastStateFile"), harp.getFullPathName());

    // Through "Save current state..." and its dialog, over a link: the link stays, its target takes the state,
    // with the mode it had.
    ASSERT_EQ(::chmod(harp.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile("Link.state");
    ASSERT_TRUE(harp.createSymbolicLink(link, true));
    load(5);
    window->optionChosen(StandaloneWindow::saveState);
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs.front().flags, juce::FileBrowserComponent::saveMode |
                                             juce::FileBrowserComponent::canSelectFiles |
                                             juce::FileBrowserComponent::warnAboutOverwriting);
    fileDialogs.front().onChosen(link);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(bytesOf(harp), currentState());
    struct stat info{};
    ASSERT_EQ(::stat(harp.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Into a folder that is not there: JUCE's error box, and nothing written.
    window->saveStateTo(folder.getChildFile("missing").getChildFile("Glocken.state"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().getTitle(), "Error whilst saving");
    EXPECT_EQ(errors.front().getMessage(), "Couldn't write to the specified file!");
    EXPECT_FALSE(folder.getChildFile("missing").exists());
}

} // namespace
