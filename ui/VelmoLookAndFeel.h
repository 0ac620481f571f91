#pragma once

// The house look: one dark-blue face with bright accents for every window of the instrument. Panels, jacks,
// cables and displays paint with this palette and font directly; JUCE's own controls draw through
// VelmoLookAndFeel, which the editor installs on itself.

#include "ui/Text.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmo
{

const juce::Colour pigPink{0xffff8fb0u};
const juce::Colour mint{0xff4fd1a5u};
const juce::Colour violet{0xffb18cffu};
const juce::Colour softBlue{0xff2aa7ffu};
const juce::Colour sky{0xff8fd0ffu};
const juce::Colour sunYellow{0xffffcf3fu};
const juce::Colour sunOrange{0xffff7a2au};
const juce::Colour signalRed{0xffff5a5au}; // the seventh cable colour, the meters' top, the close cross lit

// The faces and lines the palette's accents sit on, from the darkest up. A shade with an alpha is written as
// one of these with `withAlpha(juce::uint8)`, so that it comes out exactly as drawn before.
const juce::Colour holeBlack{0xff02060fu};     // jack holes, the rack's mounting holes
const juce::Colour deepNavy{0xff061430u};      // display and meter wells, the window's darkest
const juce::Colour menuNavy{0xff0a2147u};      // menus, panel faces' lower end, the keyboard's buttons
const juce::Colour nightBlue{0xff12386eu};     // the window's brightest blue, keyboard key labels
const juce::Colour trackBlue{0xff1d3b66u};     // slider tracks, grid lines, rails
const juce::Colour steelBlue{0xff2f5f9eu};     // outlines of panels, wells and buttons
const juce::Colour mist{0xffa9bbd6u};          // quiet text and marks
const juce::Colour paleText{0xffcfe3ffu};      // text on dark faces, the jacks' metal
const juce::Colour outputFaceTop{0xff234678u}; // the output panel's face at its top, fading into menu navy
const juce::Colour rackBlack{0xff040d20u};     // the rack's background between and behind the rows

// Shades of the module panels alone.
const juce::Colour panelBlue{0xff1f4376u};  // a panel's face at the top, fading to menuNavy at the bottom
const juce::Colour jackShadow{0xff636d7du}; // a jack's metal on its lower right, where paleText shines top left

// Colours of one place each.
const juce::Colour controlFace{0x14ffffffu};    // the faint white film of buttons and combo boxes
const juce::Colour knobTop{0xff415f8bu};        // a knob body's lit top, fading into deep navy below
const juce::Colour faderCapBottom{0xff788598u}; // a fader cap's lower end under its pale top
const juce::Colour nameRule{0xff2f7fc4u};       // the rules either side of the product name
const juce::Colour keyWhite{0xfff4f8ffu};       // the on-screen keyboard's white keys
const juce::Colour keyBlack{0xff030a18u};       // and its black ones
const juce::Colour keyShadow{0x59000000u};      // the shade the keyboard's top edge casts on its keys

// The house's accent stripe, yellow through orange to blue, running from `left` to `right` along y = 0: the
// top edge of the window and of every box it opens.
juce::ColourGradient accentStripe(float left, float right);

// style: 0 regular, 1 bold, 2 italic, 3 bold italic; any other even value is italic, any other odd one
// (negative ones too) bold italic. The face is "Avenir Next" where the system has it, otherwise the first
// installed family that offers all four styles, chosen once.
juce::Font font(float size, int style);

// The family velmo::font draws with on this system.
juce::String fontFamily();

// Makes velmo::font draw in `family` from now on when it is installed; returns false and changes nothing
// when it is not. An empty name goes back to the choice made at start. Lets a check look at the panels in
// each family that may stand in for the house face.
bool useFontFamily(const juce::String& family);

// The colour of an sg::Category; the output module's "System" and anything above takes sky.
juce::Colour categoryColour(int category);
// The German name of an sg::Category the user adds modules from ("Klangquellen" ... "Werkzeuge"); empty for
// "System" and anything above.
juce::String categoryName(int category);
inline constexpr int numAddableCategories = 6;

// Cable palette index, wrapped into 0..6 for any int (a patch may carry any colour number).
juce::Colour cableColour(int index);
// The colours of the cable palette; a new cable takes the engine's colour counter modulo this.
inline constexpr int numCableColours = 7;

} // namespace velmo

class VelmoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // What a control may ask of this look through its properties, in pixels: a text button's font size, the
    // size of a slider's value text and the height of its value box.
    static inline const juce::Identifier fontSizeHint{"fontSize"};
    static inline const juce::Identifier textSizeHint{"textSize"};
    static inline const juce::Identifier textHeightHint{"textHeight"};

    VelmoLookAndFeel();
    ~VelmoLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float position, float minPosition,
                          float maxPosition, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                          float endAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    // The windows the instrument opens: question boxes and JUCE's own file dialog.
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                         juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::AttributedString createFileChooserHeaderText(const juce::String& title,
                                                       const juce::String& instructions) override;
    void layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                    juce::DirectoryContentsDisplayComponent* fileList,
                                    juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                    juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent& list) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoLookAndFeel)
};
