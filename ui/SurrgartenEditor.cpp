#include "ui/SurrgartenEditor.h"

#include "BinaryData.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "patchtext/PatchFiles.h"
#include "ui/EditorLayout.h"
#include "ui/JuceTexts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

using velmo::text;

void styleHeaderLabel(juce::Label& label, const juce::String& labelText)
{
    label.setText(labelText, juce::dontSendNotification);
    label.setFont(velmo::font(12.0f, 1).withExtraKerningFactor(0.3f));
    label.setJustificationType(juce::Justification::centredRight);
    label.setColour(juce::Label::textColourId, velmo::sky);
}

// A saved size or zoom that is not finite, or outside what the window can take, must not reach it: a host
// or an old settings file can hand the processor anything. Zero stays zero ("not set").
SurrgartenProcessor& withSavedViewInLimits(SurrgartenProcessor& p)
{
    p.editorWidth = SurrgartenProcessor::editorSizeWithinLimits(p.editorWidth, SurrgartenProcessor::minEditorWidth,
                                                                SurrgartenProcessor::maxEditorWidth);
    p.editorHeight = SurrgartenProcessor::editorSizeWithinLimits(p.editorHeight, SurrgartenProcessor::minEditorHeight,
                                                                 SurrgartenProcessor::maxEditorHeight);
    p.editorZoom = SurrgartenProcessor::editorZoomWithinRange(p.editorZoom);
    return p;
}

constexpr int defaultWidth = 1440;
constexpr int defaultHeight = 900;

// The zoom slider's value for a rack zoom.
double percentOf(float zoom)
{
    return static_cast<double>(zoom * 100.0f);
}

int countKinds(int category)
{
    return static_cast<int>(
        std::count_if(sg::registry().begin(), sg::registry().end(),
                      [category](const sg::ModuleSpec& spec) { return static_cast<int>(spec.category) == category; }));
}

// Menu items are numbered from 1: JUCE answers 0 for a menu closed without a choice.
constexpr int menuDismissed = 0;

int templateItemId(size_t templateIndex)
{
    return static_cast<int>(templateIndex) + 1;
}
int templateIndexOf(int itemId)
{
    return itemId - 1;
}

// What JUCE answers for the buttons of a question: the first 1, the last 0.
enum QuestionAnswer {
    cancelled = 0,
    agreed = 1,
};

// A question whose first button, "Ersetzen", agrees to lose what is there.
juce::MessageBoxOptions replaceQuestion(const juce::String& title, const juce::String& message,
                                        juce::Component* associated)
{
    return juce::MessageBoxOptions()
        .withIconType(juce::MessageBoxIconType::QuestionIcon)
        .withTitle(title)
        .withMessage(message)
        .withButton("Ersetzen")
        .withButton("Abbrechen")
        .withAssociatedComponent(associated);
}

juce::MessageBoxOptions warning(const juce::String& title, const juce::String& message, juce::Component* associated)
{
    return juce::MessageBoxOptions()
        .withIconType(juce::MessageBoxIconType::WarningIcon)
        .withTitle(title)
        .withMessage(message)
        .withButton("OK")
        .withAssociatedComponent(associated);
}

juce::String quoted(const juce::String& name)
{
    return text("\xe2\x80\x9e") + name + text("\xe2\x80\x9c");
}

constexpr juce::int64 bytesPerMegabyte = 1024 * 1024;

// Number and unit held together on one line by a no-break space.
juce::String withUnit(const juce::String& number, const char* unit)
{
    return number + text("\xc2\xa0") + unit;
}

// Megabytes to a tenth, with a German decimal comma; rounded up, so that a file just over the limit never
// reads as though it were at it.
juce::String megabytes(juce::int64 bytes)
{
    const double tenths = std::ceil(static_cast<double>(bytes) * 10.0 / static_cast<double>(bytesPerMegabyte));
    return withUnit(juce::String(tenths / 10.0, 1).replaceCharacter('.', ','), "MB");
}

