// The instrument's window: its layout at the sizes a person uses, its saved size and zoom, the category and
// factory-patch menus, the replace question, and opening and saving patch files through it.

#include "ui/SurrgartenEditor.h"

#include "editing_support.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "patchtext/PatchFiles.h"
#include "plugin_support.h"
#include "tests/support/full_patch.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The editor over a real processor, opened as a host opens it, with every menu, file dialog, question and
// warning recorded instead of shown, so a test can answer it (or never) later.
class EditorTest : public ::testing::Test
{
protected:
    // The editor's type is checked with dynamic_cast, and it is null for any other editor type.
    // The recorder is made after the editor is visible, so that a test's first click finds live
    // controls.
    void SetUp() override
    {
        editor.reset(dynamic_cast<SurrgartenEditor*>(processor.createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true); // as in its window; hidden components take no clicks
        windows = std::make_unique<uitest::EditorWindows>(*editor);
        // A name of its own: tests run side by side in separate processes.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("sg_editor_" + juce::Uuid().toString());
        folder.createDirectory();
        // "Sichern …" makes its folder in the documents, which are the test's own, beside the test's folder.
        homeFolder = folder.getSiblingFile(folder.getFileName() + "_home");
        homeFolder.createDirectory();
        // HOME points at the test's own folder while the test runs. That way
        // patchfile::defaultFolder() lands under homeFolder, which the dialog test asserts.
        home = std::make_unique<uitest::ScopedEnvironment>("HOME", homeFolder.getFullPathName());
    }

    // HOME goes back to its old value first, then both temporary folders are removed.
    void TearDown() override
    {
        home.reset();
        folder.deleteRecursively();
        homeFolder.deleteRecursively();
    }

    // Delivers the processor's change message, as the message loop would, so that the rack follows a load.
    void settle() { processor.dispatchPendingMessages(); }

    // This loads through the processor directly, so no replace question comes up. settle() then
    // lets the rack follow.
    void load(int templateIndex)
    {
        processor.loadPatch(sg::makeTemplate(templateIndex));
        settle();
    }

    // Answers the one open box with the button of that caption.
    void answer(const juce::String& button)
    {
        windows->answer(button);
        settle();
    }

    // The factory patch of that name, chosen from the templates button's menu.
    void chooseTemplate(const juce::String& name)
    {
        uitest::pressButton(*editor, templatesCaption);
        windows->choose(name);
        settle();
    }

    // "Öffnen …" or "Sichern …" clicked and the file chosen in the dialog (an empty file cancels it).
    void openFile(const juce::File& file) { fileThroughDialog(openCaption, file); }
    void saveFile(const juce::File& file) { fileThroughDialog(saveCaption, file); }

    // The button press records a file dialog instead of showing one. chooseFile answers it, and
    // settle() delivers the resulting change to the rack.
    void fileThroughDialog(const juce::String& caption, const juce::File& file)
    {
        uitest::pressButton(*editor, caption);
        windows->chooseFile(file);
        settle();
    }

    std::vector<uitest::EditorWindows::Box>& boxes() { return windows->boxes; }
    rack::PatchArea& rack() { return uitest::childOf<rack::PatchArea>(*editor); }
    juce::Slider& zoomSlider() { return uitest::childOf<juce::Slider>(*editor); }

    sg::PatchData playing() { return processor.patchEngine.getPatch(); }

    // The patch goes through a separate processor's load and back, giving the form the engine
    // holds after any load. Comparing playing() with this therefore ignores whatever loading
    // itself changes.
    static sg::PatchData loadedForm(const sg::PatchData& patch)
    {
        SurrgartenProcessor reference;
        reference.loadPatch(patch);
        return reference.patchEngine.getPatch();
    }

    // EXPECT rather than ASSERT is used because this helper returns a value. A failed write is
    // reported and the file is still returned.
    juce::File writePatchFile(const juce::String& name, const sg::PatchData& patch)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_EQ(patchfile::write(file, patch), WriteResult::written);
        return file;
    }

    // The index is not checked; callers pass 0 to 5.
    static std::string templateName(int index) { return sg::templateNames()[static_cast<size_t>(index)]; }

    const juce::String templatesCaption = juce::String::fromUTF8("Vorlagen \xe2\x96\xbe");
    // The literal is split because a \x escape goes on reading hex digits, and the following 'f'
    // is one. The same holds for the 'c' after the split in the message strings below.
    const juce::String openCaption = juce::String::fromUTF8("\xc3\x96"
                                                            "ffnen \xe2\x80\xa6");
    const juce::String saveCaption = juce::String::fromUTF8("Sichern \xe2\x80\xa6");

