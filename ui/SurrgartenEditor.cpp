#include "ui/SurrgartenEditor.h"

#include "BinaryData.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "ui/JuceTexts.h"
#include "ui/PatchFiles.h"

#include <algorithm>
#include <cmath>

#ifndef SG_WEBSITE_URL
#define SG_WEBSITE_URL "https://velmo.audio"
#endif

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
    const auto clampSize = [](int32_t value, int minimum, int maximum)
    { return value > 0 ? std::clamp<int32_t>(value, minimum, maximum) : 0; };
    p.editorWidth = clampSize(p.editorWidth, SurrgartenProcessor::minEditorWidth, SurrgartenProcessor::maxEditorWidth);
    p.editorHeight = clampSize(p.editorHeight, SurrgartenProcessor::minEditorHeight, SurrgartenProcessor::maxEditorHeight);
    if (!std::isfinite(p.editorZoom) || p.editorZoom <= 0.0f)
        p.editorZoom = 0.0f;
    else
        p.editorZoom = std::clamp(p.editorZoom, SurrgartenProcessor::minEditorZoom, SurrgartenProcessor::maxEditorZoom);
    return p;
}

int countKinds(int category)
{
    return static_cast<int>(std::count_if(sg::registry().begin(), sg::registry().end(),
                                          [category](const sg::ModuleSpec& spec)
                                          { return static_cast<int>(spec.category) == category; }));
}