// Why a chosen file was not opened. A file that is no patch at all gets the plain warning; the others name
// the file and what stands in the way.
juce::MessageBoxOptions refusedFileWarning(const patchfile::ReadResult& result, const juce::File& file)
{
    using patchfile::ReadOutcome;
    const auto name = quoted(file.getFileName());
    switch (result.outcome)
    {
    case ReadOutcome::unreadable:
        return warning("Datei nicht lesbar", text("Die Datei ") + name + " konnte nicht gelesen werden.", nullptr);
    case ReadOutcome::tooLarge:
        return warning(text("Patch zu gro\xc3\x9f"),
                       text("Die Datei ") + name + " ist " + megabytes(result.bytes) +
                           text(" gro\xc3\x9f; ein Patch darf h\xc3\xb6"
                                "chstens ") +
                           withUnit(juce::String(patchfile::maxBytes / bytesPerMegabyte), "MB") +
                           text(" gro\xc3\x9f sein."),
                       nullptr);
    case ReadOutcome::tooManyModules:
        return warning("Zu viele Module",
                       text("Der Patch ") + name + " hat " + juce::String(static_cast<juce::int64>(result.modules)) +
                           text(" Module; ein Patch darf h\xc3\xb6"
                                "chstens ") +
                           juce::String(sg::Engine::maxModules) + " Module haben (ohne Ausgang).",
                       nullptr);
    case ReadOutcome::noFile:
    case ReadOutcome::notAPatch:
    case ReadOutcome::patch:
        break;
    }
    return warning("Kein Patch", "Die Datei ist kein Surrgarten-Patch.", nullptr);
}

void paintBackground(juce::Graphics& g, const EditorLayout& layout)
{
    juce::ColourGradient glow(velmo::nightBlue, layout.glowCentre, velmo::deepNavy, layout.glowEdge, true);
    glow.addColour(0.55, velmo::menuNavy);
    g.setGradientFill(glow);
    g.fillAll();

    g.setGradientFill(velmo::accentStripe(layout.accentStripe.getX(), layout.accentStripe.getRight()));
    g.fillRect(layout.accentStripe);
}

void paintWordMark(juce::Graphics& g, const EditorLayout& layout)
{
    juce::AttributedString wordMark;
    const auto wordFont = velmo::font(38.0f, 1).withExtraKerningFactor(-0.01f);
    wordMark.append("Velmo ", wordFont, juce::Colours::white);
    wordMark.append("Soft", wordFont, velmo::softBlue);
    wordMark.setJustification(juce::Justification::left);
    wordMark.setWordWrap(juce::AttributedString::none);
    wordMark.draw(g, layout.wordMark);
}

void paintProductName(juce::Graphics& g, const EditorLayout& layout)
{
    const auto& place = layout.productName;
    const auto nameFont = velmo::font(13.5f, 1).withExtraKerningFactor(0.3f);
    const juce::String name("SURRGARTEN");
    const float nameWidth = nameFont.getStringWidthFloat(name);
    const float nameX = place.left + (place.right - place.left - nameWidth) / 2.0f;
    g.setColour(velmo::nameRule);
    g.fillRect(place.left, place.ruleY, std::max(nameX - (place.left + place.ruleGap), place.shortestRule), 1.0f);
    g.fillRect(nameX + nameWidth + place.ruleGap, place.ruleY,
               std::max(place.right - nameX - nameWidth - place.ruleGap, place.shortestRule), 1.0f);
    g.setColour(velmo::sky);
    g.setFont(nameFont);
    g.drawSingleLineText(name, juce::roundToInt(nameX), place.baseline);
}

void paintSubtitle(juce::Graphics& g, const EditorLayout& layout)
{
    g.setColour(velmo::mist);
    g.setFont(velmo::font(12.0f, 2));
    g.drawText(text("Modularer Synthesizer \xe2\x80\x93 stecken, drehen, spielen"), layout.subtitle,
               juce::Justification::centredLeft, true);
}

// A control that takes typed text keeps the keys while it is being edited.
bool textIsBeingTyped()
{
    auto* target = dynamic_cast<juce::TextInputTarget*>(juce::Component::getCurrentlyFocusedComponent());
    return target != nullptr && target->isTextInputActive();
}

} // namespace