    // The processor is declared before the editor, so the editor is destroyed first.
    SurrgartenProcessor processor;
    std::unique_ptr<SurrgartenEditor> editor;
    std::unique_ptr<uitest::EditorWindows> windows;
    juce::File folder, homeFolder;
    std::unique_ptr<uitest::ScopedEnvironment> home;
};

// Everything the header shows besides what the editor paints: its buttons, labels, voice box and slider.
std::vector<juce::Component*> headerControls(SurrgartenEditor& editor)
{
    // Only visible children of the editor count, and only buttons, labels, combo boxes and
    // sliders. A HyperlinkButton is a Button, so the web link is among them.
    std::vector<juce::Component*> controls;
    for (auto* child : editor.getChildren())
        if (child->isVisible() &&
            (dynamic_cast<juce::Button*>(child) != nullptr || dynamic_cast<juce::Label*>(child) != nullptr ||
             dynamic_cast<juce::ComboBox*>(child) != nullptr || dynamic_cast<juce::Slider*>(child) != nullptr))
            controls.push_back(child);
    return controls;
}

// Where a control draws: a label only as far as its right-justified text reaches, anything else all over.
juce::Rectangle<int> drawnArea(juce::Component& control)
{
    // A label counts only from where its text begins to its right edge. With bounds 400 to 600 and
    // text plus borders 120 wide, the drawn area is 480 to 600. Text wider than the box is clamped
    // to the whole box.
    if (auto* label = dynamic_cast<juce::Label*>(&control))
    {
        const auto font = label->getLookAndFeel().getLabelFont(*label);
        const int textWidth =
            juce::roundToInt(font.getStringWidthFloat(label->getText())) + label->getBorderSize().getLeftAndRight();
        return control.getBounds().withLeft(std::max(control.getX(), control.getRight() - textWidth));
    }
    return control.getBounds();
}

} // namespace

TEST_F(EditorTest, HeaderKeepsItsControlsApartAndTheRackAndKeyboardFillTheRest)
{
    // The word mark, product name and subtitle the editor paints at the left of the header, as wide as
    // their texts are in the house font.
    const auto textWidth = [](const juce::Font& font, const char* text) {
        return juce::roundToInt(font.getStringWidthFloat(juce::String::fromUTF8(text)));
    };
    // The x, y and height values are fixed here. The two text widths are measured in the house
    // font, and the subtitle's width is capped at 340.
    const juce::Rectangle<int> brand[] = {
        {122, 12, textWidth(velmo::font(38.0f, 1).withExtraKerningFactor(-0.01f), "Velmo Soft"), 48},
        {122, 60, 208, 16},
        {122, 78,
         std::min(340, textWidth(velmo::font(12.0f, 2), "Modularer Synthesizer \xe2\x80\x93 stecken, drehen, spielen")),
         18},
    };

    // The three sizes are the default, a small window and a large one.
    for (const auto& [w, h] : {std::pair{1440, 900}, std::pair{1100, 700}, std::pair{3400, 2200}})
    {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // setSize also writes the size back to the processor, which keeps it for the next opening.
        editor->setSize(w, h);
        EXPECT_EQ(processor.editorWidth, w);
        EXPECT_EQ(processor.editorHeight, h);

        const auto controls = headerControls(*editor);
        auto* webLink = &uitest::childOf<juce::HyperlinkButton>(*editor);
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto a = controls[i]->getBounds();
            // A header 112 pixels high ends exactly where the rack begins.
            EXPECT_TRUE(juce::Rectangle<int>(0, 0, w, 112).contains(a)) << controls[i]->getName();
            // The web link is left out of the brand check. All controls, the link included, are
            // still checked for containment and overlap.
            for (const auto& painted : brand)
                if (controls[i] != webLink && drawnArea(*controls[i]).intersects(painted))
                    ADD_FAILURE() << a.toString() << " over the word mark at " << painted.toString();
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(a.intersects(controls[j]->getBounds()))
                    << a.toString() << " overlaps " << controls[j]->getBounds().toString();
        }
        // The tools button is the last of the category bar, so these three checks pin each row to
        // a right margin of 18.
        EXPECT_EQ(uitest::childOf<juce::TextButton>(*editor, "Werkzeuge").getRight(), w - 18);
        EXPECT_EQ(zoomSlider().getRight(), w - 18);
        EXPECT_EQ(uitest::childOf<juce::Label>(*editor, "Doppelklick ins Rack").getRight(), w - 18);

        // Below the header the rack, 10 pixels of air, then the keyboard, 12 pixels above the bottom edge.
        EXPECT_EQ(rack().getBounds(), juce::Rectangle<int>(16, 112, w - 32, h - 246));
        // At 1440 by 900 the rack is (16, 112, 1408, 654) and ends at 766. The keyboard starts at
        // 776, 10 pixels lower, and ends at 888, 12 above the bottom.
        auto& keyboard = uitest::childOf<juce::MidiKeyboardComponent>(*editor);
        EXPECT_EQ(keyboard.getBounds(), juce::Rectangle<int>(16, h - 124, w - 32, 112));
        // The 43 white keys from C1 to C7 fill the keyboard's width, no scrolling.
        const auto lastKey = keyboard.getRectangleForKey(96);
        EXPECT_NEAR(lastKey.getRight(), static_cast<float>(w - 32), 1.0f);
        EXPECT_NEAR(keyboard.getRectangleForKey(24).getX(), 0.0f, 0.5f);

        uitest::saveSnapshot(uitest::paintComponent(*editor), "editor_" + juce::String(w) + "x" + juce::String(h));
    }
}