// The word mark, name and subtitle end here; header controls to the right keep clear of it.
constexpr int brandRight = 122 + 340;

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
    // Built by the house look itself: JUCE would give a box with no associated component its default look.
    showMessageBox = [this](const juce::MessageBoxOptions& options, std::function<void(int)> onResult)
    {
        auto* box = lookAndFeel.createAlertWindow(options.getTitle(), options.getMessage(), options.getButtonText(0),
                                                  options.getButtonText(1), options.getButtonText(2),
                                                  options.getIconType(), options.getNumButtons(),
                                                  options.getAssociatedComponent());
        box->enterModalState(true, juce::ModalCallbackFunction::create(std::move(onResult)), true);
    };
    jucetexts::install();
    // The rack's warnings take the editor's way, whatever is put in its place.
    patchArea.showMessageBox = [this](const juce::MessageBoxOptions& options, std::function<void(int)> onResult)
    { showMessageBox(options, std::move(onResult)); };

    setLookAndFeel(&lookAndFeel);

    const auto svg = juce::parseXML(juce::String::fromUTF8(BinaryData::velmobadge_svg, BinaryData::velmobadge_svgSize));
    if (svg != nullptr)
        badge = juce::Drawable::createFromSVG(*svg);

    webLink.setTooltip(webLink.getURL().getDomain());
    webLink.setTitle("Velmo Soft Website");
    addAndMakeVisible(webLink);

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
    hintLabel.setColour(juce::Label::textColourId, juce::Colour(0xffa9bbd6u));
    hintLabel.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(hintLabel);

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
        button->onClick = [this, raw, i]
        {
            auto menu = categoryMenu(i);
            menu.setLookAndFeel(&lookAndFeel);
            menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(raw));
        };
        addAndMakeVisible(*button);
        categoryButtons.push_back(std::move(button));
    }

    templatesButton.setButtonText(text("Vorlagen \xe2\x96\xbe"));
    templatesButton.setTooltip("Fertige Patches zum Ausprobieren und Weiterbauen");
    templatesButton.onClick = [this] { showTemplates(); };
    templatesButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    openButton.setButtonText(text("\xc3\x96" "ffnen \xe2\x80\xa6"));
    openButton.setTooltip("Patch aus einer Datei laden");
    openButton.onClick = [this] { openPatch(); };
    openButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setButtonText(text("Sichern \xe2\x80\xa6"));
    saveButton.setTooltip("Patch als Datei speichern (im DAW-Projekt wird er ohnehin mitgespeichert)");
    saveButton.onClick = [this] { savePatch(); };
    saveButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    for (juce::TextButton* button : {static_cast<juce::TextButton*>(&templatesButton), &openButton, &saveButton})
        addAndMakeVisible(*button);

    for (int voices = 1; voices <= 8; ++voices)
        voicesBox.addItem(juce::String(voices), voices);
    voicesBox.setTooltip("Polyphonie: 1 = monofon mit Legato, sonst so viele Noten gleichzeitig");
    voicesBox.setJustificationType(juce::Justification::centred);
    voicesAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processorRef.parameters, "voices", voicesBox);
    addAndMakeVisible(voicesBox);

    zoomSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The slider shows the zoom in whole percent.
    zoomSlider.setRange(std::round(SurrgartenProcessor::minEditorZoom * 100.0), std::round(SurrgartenProcessor::maxEditorZoom * 100.0), 1.0);
    zoomSlider.setValue(static_cast<double>(patchArea.zoom * 100.0f), juce::dontSendNotification);
    zoomSlider.setDoubleClickReturnValue(true, 80.0);
    zoomSlider.setTooltip(text("Rack vergr\xc3\xb6\xc3\x9f" "ern oder verkleinern"));
    zoomSlider.setPopupDisplayEnabled(true, false, this, 2000);
    zoomSlider.textFromValueFunction = [](double value) { return juce::String(juce::roundToInt(value)) + " %"; };
    zoomSlider.onValueChange = [this] { patchArea.setZoom(static_cast<float>(zoomSlider.getValue()) / 100.0f); };
    patchArea.onZoomChanged = [this](float zoom)
    { zoomSlider.setValue(static_cast<double>(zoom * 100.0f), juce::dontSendNotification); };
    addAndMakeVisible(zoomSlider);
    addAndMakeVisible(patchArea);

    keyboard.setAvailableRange(24, 96);
    keyboard.setOctaveForMiddleC(4);
    keyboard.setScrollButtonsVisible(false);
    keyboard.setKeyPressBaseOctave(5);
    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xfff4f8ffu));
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour(0xff030a18u));
    keyboard.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour(0x8c2f5f9eu));
    keyboard.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour(0x592aa7ffu));
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour(0xffff7a2au));
    keyboard.setColour(juce::MidiKeyboardComponent::textLabelColourId, juce::Colour(0xff12386eu));
    keyboard.setColour(juce::MidiKeyboardComponent::shadowColourId, juce::Colour(0x59000000u));
    keyboard.setColour(juce::KeyboardComponentBase::upDownButtonBackgroundColourId, juce::Colour(0xff0a2147u));
    keyboard.setWantsKeyboardFocus(true);
    addAndMakeVisible(keyboard);
    listenForKeys();

    sendLookAndFeelChange();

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