SurrgartenEditor::SurrgartenEditor(SurrgartenProcessor& p)
    : juce::AudioProcessorEditor(p), processorRef(withSavedViewInLimits(p)),
      // Given at construction: JUCE's URL assignment copies an empty block through a null pointer.
      webLink({}, juce::URL(SG_WEBSITE_URL)), patchArea(p),
      keyboard(p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    openWindowsTheJuceWay();
    setLookAndFeel(&lookAndFeel);

    addBadgeAndLink();
    addHeaderLabels();
    addCategoryButtons();
    addPatchStrip();
    addVoicesBox();
    addZoomSlider();
    addAndMakeVisible(patchArea);
    addKeyboard();
    listenForKeys();

    sendLookAndFeelChange();
    takeSavedSize();
}

void SurrgartenEditor::openWindowsTheJuceWay()
{
    // Built by the house look itself: JUCE would give a box with no associated component its default look.
    showMessageBox = [this](const juce::MessageBoxOptions& options, std::function<void(int)> onResult) {
        auto* box = lookAndFeel.createAlertWindow(
            options.getTitle(), options.getMessage(), options.getButtonText(0), options.getButtonText(1),
            options.getButtonText(2), options.getIconType(), options.getNumButtons(), options.getAssociatedComponent());
        box->enterModalState(true, juce::ModalCallbackFunction::create(std::move(onResult)), true);
    };
    // A menu is a window of its own; without being told, it would draw in JUCE's default look.
    showMenu = [this](const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> onResult) {
        juce::PopupMenu shown(menu);
        shown.setLookAndFeel(&lookAndFeel);
        const auto options = juce::PopupMenu::Options().withTargetComponent(&target);
        if (onResult)
            shown.showMenuAsync(options, std::move(onResult));
        else
            shown.showMenuAsync(options);
    };
    showFileChooser = [](juce::FileChooser& chooser, int flags, std::function<void(const juce::File&)> onChosen) {
        chooser.launchAsync(flags, [onChosen](const juce::FileChooser& closed) { onChosen(closed.getResult()); });
    };

    jucetexts::install();
    // The rack's warnings take the editor's way, whatever is put in its place.
    patchArea.showMessageBox = [this](const juce::MessageBoxOptions& options, std::function<void(int)> onResult) {
        showMessageBox(options, std::move(onResult));
    };
}

void SurrgartenEditor::addBadgeAndLink()
{
    const auto svg = juce::parseXML(velmo::text({BinaryData::velmobadge_svg, BinaryData::velmobadge_svgSize}));
    if (svg != nullptr)
        badge = juce::Drawable::createFromSVG(*svg);

    webLink.setTooltip(webLink.getURL().getDomain());
    webLink.setTitle("Velmo Soft Website");
    addAndMakeVisible(webLink);
}

void SurrgartenEditor::addHeaderLabels()
{
    styleHeaderLabel(moduleLabel, "MODULE");
    styleHeaderLabel(patchLabel, "PATCH");
    styleHeaderLabel(voicesLabel, "STIMMEN");
    styleHeaderLabel(zoomLabel, "ZOOM");
    for (auto* label : {&moduleLabel, &patchLabel, &voicesLabel, &zoomLabel})
        addAndMakeVisible(*label);

    hintLabel.setText(text("Doppelklick ins Rack: Modul einsetzen  \xc2\xb7  Von Buchse zu Buchse ziehen: Kabel  "
                           "\xc2\xb7  Doppelklick auf Buchse: Kabel l\xc3\xb6sen  \xc2\xb7  Titel ziehen: Modul "
                           "verschieben"),
                      juce::dontSendNotification);
    hintLabel.setFont(velmo::font(11.0f, 0));
    hintLabel.setColour(juce::Label::textColourId, velmo::mist);
    hintLabel.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(hintLabel);
}