TEST_F(EditorTest, PaintsTheBadgeAndWordMark)
{
    // If the badge failed to parse, the ink counts below would say nothing about it.
    ASSERT_TRUE(editor->hasBadge()) << "the badge resource did not parse";
    const auto image = uitest::paintComponent(*editor);
    // The pixel at (200, 104) is the header's background under the brand, and it serves as the
    // reference colour for the ink counts.
    const auto background = image.getPixelAt(200, 104);
    EXPECT_GT(uitest::countInk(image, {18, 12, 88, 88}, background), 2000);
    EXPECT_GT(uitest::countInk(image, {122, 12, 260, 48}, background), 500); // "Velmo Soft"
    EXPECT_GT(uitest::countInk(image, {122, 60, 208, 16}, background), 100); // "SURRGARTEN" and its rules
}

TEST(Editor, OpensAtTheSavedSizeAndZoomKeptWithinTheWindowsLimits)
{
    // Each case gives the values stored in the processor before the editor opens, and the size and
    // zoom the editor must show.
    struct Case
    {
        int32_t width, height;
        float zoom;
        int expectedWidth, expectedHeight;
        float expectedZoom; // 0: the rack's automatic zoom
    };
    // Traced through the expectations: a zero size opens at the default 1440 by 900, and 9000 by
    // 100 is held to 3400 by 700. A negative width opens at the default width, 50000 is held to a
    // height of 2200, zoom 9 becomes 1.5 and 0.01 becomes 0.4. A NaN zoom, like zero, leaves the
    // choice to the rack.
    const Case cases[] = {
        {0, 0, 0.0f, 1440, 900, 0.0f},
        {2000, 1200, 1.1f, 2000, 1200, 1.1f},
        {9000, 100, 9.0f, 3400, 700, 1.5f},
        {-5, 50000, 0.01f, 1440, 2200, 0.4f},
        {1100, 700, std::nanf(""), 1100, 700, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " zoom " + std::to_string(c.zoom));
        SurrgartenProcessor processor;
        processor.editorWidth = c.width;
        processor.editorHeight = c.height;
        processor.editorZoom = c.zoom;
        std::unique_ptr<SurrgartenEditor> editor(dynamic_cast<SurrgartenEditor*>(processor.createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);

        EXPECT_EQ(editor->getWidth(), c.expectedWidth);
        EXPECT_EQ(editor->getHeight(), c.expectedHeight);
        const float zoom = uitest::childOf<rack::PatchArea>(*editor).getZoom();
        EXPECT_GE(zoom, 0.4f);
        EXPECT_LE(zoom, 1.5f);
        // When the rack chooses its own zoom, only the 0.4 to 1.5 range is checked.
        if (c.expectedZoom > 0.0f)
        {
            EXPECT_FLOAT_EQ(zoom, c.expectedZoom);
        }
        // The slider shows the rack's zoom, whichever chose it.
        EXPECT_NEAR(uitest::childOf<juce::Slider>(*editor).getValue(), zoom * 100.0, 0.51);
    }
}

TEST_F(EditorTest, ZoomSliderAndRackFollowEachOther)
{
    // The synchronous notification makes the slider's listener run before the checks below.
    zoomSlider().setValue(150.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(rack().getZoom(), 1.5f);
    EXPECT_FLOAT_EQ(processor.editorZoom, 1.5f);

    // The opposite direction: a zoom set on the rack reaches both the slider and the stored editor
    // zoom.
    rack().setZoom(0.55f);
    EXPECT_DOUBLE_EQ(zoomSlider().getValue(), 55.0);
    EXPECT_FLOAT_EQ(processor.editorZoom, 0.55f);

    EXPECT_EQ(zoomSlider().getTextFromValue(80.0), "80 %");
    EXPECT_EQ(zoomSlider().getTextFromValue(150.0), "150 %");
}

TEST_F(EditorTest, VoiceBoxSetsTheVoicesParameter)
{
    auto& voicesBox = uitest::childOf<juce::ComboBox>(*editor);
    EXPECT_EQ(voicesBox.getText(), "8");
    // ComboBox ids start at 1 because id 0 means no selection, so id 1 is the first choice.
    voicesBox.setSelectedId(1, juce::sendNotificationSync);
    auto* voices = processor.parameters.getParameter("voices");
    // convertFrom0to1 turns the normalised value back into the choice index.
    EXPECT_EQ(juce::roundToInt(voices->convertFrom0to1(voices->getValue())), 0); // choice index 0: one voice
}

TEST_F(EditorTest, EachCategoryButtonOffersItsKindsAndAddsTheChosenOne)
{
    const char* const buttons[] = {"Klangquellen", "Filter", "Modulation", "Steuerung", "Effekte", "Werkzeuge"};
    // The captions must follow the order of the category values, because button i is checked
    // against the kinds whose category casts to i.
    for (int category = 0; category < 6; ++category)
    {
        const juce::String caption = buttons[category];
        SCOPED_TRACE(caption);
        std::vector<const sg::ModuleSpec*> kinds;
        for (const auto& spec : sg::registry())
            if (static_cast<int>(spec.category) == category)
                kinds.push_back(&spec);
        EXPECT_TRUE(uitest::childOf<juce::TextButton>(*editor, caption)
                        .getTooltip()
                        .startsWith(juce::String(static_cast<int>(kinds.size())) + " Module: "));

        uitest::pressButton(*editor, caption);
        ASSERT_EQ(windows->menus.size(), 1u);
        EXPECT_EQ(windows->menus.front().target, &uitest::childOf<juce::TextButton>(*editor, caption));
        ASSERT_EQ(windows->itemTexts().size(), static_cast<int>(kinds.size()));

        // The last kind of the category goes into the rack, where the rack finds room for it.
        const auto panelsBefore = rack().getPanels().size();
        // The last kind is chosen so that a category with several kinds does not pass merely by
        // adding its first one.
        windows->choose(juce::String::fromUTF8(kinds.back()->name.c_str()));
        const auto patch = playing();
        // The new module is appended at the end of the patch's module list.
        EXPECT_EQ(patch.modules.back().type, kinds.back()->id);
        EXPECT_EQ(rack().getPanels().size(), panelsBefore + 1);
    }
    EXPECT_TRUE(uitest::childOf<juce::TextButton>(*editor, "Effekte").getTooltip().startsWith("9 Module: "));
}

TEST_F(EditorTest, AFullRackSaysSoInsteadOfAddingAModule)
{
    // The full patch holds the most modules an engine takes, so every add below has to be refused.
    processor.loadPatch(sgtest::fullPatch("vco"));
    settle();
    auto& rack = this->rack();
    const auto full = playing();
    ASSERT_EQ(rack.getPanels().size(), static_cast<size_t>(sg::Engine::maxModules));

    // Passing true makes the iterator go into submenus. The lambda returns the first item that has
    // an action, or an empty function, which the ASSERT_TRUE(way.add) below catches.
    auto firstKindOf = [](const juce::PopupMenu& menu) {
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().action)
                return it.getItem().action;
        return std::function<void()>();
    };
    // The first sound source, chosen from its category button's menu.
    const auto addFromCategoryButton = [this] {
        uitest::pressButton(*editor, "Klangquellen");
        windows->choose(windows->itemTexts()[0]);
    };
    // These are the three routes by which a person can add a module, each of which must give the
    // same warning.
    const struct
    {
        const char* way;
        std::function<void()> add;
    } ways[] = {
        {"a category button", addFromCategoryButton},
        {"the rack's add menu", firstKindOf(rack.makeAddMenu({100, 100}))},
        {"\"Duplizieren\"", [&rack] { uitest::choose(rack.makeModuleMenu(*rack.getPanels().front()), "Duplizieren"); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.way);
        ASSERT_TRUE(way.add);
        way.add();
        settle();
        // Neither the patch nor the panels change after a refusal.
        EXPECT_EQ(playing(), full);
        EXPECT_EQ(rack.getPanels().size(), static_cast<size_t>(sg::Engine::maxModules));
        ASSERT_EQ(boxes().size(), 1u);
        const auto& warning = boxes().front().options;
        EXPECT_EQ(warning.getTitle(), "Rack voll");
        EXPECT_EQ(warning.getMessage(),
                  juce::String::fromUTF8("Ein Patch fasst h\xc3\xb6"
                                         "chstens ") +
                      juce::String(sg::Engine::maxModules) +
                      juce::String::fromUTF8(" Module. F\xc3\xbcr ein weiteres zuerst eines entfernen."));
        EXPECT_EQ(warning.getIconType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ(warning.getNumButtons(), 1);
        EXPECT_EQ(warning.getButtonText(0), "OK");
        // Shown in the rack's, so the house look.
        EXPECT_EQ(warning.getAssociatedComponent(), &rack);
        // Answering closes the warning, so the next route again finds exactly one box.
        answer("OK");
    }

    // One module fewer, and the rack takes one again without a word.
    rack.moduleRemoveRequested(*rack.getPanels().front());
    editingtest::runPendingMessages();
    addFromCategoryButton();
    settle();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(rack.getPanels().size(), static_cast<size_t>(sg::Engine::maxModules));
}

TEST_F(EditorTest, EveryFactoryPatchItemLoadsItsPatch)
{
    // The item list is read from the recorded menu, and the menu is then dismissed. Each item is
    // chosen afterwards through chooseTemplate.
    uitest::pressButton(*editor, templatesCaption);
    ASSERT_EQ(windows->menus.size(), 1u);
    EXPECT_EQ(windows->menus.front().target, &uitest::childOf<juce::Button>(*editor, templatesCaption));
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it(windows->menus.front().menu); it.next();)
        items.push_back(it.getItem());
    windows->dismissMenu();
    ASSERT_EQ(items.size(), 6u);

    for (int index = 0; index < 6; ++index)
    {
        const auto& item = items[static_cast<size_t>(index)];
        SCOPED_TRACE(item.text);
        EXPECT_EQ(item.itemID, index + 1);
        EXPECT_EQ(item.text.toStdString(), templateName(index));

        // This is read before choosing, because the question comes only while the rack shows
        // modules.
        const bool rackHoldsModules = !rack().getPanels().empty();
        chooseTemplate(item.text);
        if (rackHoldsModules)
            answer("Ersetzen");
        else
            EXPECT_TRUE(boxes().empty()) << "asked before replacing an empty rack";
        // The playing patch is compared with the loaded form, not the raw template, since loading
        // may change it.
        EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(index)));
    }
}