void SurrgartenEditor::parentHierarchyChanged() { listenForKeys(); }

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

    g.setColour(findColour(getToggleState() ? textColourOnId : textColourOffId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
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
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    juce::ColourGradient background(juce::Colour(0xff12386eu), w / 2.0f, 0.0f, juce::Colour(0xff061430u), w / 2.0f,
                                    0.8f * h, true);
    background.addColour(0.55, juce::Colour(0xff0a2147u));
    g.setGradientFill(background);
    g.fillAll();

    juce::ColourGradient bar(velmo::sunYellow, 0.0f, 0.0f, velmo::softBlue, w, 0.0f, false);
    bar.addColour(0.5, velmo::sunOrange);
    g.setGradientFill(bar);
    g.fillRect(0.0f, 0.0f, w, 3.0f);

    if (badge != nullptr)
        badge->drawWithin(g, {18.0f, 12.0f, 88.0f, 88.0f}, juce::RectanglePlacement::centred, 1.0f);

    juce::AttributedString wordMark;
    const auto wordFont = velmo::font(38.0f, 1).withExtraKerningFactor(-0.01f);
    wordMark.append("Velmo ", wordFont, juce::Colours::white);
    wordMark.append("Soft", wordFont, velmo::softBlue);
    wordMark.setJustification(juce::Justification::left);
    wordMark.setWordWrap(juce::AttributedString::none);
    wordMark.draw(g, {122.0f, 12.0f, 260.0f, 48.0f});

    const auto nameFont = velmo::font(13.5f, 1).withExtraKerningFactor(0.3f);
    const juce::String name("SURRGARTEN");
    const float nameWidth = nameFont.getStringWidthFloat(name);
    const float nameX = 122.0f + (208.0f - nameWidth) / 2.0f;
    g.setColour(juce::Colour(0xff2f7fc4u));
    g.fillRect(122.0f, 68.0f, std::max(nameX - 130.0f, 6.0f), 1.0f);
    g.fillRect(nameX + nameWidth + 8.0f, 68.0f, std::max(330.0f - nameX - nameWidth - 8.0f, 6.0f), 1.0f);
    g.setColour(velmo::sky);
    g.setFont(nameFont);
    g.drawSingleLineText(name, juce::roundToInt(nameX), 73);

    g.setColour(juce::Colour(0xffa9bbd6u));
    g.setFont(velmo::font(12.0f, 2));
    g.drawText(text("Modularer Synthesizer \xe2\x80\x93 stecken, drehen, spielen"), juce::Rectangle<int>(122, 78, 340, 18),
               juce::Justification::centredLeft, true);
}

void SurrgartenEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    processorRef.editorWidth = w;
    processorRef.editorHeight = h;

    const int n = static_cast<int>(categoryButtons.size());
    const int x0 = w - 112 * n;

    // At the narrowest window the header's right part reaches back over the word mark: the link stops
    // short of the first header label, and the hint starts after the subtitle.
    webLink.setBounds(18, 8, std::min(330, x0 - 104 - 18 - 4), 92);
    moduleLabel.setBounds(x0 - 104, 10, 80, 28);
    for (int i = 0; i < n; ++i)
        categoryButtons[static_cast<size_t>(i)]->setBounds(x0 - 18 + 112 * i, 10, 112, 28);

    patchLabel.setBounds(x0 - 104, 44, 80, 28);
    templatesButton.setBounds(x0 - 18, 44, 118, 28);
    openButton.setBounds(templatesButton.getRight(), 44, 104, 28);
    saveButton.setBounds(openButton.getRight(), 44, 104, 28);
    voicesLabel.setBounds(saveButton.getRight() + 6, 44, 74, 28);
    voicesBox.setBounds(voicesLabel.getRight() + 4, 44, 58, 28);
    zoomLabel.setBounds(voicesBox.getRight() + 4, 44, 52, 28);
    zoomSlider.setBounds(zoomLabel.getRight() + 6, 44, w - zoomLabel.getRight() - 24, 28);

    const int hintLeft = std::max(x0 - 218, brandRight + 8);
    hintLabel.setBounds(hintLeft, 78, w - 18 - hintLeft, 20);

    keyboard.setBounds(16, h - 124, w - 32, 112);
    patchArea.setBounds(16, 112, w - 32, h - 246);
    keyboard.setKeyWidth(static_cast<float>(w - 32) / 43.0f);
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

    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::QuestionIcon)
                             .withTitle("Patch ersetzen?")
                             .withMessage(text("Der aktuelle Patch wird ersetzt. Nicht gesicherte \xc3\x84nderungen "
                                               "gehen verloren."))
                             .withButton("Ersetzen")
                             .withButton("Abbrechen")
                             .withAssociatedComponent(this);
    showMessageBox(options, [safe = juce::Component::SafePointer<SurrgartenEditor>(this), action](int result)
    {
        if (safe != nullptr && result == 1)
            action();
    });
}

juce::PopupMenu SurrgartenEditor::templatesMenu() const
{
    juce::PopupMenu menu;
    const auto& names = sg::templateNames();
    for (size_t i = 0; i < names.size(); ++i)
        menu.addItem(static_cast<int>(i) + 1, juce::String::fromUTF8(names[i].data(), static_cast<int>(names[i].size())));
    return menu;
}

