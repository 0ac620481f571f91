// The windows the editor opens besides itself: its question boxes and JUCE's own file dialog (used where the
// desktop has none), with the question and the folder prompt that dialog opens. They are drawn in the house
// look and speak German. The windows are real, found as JUCE's current modal component, so these tests need
// a display: they run on the virtual one of tests/ui/on_virtual_display.sh (ctest's
// EditorWindows.OnAVirtualDisplay) and are skipped anywhere else.

#include "ui/SurrgartenEditor.h"

#include "patchtext/PatchFiles.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace
{

const juce::Colour houseNavy{0xff0a2147u}; // the face of every window the instrument opens

// The texts a person can read in a window: button captions and tooltips, labels (an alert's message is one).
juce::StringArray textsIn(juce::Component& root)
{
    juce::StringArray texts;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        if (auto* button = dynamic_cast<juce::Button*>(&c))
            texts.addArray({button->getButtonText(), button->getTooltip()});
        if (auto* label = dynamic_cast<juce::Label*>(&c))
            texts.add(label->getText());
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(root);
    texts.removeEmptyStrings();
    return texts;
}

// The share of a painted window that shows the house navy: JUCE's own look is grey throughout.
float navyShare(juce::Component& window)
{
    const auto image = uitest::paintComponent(window);
    const int pixels = image.getWidth() * image.getHeight();
    const int other = uitest::countInk(image, image.getBounds(), houseNavy, 6);
    return static_cast<float>(pixels - other) / static_cast<float>(pixels);
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                ++differing;
    return differing;
}

juce::Button* buttonWith(juce::Component& root, const juce::String& caption)
{
    if (auto* button = dynamic_cast<juce::Button*>(&root); button != nullptr && button->getButtonText() == caption)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = buttonWith(*child, caption))
            return found;
    return nullptr;
}

template <typename Window>
Window* openWindow()
{
    return dynamic_cast<Window*>(juce::Component::getCurrentlyModalComponent());
}