TEST_F(EditorTest, ReplaceQuestionLoadsOnlyOnConsentAndOnlyWhileTheEditorLives)
{
    const auto patch1 = playing();
    ASSERT_FALSE(rack().getPanels().empty());

    uitest::pressButton(*editor, templatesCaption);
    // Merely dismissing the menu asks nothing.
    windows->dismissMenu();
    EXPECT_TRUE(boxes().empty());

    // "Glocken" is template 5, as the comparison after consent shows.
    chooseTemplate("Glocken");
    ASSERT_EQ(boxes().size(), 1u);
    const auto& question = boxes().front().options;
    EXPECT_EQ(question.getTitle(), "Patch ersetzen?");
    EXPECT_EQ(question.getIconType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(question.getNumButtons(), 2);
    EXPECT_EQ(question.getButtonText(0), "Ersetzen");
    EXPECT_EQ(question.getButtonText(1), "Abbrechen");
    EXPECT_EQ(question.getAssociatedComponent(), editor.get());
    EXPECT_EQ(playing(), patch1) << "loaded before the answer";

    answer("Abbrechen"); // or the box closed: JUCE answers both alike
    EXPECT_EQ(playing(), patch1);

    chooseTemplate("Glocken");
    answer("Ersetzen");
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(5)));

    // The window closes while the question is open; the late answer finds no editor and loads nothing.
    chooseTemplate("Grundpatch: Subtraktiv");
    ASSERT_EQ(boxes().size(), 1u);
    // Destroying the editor while its question is still recorded tests that the answer it leaves
    // behind does nothing.
    editor.reset();
    answer("Ersetzen");
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(5)));
}