void SurrgartenEditor::showTemplates()
{
    // A menu is a window of its own; without being told, it would draw in JUCE's default look.
    auto menu = templatesMenu();
    menu.setLookAndFeel(&lookAndFeel);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&templatesButton),
                                  [safe = juce::Component::SafePointer<SurrgartenEditor>(this)](int result)
                                  {
                                      if (safe != nullptr)
                                          safe->templateChosen(result);
                                  });
}

void SurrgartenEditor::templateChosen(int itemId)
{
    if (itemId <= 0)
        return;
    confirmReplace([safe = juce::Component::SafePointer<SurrgartenEditor>(this), index = itemId - 1]
    {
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
    launchFileChooser(std::make_unique<juce::FileChooser>(text("Patch \xc3\xb6" "ffnen"), folder, "*.surrgarten"),
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                      &SurrgartenEditor::openChosenFile);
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
    fileChooser->launchAsync(flags, [safe = juce::Component::SafePointer<SurrgartenEditor>(this),
                                     onChosen](const juce::FileChooser& closed)
    {
        if (safe == nullptr)
            return;
        safe->endDialogLook();
        (safe.getComponent()->*onChosen)(closed.getResult());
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
    if (result.outcome == patchfile::ReadOutcome::notAPatch)
    {
        showMessageBox(juce::MessageBoxOptions()
                           .withIconType(juce::MessageBoxIconType::WarningIcon)
                           .withTitle("Kein Patch")
                           .withMessage("Die Datei ist kein Surrgarten-Patch.")
                           .withButton("OK"),
                       nullptr);
        return;
    }
    confirmReplace([safe = juce::Component::SafePointer<SurrgartenEditor>(this), patch = std::move(result.patch)]
    {
        if (safe != nullptr)
            safe->processorRef.loadPatch(patch);
    });
}

void SurrgartenEditor::savePatch()
{
    const auto folder = patchfile::defaultFolder();
    if (!folder.isDirectory())
        folder.createDirectory(); // a folder that cannot be made still leaves the dialog to choose another

    launchFileChooser(std::make_unique<juce::FileChooser>(
                          "Patch sichern", folder.getChildFile(patchfile::defaultFileName()), "*.surrgarten"),
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting,
                      &SurrgartenEditor::saveChosenFile);
}

void SurrgartenEditor::saveChosenFile(const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto target = patchfile::withPatchExtension(chosen);
    // The dialog asked about the name it was given; the name we write to may be another, existing file.
    if (target != chosen && target.exists())
    {
        showMessageBox(juce::MessageBoxOptions()
                           .withIconType(juce::MessageBoxIconType::QuestionIcon)
                           .withTitle("Datei ersetzen?")
                           .withMessage(text("\xe2\x80\x9e") + target.getFileName()
                                        + text("\xe2\x80\x9c gibt es schon. Soll sie ersetzt werden?"))
                           .withButton("Ersetzen")
                           .withButton("Abbrechen")
                           .withAssociatedComponent(this),
                       [safe = juce::Component::SafePointer<SurrgartenEditor>(this), target](int result)
                       {
                           if (safe != nullptr && result == 1)
                               safe->writePatchFile(target);
                       });
        return;
    }
    writePatchFile(target);
}

void SurrgartenEditor::writePatchFile(const juce::File& target)
{
    if (patchfile::write(target, processorRef.patchEngine.getPatch()))
        return;
    showMessageBox(juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::WarningIcon)
                       .withTitle("Sichern fehlgeschlagen")
                       .withMessage(text("Die Datei \xe2\x80\x9e") + target.getFullPathName()
                                    + text("\xe2\x80\x9c konnte nicht geschrieben werden."))
                       .withButton("OK")
                       .withAssociatedComponent(this),
                   nullptr);
}

juce::PopupMenu SurrgartenEditor::categoryMenu(int category)
{
    juce::PopupMenu menu;
    patchArea.fillAddMenu(menu, static_cast<sg::Category>(category),
                          [safe = juce::Component::SafePointer<SurrgartenEditor>(this)](const std::string& kind)
                          {
                              if (safe != nullptr)
                                  safe->patchArea.addModule(kind);
                          });
    return menu;
}