// One joined bar; each button opens the menu of its category's kinds, and the chosen kind goes into a free
// spot of the visible rack.
void SurrgartenEditor::addCategoryButtons()
{
    for (int i = 0; i < velmo::numAddableCategories; ++i)
    {
        auto button = std::make_unique<juce::TextButton>(velmo::categoryName(i), juce::String());
        button->setButtonText(velmo::categoryName(i));
        int edges = 0;
        if (i < velmo::numAddableCategories - 1)
            edges |= juce::Button::ConnectedOnRight;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        button->setConnectedEdges(edges);
        button->setColour(juce::TextButton::textColourOffId,
                          velmo::categoryColour(i).interpolatedWith(juce::Colours::white, 0.35f));
        button->setTooltip(juce::String(countKinds(i)) + text(" Module: klicken und eins ausw\xc3\xa4hlen"));
        auto* raw = button.get();
        button->onClick = [this, raw, i] { showMenu(categoryMenu(i), *raw, nullptr); };
        addAndMakeVisible(*button);
        categoryButtons.push_back(std::move(button));
    }
}

void SurrgartenEditor::addPatchStrip()
{
    templatesButton.setButtonText(text("Vorlagen \xe2\x96\xbe"));
    templatesButton.setTooltip("Fertige Patches zum Ausprobieren und Weiterbauen");
    templatesButton.onClick = [this] { showTemplates(); };
    templatesButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    openButton.setButtonText(text("\xc3\x96"
                                  "ffnen \xe2\x80\xa6"));
    openButton.setTooltip("Patch aus einer Datei laden");
    openButton.onClick = [this] { openPatch(); };
    openButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setButtonText(text("Sichern \xe2\x80\xa6"));
    saveButton.setTooltip("Patch als Datei speichern (im DAW-Projekt wird er ohnehin mitgespeichert)");
    saveButton.onClick = [this] { savePatch(); };
    saveButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    for (juce::TextButton* button : {static_cast<juce::TextButton*>(&templatesButton), &openButton, &saveButton})
        addAndMakeVisible(*button);
}

void SurrgartenEditor::addVoicesBox()
{
    for (int voices = 1; voices <= sg::maxVoices; ++voices)
        voicesBox.addItem(juce::String(voices), voices);
    voicesBox.setTooltip("Polyphonie: 1 = monofon mit Legato, sonst so viele Noten gleichzeitig");
    voicesBox.setJustificationType(juce::Justification::centred);
    voicesAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processorRef.parameters, SurrgartenProcessor::voicesParameterId, voicesBox);
    addAndMakeVisible(voicesBox);
}

// The slider shows the rack's zoom in whole percent, and each follows the other.
void SurrgartenEditor::addZoomSlider()
{
    zoomSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    zoomSlider.setRange(std::round(SurrgartenProcessor::minEditorZoom * 100.0),
                        std::round(SurrgartenProcessor::maxEditorZoom * 100.0), 1.0);
    zoomSlider.setValue(percentOf(patchArea.getZoom()), juce::dontSendNotification);
    zoomSlider.setDoubleClickReturnValue(true, std::round(SurrgartenProcessor::defaultEditorZoom * 100.0));
    zoomSlider.setTooltip(text("Rack vergr\xc3\xb6\xc3\x9f"
                               "ern oder verkleinern"));
    zoomSlider.setPopupDisplayEnabled(true, false, this, 2000);
    zoomSlider.textFromValueFunction = [](double value) { return juce::String(juce::roundToInt(value)) + " %"; };
    zoomSlider.onValueChange = [this] { patchArea.setZoom(static_cast<float>(zoomSlider.getValue()) / 100.0f); };
    patchArea.onZoomChanged = [this](float zoom) { zoomSlider.setValue(percentOf(zoom), juce::dontSendNotification); };
    addAndMakeVisible(zoomSlider);
}