TEST_F(EditorTest, OpeningAFileLoadsItAfterTheQuestionAndABadFileOnlyWarns)
{
    const auto patch1 = playing();
    const auto good = writePatchFile("Harfe.surrgarten", sg::makeTemplate(3));

    // Neither a cancelled dialog nor a missing file opens a box.
    openFile(juce::File()); // cancelled
    openFile(folder.getChildFile("Fehlt.surrgarten"));
    EXPECT_TRUE(boxes().empty());

    const auto bad = folder.getChildFile("Zustand.surrgarten");
    // A well-formed file whose root is not a patch is refused like text that is not XML at all.
    bad.replaceWithText("<SURRGARTEN editorWidth=\"1440\"><PATCH version=\"1\"/></SURRGARTEN>");
    openFile(bad);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().front().options.getTitle(), "Kein Patch");
    EXPECT_EQ(boxes().front().options.getMessage(), "Die Datei ist kein Surrgarten-Patch.");
    EXPECT_EQ(boxes().front().options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(boxes().front().options.getNumButtons(), 1);
    EXPECT_EQ(boxes().front().options.getButtonText(0), "OK");
    answer("OK");
    EXPECT_EQ(playing(), patch1);

    openFile(good);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().front().options.getTitle(), "Patch ersetzen?");
    answer("Ersetzen");
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(3)));

    // Into an empty rack a file loads at once.
    load(0);
    openFile(good);
    settle();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(playing(), loadedForm(sg::makeTemplate(3)));
}