class EditorWindowsTest : public ::testing::Test
{
protected:
    // The editor in a window with a button of the window's own, as in the stand-alone application's frame.
    void SetUp() override
    {
        // Not on a person's desktop, where the windows would flash up, nor without any display.
        if (juce::String(std::getenv("SG_INSIDE_XVFB")) != "1")
            GTEST_SKIP() << "opens windows: runs on a virtual display (EditorWindows.OnAVirtualDisplay)";
        editor.reset(dynamic_cast<SurrgartenEditor*>(processor.createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        window.setSize(1440, 940);
        options.setBounds(4, 4, 80, 24);
        window.addAndMakeVisible(options);
        editor->setTopLeftPosition(0, 40);
        window.addAndMakeVisible(*editor);
        folder = juce::File::createTempFile("");
        folder.createDirectory();
    }

    void TearDown() override
    {
        // A question still open goes first; the file dialog goes with the editor's chooser.
        while (auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
            delete box;
        editor.reset();
        folder.deleteRecursively();
    }

    SurrgartenProcessor processor;
    juce::Component window;
    juce::TextButton options{"Options"};
    std::unique_ptr<SurrgartenEditor> editor;
    juce::File folder; // a home of the test's own
};

TEST_F(EditorWindowsTest, QuestionsAndWarningsAreDrawnInTheHouseLook)
{
    // "Patch ersetzen?" belongs to the editor; "Kein Patch" to no component, which JUCE would draw in its
    // default look.
    ASSERT_FALSE(uitest::childOf<rack::PatchArea>(*editor).getPanels().empty());
    uitest::EditorWindows menusAndFiles(*editor, uitest::EditorWindows::Boxes::shownByJuce);
    uitest::pressButton(*editor, juce::String::fromUTF8("Vorlagen \xe2\x96\xbe"));
    menusAndFiles.choose("Grundpatch: Subtraktiv");
    auto* question = openWindow<juce::AlertWindow>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Patch ersetzen?");
    EXPECT_GT(navyShare(*question), 0.6f);
    uitest::saveSnapshot(uitest::paintComponent(*question), "question-replace");
    delete question;

    const auto notAPatch = folder.getChildFile("Notizen.surrgarten");
    notAPatch.replaceWithText("keine Noten");
    uitest::pressButton(*editor, juce::String::fromUTF8("\xc3\x96"
                                                        "ffnen \xe2\x80\xa6"));
    menusAndFiles.chooseFile(notAPatch);
    auto* warning = openWindow<juce::AlertWindow>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->getName(), "Kein Patch");
    EXPECT_GT(navyShare(*warning), 0.6f);
    uitest::saveSnapshot(uitest::paintComponent(*warning), "question-not-a-patch");
    delete warning;

    // The longest of the warnings that name the file and what stands in the way.
    const auto tooLarge = folder.getChildFile("Mein allergroesster Patch.surrgarten");
    tooLarge.replaceWithText(juce::String::repeatedString(" ", 5 << 20));
    uitest::pressButton(*editor, juce::String::fromUTF8("\xc3\x96"
                                                        "ffnen \xe2\x80\xa6"));
    menusAndFiles.chooseFile(tooLarge);
    auto* named = openWindow<juce::AlertWindow>();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getName(), juce::String::fromUTF8("Patch zu gro\xc3\x9f"));
    EXPECT_GT(navyShare(*named), 0.6f);
    uitest::saveSnapshot(uitest::paintComponent(*named), "warning-too-large");
}

// Where no desktop dialog is installed ("which" finds neither zenity nor kdialog), "Sichern …" opens JUCE's
// own: in the house look, its texts German, and so are the question it asks before overwriting a file and
// its prompt for a new folder. The window round the editor keeps its look meanwhile, and JUCE's default look
// is JUCE's own again once the dialog is gone.
TEST_F(EditorWindowsTest, JucesFileDialogIsGermanAndInTheHouseLook)
{
    const uitest::ScopedEnvironment noDesktopDialogs("PATH", folder.getFullPathName());
    const uitest::ScopedEnvironment homeFolder("HOME", folder.getFullPathName());
    ASSERT_FALSE(juce::FileChooser::isPlatformDialogAvailable());
    const auto existing = patchfile::defaultFolder().getChildFile(patchfile::defaultFileName());
    ASSERT_TRUE(existing.create());

    const auto optionsBefore = uitest::paintComponent(options);
    editor->savePatch();
    auto* dialog = openWindow<juce::FileChooserDialogBox>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(differingPixels(uitest::paintComponent(options), optionsBefore), 0) << "the window's own button changed";
    EXPECT_GT(navyShare(*dialog), 0.1f);
    uitest::saveSnapshot(uitest::paintComponent(*dialog), "file-dialog-save");

    const auto texts = textsIn(*dialog);
    for (const char* english : {"Cancel", "Save", "New Folder", "file:", "Go up to parent directory"})
        EXPECT_FALSE(texts.contains(english)) << english << " in " << texts.joinIntoString(" | ");
    for (const char* german : {"Abbrechen", "Sichern", "Neuer Ordner", "Datei:",
                               "Zum \xc3\xbc"
                               "bergeordneten Ordner"})
        EXPECT_TRUE(texts.contains(juce::String::fromUTF8(german)))
            << german << " not in " << texts.joinIntoString(" | ");

    // The chosen name is taken: JUCE asks before writing over it.
    auto* save = buttonWith(*dialog, "Sichern");
    ASSERT_NE(save, nullptr);
    save->onClick();
    auto* overwrite = openWindow<juce::AlertWindow>();
    ASSERT_NE(overwrite, nullptr);
    EXPECT_EQ(overwrite->getName(), "Datei ersetzen?");
    const auto questionTexts = textsIn(*overwrite);
    EXPECT_TRUE(questionTexts.contains("Ersetzen") && questionTexts.contains("Abbrechen"))
        << questionTexts.joinIntoString(" | ");
    EXPECT_TRUE(questionTexts.joinIntoString(" ").contains(juce::String::fromUTF8("\xe2\x80\x9e") +
                                                           existing.getFullPathName() +
                                                           juce::String::fromUTF8("\xe2\x80\x9c gibt es schon.")))
        << questionTexts.joinIntoString(" | ");
    EXPECT_GT(navyShare(*overwrite), 0.6f);
    uitest::saveSnapshot(uitest::paintComponent(*overwrite), "file-dialog-overwrite");
    delete overwrite;

    auto* newFolder = buttonWith(*dialog, "Neuer Ordner");
    ASSERT_NE(newFolder, nullptr);
    newFolder->onClick();
    auto* prompt = openWindow<juce::AlertWindow>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getName(), "Neuer Ordner");
    const auto promptTexts = textsIn(*prompt);
    EXPECT_TRUE(promptTexts.contains("Ordner anlegen") && promptTexts.contains("Abbrechen"))
        << promptTexts.joinIntoString(" | ");
    EXPECT_GT(navyShare(*prompt), 0.6f);
    uitest::saveSnapshot(uitest::paintComponent(*prompt), "file-dialog-new-folder");
    delete prompt;

    // Closed with the editor, the dialog leaves JUCE's default look as it found it.
    editor.reset();
    EXPECT_EQ(dynamic_cast<VelmoLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

} // namespace