void SurrgartenEditor::addKeyboard()
{
    keyboard.setAvailableRange(EditorLayout::lowestKey, EditorLayout::highestKey);
    keyboard.setOctaveForMiddleC(4);
    keyboard.setScrollButtonsVisible(false);
    keyboard.setKeyPressBaseOctave(5);
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, velmo::keyWhite);
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, velmo::keyBlack);
    keyboard.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId,
                       velmo::steelBlue.withAlpha(static_cast<juce::uint8>(0x8c)));
    keyboard.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
                       velmo::softBlue.withAlpha(static_cast<juce::uint8>(0x59)));
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, velmo::sunOrange);
    keyboard.setColour(juce::MidiKeyboardComponent::textLabelColourId, velmo::nightBlue);
    keyboard.setColour(juce::MidiKeyboardComponent::shadowColourId, velmo::keyShadow);
    keyboard.setColour(juce::KeyboardComponentBase::upDownButtonBackgroundColourId, velmo::menuNavy);
    keyboard.setWantsKeyboardFocus(true);
    addAndMakeVisible(keyboard);
}

void SurrgartenEditor::takeSavedSize()
{
    setResizable(true, true);
    // Read before the limits apply: applying them resizes the editor, and every resize stores its size.
    const int width = processorRef.editorWidth > 0 ? processorRef.editorWidth : defaultWidth;
    const int height = processorRef.editorHeight > 0 ? processorRef.editorHeight : defaultHeight;
    setResizeLimits(SurrgartenProcessor::minEditorWidth, SurrgartenProcessor::minEditorHeight,
                    SurrgartenProcessor::maxEditorWidth, SurrgartenProcessor::maxEditorHeight);
    setSize(width, height);
}

SurrgartenEditor::~SurrgartenEditor()
{
    setLookAndFeel(nullptr);
    endDialogLook();
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(&keysToKeyboard);
}

void SurrgartenEditor::parentHierarchyChanged()
{
    listenForKeys();
}

// JUCE hands a key to the component with the keyboard focus and, while unused, on through its parents. A
// click on a knob, a jack or a header button moves the focus there (or to the rack's viewport), and after a
// question window closes nothing has it, so the key arrives at the window itself. Listening on the window,
// the outermost component, catches every key that nothing took, wherever the focus is.
void SurrgartenEditor::listenForKeys()
{
    auto* window = getTopLevelComponent();
    if (window == keyWindow.getComponent())
        return;
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(&keysToKeyboard);
    keyWindow = window;
    window->addKeyListener(&keysToKeyboard);
}

bool SurrgartenEditor::KeysToKeyboard::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    return !textIsBeingTyped() && keyboard.keyPressed(key);
}

// The keyboard reads which of its keys are down now, so the same call both starts and ends its notes.
bool SurrgartenEditor::KeysToKeyboard::keyStateChanged(bool isKeyDown, juce::Component*)
{
    return !textIsBeingTyped() && keyboard.keyStateChanged(isKeyDown);
}