TEST_F(EditorTest, ARefusedFileIsToldApartByWhatStandsInTheWay)
{
    const auto patch1 = playing();
    const auto utf8 = [](const char* text) { return juce::String::fromUTF8(text); };
    // Only non-empty content is written over the freshly created file, so "Leer.surrgarten" stays
    // present and empty.
    const auto fileOf = [this](const juce::String& name, const std::string& content) {
        const auto file = folder.getChildFile(name);
        file.create(); // replaceWithData deletes a file for empty data
        if (!content.empty())
            file.replaceWithData(content.data(), content.size());
        return file;
    };

    // The memory of the reading process itself fails at its first byte, whoever runs the test.
    const auto locked = folder.getChildFile("Gesperrt.surrgarten");
    // Passing true lets the link replace any file of that name.
    ASSERT_TRUE(juce::File("/proc/self/mem").createSymbolicLink(locked, true));
    // This is one module more than a patch may hold, serialised as the processor's tree. The
    // expected message names 65 modules against 64.
    const auto tooManyModules =
        SurrgartenProcessor::patchToTree(sgtest::fullPatch("vco", sg::Engine::maxModules + 1)).toXmlString();

    const juce::String notAPatch = "Die Datei ist kein Surrgarten-Patch.";
    struct Case
    {
        juce::File file;
        juce::String title;
        juce::String message;
    };
    // Each case must give a warning with one OK button and its own title and message, and must
    // leave the playing patch untouched.
    const Case cases[] = {
        {locked, "Datei nicht lesbar",
         utf8("Die Datei \xe2\x80\x9eGesperrt.surrgarten\xe2\x80\x9c konnte nicht gelesen werden.")},
        {fileOf("Riesig.surrgarten", std::string(5452595, 'x')), utf8("Patch zu gro\xc3\x9f"),
         utf8("Die Datei \xe2\x80\x9eRiesig.surrgarten\xe2\x80\x9c ist 5,2\xc2\xa0MB gro\xc3\x9f; ein Patch "
              "darf h\xc3\xb6"
              "chstens 4\xc2\xa0MB gro\xc3\x9f sein.")},
        // Just over the limit reads as over it. Sizes keep their unit on their line (a no-break space).
        {fileOf("Knapp.surrgarten", std::string(static_cast<size_t>(patchfile::maxBytes) + 1, ' ')),
         utf8("Patch zu gro\xc3\x9f"),
         utf8("Die Datei \xe2\x80\x9eKnapp.surrgarten\xe2\x80\x9c ist 4,1\xc2\xa0MB gro\xc3\x9f; ein Patch "
              "darf h\xc3\xb6"
              "chstens 4\xc2\xa0MB gro\xc3\x9f sein.")},
        {fileOf("Voll.surrgarten", tooManyModules.toStdString()), "Zu viele Module",
         utf8("Der Patch \xe2\x80\x9eVoll.surrgarten\xe2\x80\x9c hat 65 Module; ein Patch darf h\xc3\xb6"
              "chstens 64 Module haben (ohne Ausgang).")},
        {fileOf("Notizen.surrgarten", "Filter auf, Hall zu."), "Kein Patch", notAPatch},
        {fileOf("Leer.surrgarten", ""), "Kein Patch", notAPatch},
        {fileOf("Bild.surrgarten", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "Kein Patch", notAPatch},
        {fileOf("Bank.surrgarten", "<BANK><PATCH version=\"1\"/></BANK>"), "Kein Patch", notAPatch},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName());
        openFile(c.file);
        ASSERT_EQ(boxes().size(), 1u);
        const auto& box = boxes().front().options;
        EXPECT_EQ(box.getTitle(), c.title);
        EXPECT_EQ(box.getMessage(), c.message);
        EXPECT_EQ(box.getIconType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ(box.getNumButtons(), 1);
        EXPECT_EQ(box.getButtonText(0), "OK");
        // These warnings belong to no component, unlike the full-rack warning, which belongs to
        // the rack.
        EXPECT_EQ(box.getAssociatedComponent(), nullptr);
        answer("OK");
        EXPECT_EQ(playing(), patch1);
    }
}

TEST_F(EditorTest, OpenAndSaveDialogsAskInTheirModesAndSavingWarnsBeforeOverwriting)
{
    using Browser = juce::FileBrowserComponent;
    // This resolves under the HOME set in SetUp. It must not exist yet, so that the test can tell
    // which dialog created it.
    const auto patchFolder = patchfile::defaultFolder();
    ASSERT_TRUE(patchFolder.isAChildOf(homeFolder)) << "the documents are not the test's own";
    ASSERT_FALSE(patchFolder.exists());

    // Opening leaves the documents as they are; the dialog starts in the nearest folder there is.
    uitest::pressButton(*editor, openCaption);
    ASSERT_EQ(windows->fileDialogs.size(), 1u);
    EXPECT_EQ(windows->fileDialogs.front().flags, Browser::openMode | Browser::canSelectFiles);
    EXPECT_FALSE(patchFolder.exists());
    // An empty file cancels the dialog.
    windows->chooseFile({});

    // Saving makes the patch folder for the dialog to start in.
    uitest::pressButton(*editor, saveCaption);
    ASSERT_EQ(windows->fileDialogs.size(), 1u);
    EXPECT_EQ(windows->fileDialogs.front().flags,
              Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting);
    EXPECT_TRUE(patchFolder.isDirectory());
    windows->chooseFile({});
    // Making the folder is the only effect of the cancelled save. Nothing is written into it.
    EXPECT_EQ(patchFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << "a cancelled save wrote";
}

TEST_F(EditorTest, SavedFileOpensAsTheSamePatch)
{
    // Factory patch 2, then moved, turned and re-cabled as a person would.
    load(2);
    {
        // The lock is taken for the direct edits to the live module. The braces release it before
        // playing() reads the patch.
        std::lock_guard lock(processor.patchEngine.editMutex);
        auto& module = *processor.patchEngine.modules.back();
        module.x.store(1234);
        module.row.store(3);
        // A value with six decimals checks that parameters come back from the file without
        // rounding.
        module.setParam(0, module.moduleSpec->paramSpecs[0].min + 0.123456f);
    }
    auto patch = playing();
    patch.cables.back().colour = 12; // kept as stored, drawn modulo 7
    // The patch is reloaded so that the cable colour is part of the state that gets saved.
    processor.loadPatch(patch);
    settle();
    const auto saved = playing();

    // The name without an extension is saved as Groove.surrgarten, the file the second editor
    // opens.
    saveFile(folder.getChildFile("Groove"));
    ASSERT_TRUE(boxes().empty());

    SurrgartenProcessor other;
    std::unique_ptr<SurrgartenEditor> otherEditor(dynamic_cast<SurrgartenEditor*>(other.createEditorIfNeeded()));
    // The second editor gets its own recorder, so its question is answered there.
    uitest::EditorWindows otherWindows(*otherEditor);
    uitest::pressButton(*otherEditor, openCaption);
    otherWindows.chooseFile(folder.getChildFile("Groove.surrgarten"));
    // The second editor's rack is not empty, so opening the file asks first.
    otherWindows.answer("Ersetzen");
    EXPECT_EQ(other.patchEngine.getPatch(), saved);
}

TEST_F(EditorTest, SavingPutsOnTheExtensionAndAsksBeforeReplacingAnotherFile)
{
    const auto current = playing();
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // A missing extension is added, a different one is replaced, and a name already ending in the
    // extension is kept, even with another dot inside it.
    for (const auto& c : {Case{"Bass", "Bass.surrgarten"}, Case{"Bass.xml", "Bass.surrgarten"},
                          Case{"Lead.surrgarten", "Lead.surrgarten"}, Case{"Bass.v2.surrgarten", "Bass.v2.surrgarten"}})
    {
        SCOPED_TRACE(c.chosen);
        // Each case starts from an empty folder, so the count of one shows that nothing besides
        // the named file was written.
        folder.deleteRecursively();
        folder.createDirectory();
        saveFile(folder.getChildFile(c.chosen));
        EXPECT_TRUE(boxes().empty());
        const auto read = patchfile::read(folder.getChildFile(c.written));
        ASSERT_EQ(read.outcome, patchfile::ReadOutcome::patch);
        EXPECT_EQ(read.patch, current);
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    }

    // Bass.surrgarten exists; the dialog was given Bass.xml and warned about nothing.
    const auto existing = folder.getChildFile("Bass.surrgarten");
    existing.replaceWithText("alter Inhalt");
    // The dialog could not warn because the chosen name differs from the final one. The editor
    // therefore asks itself.
    saveFile(folder.getChildFile("Bass.xml"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().front().options.getTitle(), "Datei ersetzen?");
    EXPECT_TRUE(boxes().front().options.getMessage().contains("Bass.surrgarten"));
    EXPECT_EQ(boxes().front().options.getButtonText(0), "Ersetzen");
    EXPECT_EQ(boxes().front().options.getButtonText(1), "Abbrechen");
    answer("Abbrechen");
    EXPECT_EQ(existing.loadFileAsString(), "alter Inhalt");

    saveFile(folder.getChildFile("Bass.xml"));
    answer("Ersetzen");
    EXPECT_EQ(patchfile::read(existing).patch, current);

    // Chosen under its own name, the dialog has asked already.
    existing.replaceWithText("alter Inhalt");
    // Choosing the final name directly gives no second question.
    saveFile(existing);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(patchfile::read(existing).patch, current);

    // The question open while the window closes: the late answer writes nothing.
    existing.replaceWithText("alter Inhalt");
    // "Bass" becomes the existing Bass.surrgarten, so the question comes. Closing the editor
    // before the answer must leave the old content in place.
    saveFile(folder.getChildFile("Bass"));
    ASSERT_EQ(boxes().size(), 1u);
    editor.reset();
    answer("Ersetzen");
    EXPECT_EQ(existing.loadFileAsString(), "alter Inhalt");
}

TEST_F(EditorTest, FailedSaveNamesTheFile)
{
    // A cancelled save neither warns nor writes.
    saveFile(juce::File()); // cancelled
    EXPECT_TRUE(boxes().empty());

    // The parent folder does not exist and is not made, so the save fails and the message names
    // the full path.
    const auto unreachable = folder.getChildFile("fehlt").getChildFile("Bass.surrgarten");
    saveFile(unreachable);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().front().options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(boxes().front().options.getTitle(), "Sichern fehlgeschlagen");
    EXPECT_TRUE(boxes().front().options.getMessage().contains(unreachable.getFullPathName()));
    EXPECT_FALSE(unreachable.exists());
    // The box is dropped without being answered, so the next save starts with none open.
    boxes().clear();

    // A file without write permission is refused as such, whoever runs the instrument, and stays as it was.
    const auto readOnly = folder.getChildFile("Schreibgesch\xc3\xbctzt.surrgarten");
    readOnly.replaceWithText("alter Inhalt");
    ::chmod(readOnly.getFullPathName().toRawUTF8(), 0444);
    saveFile(readOnly);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes().front().options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(boxes().front().options.getTitle(), "Sichern fehlgeschlagen");
    EXPECT_EQ(boxes().front().options.getMessage(),
              juce::String::fromUTF8("Die Datei \xe2\x80\x9e") + readOnly.getFullPathName() +
                  juce::String::fromUTF8("\xe2\x80\x9c ist schreibgesch\xc3\xbctzt."));
    EXPECT_EQ(readOnly.loadFileAsString(), "alter Inhalt");
    struct stat info{};
    ::stat(readOnly.getFullPathName().toRawUTF8(), &info);
    // The failed save leaves the permission bits as they were.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST_F(EditorTest, SavingUnderAFileSizeLimitWarnsAndKeepsTheFileAndTheInstrument)
{
    const auto existing = folder.getChildFile("Bass.surrgarten");
    // A written patch is larger than 3000 bytes, so the limit used below is too small for a full
    // write.
    ASSERT_EQ(patchfile::write(existing, playing()), WriteResult::written);
    ASSERT_GT(existing.getSize(), 3000);
    existing.replaceWithText("alter Inhalt");

    // The lambda turns what it observed into one string, compared with the text given after it.
    // "entries 1" means that only the old file is left in the folder.
    sgtest::expectUnderFileSizeLimit(
        3000,
        [&] {
            saveFile(existing);
            const bool warned = boxes().size() == 1 && boxes().front().options.getTitle() == "Sichern fehlgeschlagen" &&
                                boxes().front().options.getMessage().contains(existing.getFullPathName());
            const bool kept = existing.loadFileAsString() == "alter Inhalt";
            const int entries = folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
            TearDown();
            return "warned " + std::to_string(warned) + ", old kept " + std::to_string(kept) + ", entries " +
                   std::to_string(entries);
        },
        "warned 1, old kept 1, entries 1");
}

TEST_F(EditorTest, TheLongestNamesAreSaved)
{
    const auto current = playing();
    juce::String umlauts;
    // 120 two-byte characters make 240 bytes, and the 11 bytes of ".surrgarten" bring them to 251.
    // 244 x characters plus the same 11 make 255.
    for (int i = 0; i < 120; ++i)
        umlauts += juce::String::fromUTF8("\xc3\xa4");
    // With the extension put on: 255 and 251 bytes, the most a name may have and near it.
    for (const auto& chosen : {juce::String::repeatedString("x", 244), umlauts})
    {
        SCOPED_TRACE(chosen.getNumBytesAsUTF8());
        saveFile(folder.getChildFile(chosen));
        EXPECT_TRUE(boxes().empty());
        // The list is cleared so that a box from the first name cannot pass or fail the second.
        boxes().clear();
        const auto read = patchfile::read(folder.getChildFile(chosen + ".surrgarten"));
        ASSERT_EQ(read.outcome, patchfile::ReadOutcome::patch);
        EXPECT_EQ(read.patch, current);
    }
    // Exactly the two files were written, and nothing else was left in the folder.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
}