void SurrgartenEditor::MenuButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto& look = getLookAndFeel();
    look.drawButtonBackground(g, *this, findColour(getToggleState() ? buttonOnColourId : buttonColourId), highlighted,
                              down);

    const auto font = look.getTextButtonFont(*this, getHeight());
    const auto label = getButtonText().upToLastOccurrenceOf(" ", false, false);
    const float textWidth = font.getStringWidthFloat(label);
    const float arrowWidth = font.getHeight() * 0.5f;
    const float gap = font.getHeight() * 0.3f;
    const float left = (static_cast<float>(getWidth()) - textWidth - gap - arrowWidth) / 2.0f;
    const float centreY = static_cast<float>(getHeight()) / 2.0f;

    g.setColour(
        findColour(getToggleState() ? textColourOnId : textColourOffId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    g.setFont(font);
    g.drawText(label, juce::Rectangle<float>(left, 0.0f, textWidth + 2.0f, static_cast<float>(getHeight())),
               juce::Justification::centredLeft, false);
    const float arrowLeft = left + textWidth + gap;
    juce::Path arrow;
    arrow.addTriangle(arrowLeft, centreY - arrowWidth * 0.3f, arrowLeft + arrowWidth, centreY - arrowWidth * 0.3f,
                      arrowLeft + arrowWidth / 2.0f, centreY + arrowWidth * 0.4f);
    g.fillPath(arrow);
}

void SurrgartenEditor::paint(juce::Graphics& g)
{
    const auto layout = editorLayout(getWidth(), getHeight());
    paintBackground(g, layout);
    if (badge != nullptr)
        badge->drawWithin(g, layout.badge, juce::RectanglePlacement::centred, 1.0f);
    paintWordMark(g, layout);
    paintProductName(g, layout);
    paintSubtitle(g, layout);
}

void SurrgartenEditor::resized()
{
    processorRef.editorWidth = getWidth();
    processorRef.editorHeight = getHeight();

    const auto layout = editorLayout(getWidth(), getHeight());
    const std::pair<juce::Component*, juce::Rectangle<int>> header[] = {
        {&webLink, layout.webLink},         {&moduleLabel, layout.moduleLabel},
        {&patchLabel, layout.patchLabel},   {&templatesButton, layout.templatesButton},
        {&openButton, layout.openButton},   {&saveButton, layout.saveButton},
        {&voicesLabel, layout.voicesLabel}, {&voicesBox, layout.voicesBox},
        {&zoomLabel, layout.zoomLabel},     {&zoomSlider, layout.zoomSlider},
        {&hintLabel, layout.hintLabel},
    };
    for (const auto& [control, bounds] : header)
        control->setBounds(bounds);
    for (size_t i = 0; i < categoryButtons.size(); ++i)
        categoryButtons[i]->setBounds(layout.categoryButtons[i]);

    keyboard.setBounds(layout.keyboard);
    patchArea.setBounds(layout.patchArea);
    keyboard.setKeyWidth(layout.keyWidth);
}

// ---------------------------------------------------------------------------------------------------------
// Menus, patch files and their questions

void SurrgartenEditor::confirmReplace(std::function<void()> action)
{
    if (patchArea.getPanels().empty())
    {
        action();
        return;
    }

    showMessageBox(replaceQuestion("Patch ersetzen?",
                                   text("Der aktuelle Patch wird ersetzt. Nicht gesicherte \xc3\x84nderungen "
                                        "gehen verloren."),
                                   this),
                   [safe = juce::Component::SafePointer<SurrgartenEditor>(this), action](int result) {
                       if (safe != nullptr && result == agreed)
                           action();
                   });
}

juce::PopupMenu SurrgartenEditor::categoryMenu(int category)
{
    juce::PopupMenu menu;
    patchArea.fillAddMenu(menu, static_cast<sg::Category>(category),
                          [safe = juce::Component::SafePointer<SurrgartenEditor>(this)](const std::string& kind) {
                              if (safe != nullptr)
                                  safe->patchArea.addModule(kind);
                          });
    return menu;
}

juce::PopupMenu SurrgartenEditor::templatesMenu() const
{
    juce::PopupMenu menu;
    const auto& names = sg::templateNames();
    for (size_t i = 0; i < names.size(); ++i)
        menu.addItem(templateItemId(i), text(names[i]));
    return menu;
}

void SurrgartenEditor::showTemplates()
{
    showMenu(templatesMenu(), templatesButton,
             [safe = juce::Component::SafePointer<SurrgartenEditor>(this)](int result) {
                 if (safe != nullptr)
                     safe->templateChosen(result);
             });
}

void SurrgartenEditor::templateChosen(int itemId)
{
    if (itemId <= menuDismissed)
        return;
    confirmReplace([safe = juce::Component::SafePointer<SurrgartenEditor>(this), index = templateIndexOf(itemId)] {
        if (safe != nullptr)
            safe->processorRef.loadPatch(sg::makeTemplate(index));
    });
}

void SurrgartenEditor::openPatch()
{
    // A start folder that does not exist would reach the dialog as a file name to open; it starts in the
    // nearest folder that does.
    auto folder = patchfile::defaultFolder();
    while (!folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    launchFileChooser(std::make_unique<juce::FileChooser>(text("Patch \xc3\xb6"
                                                               "ffnen"),
                                                          folder, patchfile::pattern()),
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                      &SurrgartenEditor::openChosenFile);
}

void SurrgartenEditor::savePatch()
{
    const auto folder = patchfile::defaultFolder();
    if (!folder.isDirectory())
        folder.createDirectory(); // a folder that cannot be made still leaves the dialog to choose another

    launchFileChooser(std::make_unique<juce::FileChooser>(
                          "Patch sichern", folder.getChildFile(patchfile::defaultFileName()), patchfile::pattern()),
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting,
                      &SurrgartenEditor::saveChosenFile);
}

// JUCE's own file dialog, used where the desktop offers none, is a window with no component to take a look
// from, and so are the question and the folder prompt it opens itself: they all draw in JUCE's default look,
// which is the house look while the dialog is open. A desktop dialog is left alone, and so is the default:
// the window round the editor stays usable beside it.
void SurrgartenEditor::launchFileChooser(std::unique_ptr<juce::FileChooser> chooser, int flags,
                                         void (SurrgartenEditor::*onChosen)(const juce::File&))
{
    if (!juce::FileChooser::isPlatformDialogAvailable())
        beginDialogLook();
    fileChooser = std::move(chooser);
    showFileChooser(*fileChooser, flags,
                    [safe = juce::Component::SafePointer<SurrgartenEditor>(this), onChosen](const juce::File& chosen) {
                        if (safe == nullptr)
                            return;
                        safe->endDialogLook();
                        (safe.getComponent()->*onChosen)(chosen);
                    });
}

// The window round the editor (the stand-alone frame with its "Options" button) keeps the look it has
// meanwhile; the editor has its own anyway.
void SurrgartenEditor::beginDialogLook()
{
    auto& before = juce::LookAndFeel::getDefaultLookAndFeel();
    if (&before == &lookAndFeel)
        return;
    lookBeforeDialog = &before;
    if (auto* window = getTopLevelComponent(); window != this && &window->getLookAndFeel() == &before)
    {
        window->setLookAndFeel(&before);
        windowHeldToItsLook = window;
    }
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
}

void SurrgartenEditor::endDialogLook()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel(lookBeforeDialog.get());
    if (windowHeldToItsLook != nullptr)
        windowHeldToItsLook->setLookAndFeel(nullptr);
    windowHeldToItsLook = nullptr;
}

void SurrgartenEditor::openChosenFile(const juce::File& file)
{
    auto result = patchfile::read(file);
    if (result.outcome == patchfile::ReadOutcome::noFile)
        return;
    if (result.outcome != patchfile::ReadOutcome::patch)
    {
        showMessageBox(refusedFileWarning(result, file), nullptr);
        return;
    }
    confirmReplace([safe = juce::Component::SafePointer<SurrgartenEditor>(this), patch = std::move(result.patch)] {
        if (safe != nullptr)
            safe->processorRef.loadPatch(patch);
    });
}

void SurrgartenEditor::saveChosenFile(const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto target = patchfile::withPatchExtension(chosen);
    // The dialog asked about the name it was given; the name we write to may be another, existing file.
    if (target != chosen && target.exists())
    {
        showMessageBox(replaceQuestion("Datei ersetzen?",
                                       text("\xe2\x80\x9e") + target.getFileName() +
                                           text("\xe2\x80\x9c gibt es schon. Soll sie ersetzt werden?"),
                                       this),
                       [safe = juce::Component::SafePointer<SurrgartenEditor>(this), target](int result) {
                           if (safe != nullptr && result == agreed)
                               safe->writePatchFile(target);
                       });
        return;
    }
    writePatchFile(target);
}

void SurrgartenEditor::writePatchFile(const juce::File& target)
{
    const auto result = patchfile::write(target, processorRef.patchEngine.getPatch());
    if (result == WriteResult::written)
        return;
    const auto why = result == WriteResult::writeProtected ? text("\xe2\x80\x9c ist schreibgesch\xc3\xbctzt.")
                                                           : text("\xe2\x80\x9c konnte nicht geschrieben werden.");
    showMessageBox(
        warning("Sichern fehlgeschlagen", text("Die Datei \xe2\x80\x9e") + target.getFullPathName() + why, this),
        nullptr);
}
