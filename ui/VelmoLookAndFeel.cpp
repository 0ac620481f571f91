/*
 * Implements the house look declared in the header: palette helpers, the font choice, and the
 * VelmoLookAndFeel overrides that draw JUCE's controls and dialogs. Every font comes from one
 * HouseFace that is looked up on first use and kept in a function-local static. velmo::font reads
 * that face on each call, and useFontFamily may replace it, so fonts made before a switch keep the
 * old family. The constructor registers colours once, and the drawing overrides then read them
 * with findColour or use palette constants directly. Controls can tune sizes through component
 * properties read by propertyOr, which falls back to fixed defaults when a property is absent.
 */
#include "ui/VelmoLookAndFeel.h"

#include <algorithm>
#include <array>
#include <memory>

namespace
{

using velmo::deepNavy;
using velmo::menuNavy;
using velmo::paleText;
using velmo::steelBlue;
using velmo::trackBlue;

using velmo::faderCapBottom;
using velmo::knobTop;

// The short mark across a vertical fader at the position of value 1.0, drawn in drawLinearSlider.
const juce::Colour unityTick = velmo::mist.withAlpha(static_cast<juce::uint8>(0x99));
// Selected text in a value box or text editor.
const juce::Colour textSelection = velmo::softBlue.withAlpha(static_cast<juce::uint8>(0x66));

// The result of a font search: a family and the style names to ask it for. A default-made face has
// found == false, and the fonts then fall back to the system's sans serif.
struct HouseFace
{
    juce::String family;
    // Indexed by velmo::font's style index 0..3. A partial family fills its gaps by copying other
    // entries, so an entry may name the same style as another.
    std::array<juce::String, 4> styles; // regular, bold, italic, bold italic
    bool found = false;
};

// The first name in `wanted` that the family offers, or empty.
juce::String pickStyle(const juce::StringArray& offered, std::initializer_list<const char*> wanted)
{
    // The candidates are tried in the order given, so "Regular" wins over "Book" when both exist.
    // Matching ignores case.
    for (const char* name : wanted)
        if (offered.contains(name, true))
            return name;
    // An empty name marks a style as missing for findHouseFace.
    return {};
}

// The house face, then the families that stand in for it, in order of preference.
juce::StringArray houseFamilies()
{
    // findHouseFace tries these in this order, and useFontFamily("") searches them again.
    return {"Avenir Next", "Lato", "DejaVu Sans"};
}

// JUCE 7 on Linux draws nothing at all for a face that is not installed, so the house face is asked for
// only where it exists, and otherwise the first family with the same four styles stands in for it.
HouseFace findHouseFace(const juce::StringArray& families)
{
    // Family names are compared case-sensitively against this list, so a name must match the
    // installed spelling exactly.
    const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    // The fallback result: the first installed family that has at least a regular style but lacks
    // some other style. It stays not-found until such a family turns up.
    HouseFace partial;
    for (const juce::String& family : families)
    {
        if (!installed.contains(family))
            continue;
        const juce::StringArray offered = juce::Font::findAllTypefaceStyles(family);
        // Marked found at once; whether it is kept depends on the checks below.
        HouseFace face{family,
                       {pickStyle(offered, {"Regular", "Book", "Roman"}), pickStyle(offered, {"Bold"}),
                        pickStyle(offered, {"Italic", "Oblique"}), pickStyle(offered, {"Bold Italic", "Bold Oblique"})},
                       true};
        // A complete family returns at once, even after a partial one was recorded. For example,
        // with "Lato" offering only Regular and Bold and "DejaVu Sans" offering all four, DejaVu
        // Sans is used.
        if (std::all_of(face.styles.begin(), face.styles.end(), [](const auto& s) { return s.isNotEmpty(); }))
            return face;
        // A family short of a style still beats none: slanted text falls back to upright.
        if (!partial.found && face.styles[0].isNotEmpty())
        {
            // Bold is filled before bold italic, so a family with only a regular style ends with
            // all four entries naming it.
            if (face.styles[1].isEmpty())
                face.styles[1] = face.styles[0];
            if (face.styles[2].isEmpty())
                face.styles[2] = face.styles[0];
            // Bold italic copies the bold entry, which by this point is never empty.
            if (face.styles[3].isEmpty())
                face.styles[3] = face.styles[1];
            partial = face;
        }
    }
    // When no family is complete, this is the first partial family found, or a not-found face when
    // none has a regular style.
    return partial;
}

// A mutable reference, so that useFontFamily can overwrite the shared face in place.
HouseFace& houseFace()
{
    // Initialised on the first call only; the system's font lists are read once unless
    // useFontFamily searches again.
    static HouseFace face = findHouseFace(houseFamilies());
    return face;
}

// Reads a numeric hint that a control set in its properties. A missing or void property gives
// `fallback`.
float propertyOr(const juce::Component& component, const juce::Identifier& name, float fallback)
{
    const juce::var* value = component.getProperties().getVarPointer(name);
    // The var is read as a double and then narrowed to float.
    return value != nullptr && !value->isVoid() ? static_cast<float>(static_cast<double>(*value)) : fallback;
}

} // namespace

namespace velmo
{

// Maps a style to an index into HouseFace::styles. For example, style 5 gives 2 + 1 = 3 (bold
// italic), and style -2 gives 2 + 0 = 2 (italic).
juce::Font font(float size, int style)
{
    // Two's complement keeps the low bit meaningful for negative styles too.
    const int index = style == 0 || style == 1 ? style : 2 + (style & 1);
    const HouseFace& face = houseFace();
    // With a found face, the style is selected by its name, not by bold or italic flags.
    if (face.found)
        return juce::Font(face.family, face.styles[static_cast<size_t>(index)], size);
    // Without a house face, the index is turned back into flags: 1 bold, 2 italic, 3 both.
    const int flags = (index == 1 || index == 3 ? juce::Font::bold : 0) | (index >= 2 ? juce::Font::italic : 0);
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), size, flags);
}

// Reports the found family, or otherwise the system's default sans serif name that velmo::font
// falls back to.
juce::String fontFamily()
{
    const HouseFace& face = houseFace();
    return face.found ? face.family : juce::Font::getDefaultSansSerifFontName();
}

bool useFontFamily(const juce::String& family)
{
    // A named family is searched on its own and must offer at least a regular style to count as
    // found; an empty name repeats the start-up search.
    const HouseFace face = findHouseFace(family.isEmpty() ? houseFamilies() : juce::StringArray(family));
    // An empty name always replaces the face, even when the repeated search finds nothing, which
    // sends velmo::font to its fallback. A named family that is not found leaves the current face
    // unchanged.
    if (face.found || family.isEmpty())
        houseFace() = face;
    return face.found;
}

juce::Colour categoryColour(int category)
{
    // Entry i is the colour of category i; the order here must match the order of names in
    // categoryName.
    static const std::array<const juce::Colour*, numAddableCategories> colours{&sunYellow, &softBlue,  &pigPink,
                                                                               &mint,      &sunOrange, &violet};
    // Negative or too-large values, such as the output module's category, take sky.
    return category >= 0 && category < numAddableCategories ? *colours[static_cast<size_t>(category)] : sky;
}

juce::String categoryName(int category)
{
    // German names kept as UTF-8 source text and converted by text().
    static const std::array<const char*, numAddableCategories> names{"Klangquellen", "Filter",  "Modulation",
                                                                     "Steuerung",    "Effekte", "Werkzeuge"};
    // Out-of-range categories get an empty string, not a placeholder name.
    return category >= 0 && category < numAddableCategories ? text(names[static_cast<size_t>(category)])
                                                            : juce::String();
}

// Both points lie on y = 0, so the gradient runs only horizontally and a fill of any height shows
// the same stripe on every row.
juce::ColourGradient accentStripe(float left, float right)
{
    juce::ColourGradient stripe(sunYellow, left, 0.0f, softBlue, right, 0.0f, false);
    // The colour stops are yellow at `left`, orange midway, and blue at `right`.
    stripe.addColour(0.5, sunOrange);
    return stripe;
}

juce::Colour cableColour(int index)
{
    static const std::array<juce::Colour, numCableColours> colours{sunYellow, sunOrange, softBlue, pigPink,
                                                                   mint,      violet,    signalRed};
    // In C++, % keeps the sign of the left operand: -1 % 7 is -1, which the next step turns into 6
    // (signalRed). Index 15 gives 1 (sunOrange).
    int r = index % numCableColours;
    if (r < 0)
        r += numCableColours;
    return colours[static_cast<size_t>(r)];
}

} // namespace velmo

// Registers the palette as this look's colours. Components using the look find these unless they
// set their own colour for the same id.
VelmoLookAndFeel::VelmoLookAndFeel()
{
    setColour(juce::Slider::textBoxTextColourId, paleText);
    // The transparent outline and background let the slider's own drawing show through around its
    // value text.
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::Slider::textBoxHighlightColourId, textSelection);
    setColour(juce::Label::textColourId, velmo::sky);
    setColour(juce::Label::textWhenEditingColourId, juce::Colours::white);
    setColour(juce::TextEditor::focusedOutlineColourId, velmo::softBlue);
    setColour(juce::TextEditor::backgroundColourId, deepNavy);
    setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
    setColour(juce::TextButton::buttonColourId, velmo::controlFace);
    setColour(juce::TextButton::buttonOnColourId, velmo::softBlue);
    setColour(juce::TextButton::textColourOffId, paleText);
    setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    setColour(juce::ComboBox::backgroundColourId, velmo::controlFace);
    setColour(juce::ComboBox::outlineColourId, steelBlue);
    setColour(juce::ComboBox::textColourId, paleText);
    setColour(juce::ComboBox::arrowColourId, velmo::sky);
    setColour(juce::PopupMenu::backgroundColourId, menuNavy);
    setColour(juce::PopupMenu::textColourId, paleText);
    setColour(juce::PopupMenu::headerTextColourId, velmo::sunYellow);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, velmo::softBlue);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour(juce::TooltipWindow::backgroundColourId, deepNavy);
    setColour(juce::TooltipWindow::textColourId, paleText);
    setColour(juce::TooltipWindow::outlineColourId, steelBlue);
    setColour(juce::ScrollBar::thumbColourId, steelBlue);
    setColour(juce::ScrollBar::trackColourId, deepNavy);

    // The windows the instrument opens: question boxes and JUCE's own file dialog with its list of files.
    setColour(juce::AlertWindow::backgroundColourId, menuNavy);
    // The alert and file-dialog colours below are the ones drawAlertBox, drawFileBrowserRow and
    // createFileChooserHeaderText read back with findColour.
    setColour(juce::AlertWindow::textColourId, paleText);
    setColour(juce::AlertWindow::outlineColourId, steelBlue);
    setColour(juce::FileChooserDialogBox::titleTextColourId, paleText);
    setColour(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, deepNavy);
    setColour(juce::FileBrowserComponent::currentPathBoxTextColourId, paleText);
    setColour(juce::FileBrowserComponent::currentPathBoxArrowColourId, velmo::sky);
    setColour(juce::FileBrowserComponent::filenameBoxBackgroundColourId, deepNavy);
    setColour(juce::FileBrowserComponent::filenameBoxTextColourId, paleText);
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, velmo::softBlue);
    setColour(juce::DirectoryContentsDisplayComponent::textColourId, paleText);
    setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
    setColour(juce::ListBox::backgroundColourId, deepNavy);
    setColour(juce::ListBox::outlineColourId, steelBlue);
    setColour(juce::ListBox::textColourId, paleText);
    setColour(juce::TextEditor::textColourId, paleText);
    setColour(juce::TextEditor::highlightColourId, textSelection);
    setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour(juce::TextEditor::outlineColourId, steelBlue);
}

VelmoLookAndFeel::~VelmoLookAndFeel() = default;

// Draws a rounded body whose fill brightens when pressed or hovered and whose outline turns blue
// while the button is toggled on.
void VelmoLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // One pixel less than the size, with the shape set at 0.5, so the 1-pixel stroke lies on pixel
    // centres inside the bounds. The max keeps tiny buttons from getting a negative size.
    const float width = std::max(static_cast<float>(button.getWidth()) - 1.0f, 0.0f);
    const float height = std::max(static_cast<float>(button.getHeight()) - 1.0f, 0.0f);
    // The corner radius is 30% of the height, capped at 6: a 15-pixel button gets 14 * 0.3 = 4.2,
    // and a 30-pixel one gets 6.
    const float corner = std::min(0.3f * height, 6.0f);

    // A corner stays square where the button joins a neighbour on either of its edges.
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();
    juce::Path body;
    // The four flags are the top-left, top-right, bottom-left and bottom-right corners, in that
    // order.
    body.addRoundedRectangle(0.5f, 0.5f, width, height, corner, corner, !(left || top), !(right || top),
                             !(left || bottom), !(right || bottom));

    g.setColour(down          ? backgroundColour.brighter(0.2f)
                : highlighted ? backgroundColour.brighter(0.1f)
                              : backgroundColour);
    g.fillPath(body);
    // The toggle state only changes the outline; the fill comes from backgroundColour, which JUCE
    // picks from the button's on or off colour.
    g.setColour(button.getToggleState() ? velmo::softBlue : steelBlue);
    g.strokePath(body, juce::PathStrokeType(1.0f));
}

juce::Font VelmoLookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    // Bold text at 60% of the height, at most 14: a 20-pixel button gets 12. A fontSize property
    // overrides this.
    const float fallback = std::min(0.6f * static_cast<float>(buttonHeight), 14.0f);
    return velmo::font(propertyOr(button, fontSizeHint, fallback), 1);
}

void VelmoLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(menuNavy);
    g.setColour(steelBlue);
    // A 1-pixel steel frame around the whole menu.
    g.drawRect(0, 0, width, height, 1);
}

juce::Font VelmoLookAndFeel::getPopupMenuFont()
{
    return velmo::font(14.0f, 0);
}

juce::Font VelmoLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return velmo::font(13.0f, 1);
}

juce::Font VelmoLookAndFeel::getLabelFont(juce::Label&)
{
    return velmo::font(12.5f, 0);
}

// The min and max positions are not used. A vertical fader gets a groove, a fill up to its cap and
// a unity mark; every other style gets a horizontal track with a round thumb.
void VelmoLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                        float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);

    if (style == juce::Slider::LinearVertical)
    {
        const float cx = fx + fw / 2.0f;
        // The track keeps 4 pixels free at each end, so the cap is never cut off at the extremes.
        const float travel = fh - 8.0f;
        const float trackTop = fy + 4.0f;
        const float trackBottom = trackTop + travel;

        g.setColour(deepNavy);
        g.fillRoundedRectangle(cx - 3.5f, fy + 3.0f, 7.0f, std::max(travel + 2.0f, 0.0f), 3.0f);

        g.setGradientFill(
            juce::ColourGradient(velmo::sunOrange, cx, trackTop, velmo::sunYellow, cx, trackBottom, false));
        // `position` is already a pixel y from JUCE; the fill runs from the cap down to the
        // track's bottom, and the max guards against a cap drawn below it.
        g.fillRoundedRectangle(cx - 2.5f, position, 5.0f, std::max(trackBottom - position, 0.0f), 2.5f);

        g.setColour(unityTick);
        // The mark sits where value 1.0 would be, whether or not 1.0 lies inside the slider's
        // range.
        g.fillRect(cx - 9.0f, static_cast<float>(slider.getPositionOfValue(1.0)), 18.0f, 1.0f);

        // The cap is 4 pixels narrower than the slider and at most 26 wide. It is 14 tall and
        // centred on `position`.
        const float capWidth = std::min(fw - 4.0f, 26.0f);
        const juce::Rectangle<float> cap(cx - capWidth / 2.0f, position - 7.0f, capWidth, 14.0f);
        g.setGradientFill(juce::ColourGradient(paleText, cx, cap.getY(), faderCapBottom, cx, cap.getBottom(), false));
        g.fillRoundedRectangle(cap, 3.0f);
        g.setColour(slider.isMouseOverOrDragging() ? velmo::softBlue : deepNavy);
        g.drawRoundedRectangle(cap, 3.0f, 1.0f);
        g.setColour(deepNavy);
        // A dark line across the cap's middle, inset 3 pixels at each side, marks the exact value.
        g.fillRect(cx - capWidth / 2.0f + 3.0f, position - 0.75f, capWidth - 6.0f, 1.5f);
        return;
    }

    const float cy = fy + fh / 2.0f;
    g.setColour(trackBlue);
    g.fillRoundedRectangle(fx, cy - 2.0f, fw, 4.0f, 2.0f);
    g.setColour(velmo::softBlue);
    // The blue fill runs from the left end to the thumb; the max prevents a negative width when
    // the thumb sits left of x.
    g.fillRoundedRectangle(fx, cy - 2.0f, std::max(position - fx, 0.0f), 4.0f, 2.0f);
    const juce::Rectangle<float> thumb(position - 7.0f, cy - 7.0f, 14.0f, 14.0f);
    g.setColour(juce::Colours::white);
    g.fillEllipse(thumb);
    g.setColour(velmo::softBlue);
    g.drawEllipse(thumb, 1.5f);
}

void VelmoLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    // The 2-pixel inset keeps the stroke and outline inside the component. The max stops a small
    // slider from getting a negative size.
    const juce::Rectangle<float> area(static_cast<float>(x) + 2.0f, static_cast<float>(y) + 2.0f,
                                      std::max(static_cast<float>(width) - 4.0f, 0.0f),
                                      std::max(static_cast<float>(height) - 4.0f, 0.0f));
    const float radius = std::min(area.getWidth(), area.getHeight()) / 2.0f;
    const juce::Point<float> centre = area.getCentre();
    // The stroke is 16% of the radius, kept between 2.5 and 5: a radius of 20 gives 3.2.
    const float thickness = juce::jlimit(2.5f, 5.0f, 0.16f * radius);
    // The arc's radius is reduced by half the stroke, so the outer edge of the stroke touches the
    // area's edge.
    const float arcRadius = radius - thickness / 2.0f;
    const juce::PathStrokeType stroke(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour(trackBlue);
    g.strokePath(track, stroke);

    // A bipolar parameter grows its arc from its zero, wherever the skew puts that.
    float zero = 0.0f;
    // Only a range that spans zero counts as bipolar. Otherwise the arc grows from the start
    // angle, because zero stays 0.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        zero = static_cast<float>(slider.valueToProportionOfLength(0.0));
    const float valueAngle = startAngle + position * (endAngle - startAngle);
    const float zeroAngle = startAngle + zero * (endAngle - startAngle);
    // A disabled slider, or a value within 0.001 of its zero, shows only the background track.
    if (slider.isEnabled() && std::abs(position - zero) > 0.001f)
    {
        juce::Path value;
        // Both angles are ordered so that the arc is drawn the same way for values below and above
        // zero.
        value.addCentredArc(centre.x, centre.y, arcRadius, arcRadius, 0.0f, std::min(valueAngle, zeroAngle),
                            std::max(valueAngle, zeroAngle), true);
        g.setGradientFill(juce::ColourGradient(velmo::sunYellow, centre.x - radius, centre.y + radius, velmo::sunOrange,
                                               centre.x + radius, centre.y - radius, false));
        g.strokePath(value, stroke);
    }

    // The body sits inside the arc with a gap of 10% of the radius, at least 2 pixels. A radius of
    // 20 with a thickness of 3.2 gives 20 - 3.2 - 2 = 14.8.
    const float body = radius - thickness - std::max(0.1f * radius, 2.0f);
    // A knob too small for a body shows only its arcs.
    if (body <= 0.0f)
        return;
    const juce::Rectangle<float> bodyArea(centre.x - body, centre.y - body, 2.0f * body, 2.0f * body);
    g.setGradientFill(
        juce::ColourGradient(knobTop, centre.x, centre.y - body, deepNavy, centre.x, centre.y + body, false));
    g.fillEllipse(bodyArea);
    g.setColour(slider.isMouseOverOrDragging() ? velmo::softBlue : steelBlue);
    g.drawEllipse(bodyArea, 1.0f);

    const float pointerWidth = std::max(0.14f * body, 2.0f);
    juce::Path pointer;
    // The pointer is built pointing up from the origin, starting 2 pixels inside the body's top
    // and reaching 55% of the body's radius towards the centre.
    pointer.addRoundedRectangle(-pointerWidth / 2.0f, 2.0f - body, pointerWidth, 0.55f * body, pointerWidth / 2.0f);
    g.setColour(juce::Colours::white);
    // It is turned by the value's angle about the origin, then moved to the knob's centre.
    g.fillPath(pointer, juce::AffineTransform::rotation(valueAngle).translated(centre));
}

namespace
{

bool isBarStyle(const juce::Slider& slider)
{
    // Both bar styles count; their value text covers the bar itself.
    return slider.getSliderStyle() == juce::Slider::LinearBar ||
           slider.getSliderStyle() == juce::Slider::LinearBarVertical;
}

// A slider's value text. JUCE's own box swallows the wheel, so that a bar slider, which listens to its box's
// mouse itself, does not hear a turn twice; every other slider would then stop the wheel dead over its value
// text. This one hands the wheel on like any other component: over the text it does what it does over the
// slider, and where the slider ignores it, a scrolling parent gets it.
class ValueBox : public juce::Label
{
public:
    // `sliderListensToBox` is true only for the bar styles, as createSliderTextBox passes it.
    explicit ValueBox(bool sliderListensToBox) : sliderHearsWheel(sliderListensToBox) {}

    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        // For a bar slider, the wheel event is dropped here, since the slider already hears it
        // through the box's mouse.
        if (!sliderHearsWheel)
            juce::Component::mouseWheelMove(e, wheel);
    }

    // Part of its slider, which speaks for both.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        // Screen readers skip the box and read the slider alone.
        return createIgnoredAccessibilityHandler(*this);
    }

private:
    const bool sliderHearsWheel;
};

} // namespace

// JUCE's value box, set up as JUCE sets its own, with the house font and a squeeze before a cut.
juce::Label* VelmoLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // A bar slider's box lies over the bar, so its label background stays transparent and its
    // editor background is 70% opaque.
    const bool bar = isBarStyle(slider);
    // Returned as a raw pointer; the slider takes ownership of its text box.
    auto* box = new ValueBox(bar);
    box->setJustificationType(juce::Justification::centred);
    box->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    const juce::Colour text = slider.findColour(juce::Slider::textBoxTextColourId);
    const juce::Colour background = slider.findColour(juce::Slider::textBoxBackgroundColourId);
    const juce::Colour outline = slider.findColour(juce::Slider::textBoxOutlineColourId);
    box->setColour(juce::Label::textColourId, text);
    box->setColour(juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : background);
    box->setColour(juce::Label::outlineColourId, outline);
    box->setColour(juce::TextEditor::textColourId, text);
    box->setColour(juce::TextEditor::backgroundColourId, background.withAlpha(bar ? 0.7f : 1.0f));
    box->setColour(juce::TextEditor::outlineColourId, outline);
    box->setColour(juce::TextEditor::highlightColourId, slider.findColour(juce::Slider::textBoxHighlightColourId));
    // The value text is 13 pixels unless the slider sets a textSize property.
    box->setFont(velmo::font(propertyOr(slider, textSizeHint, 13.0f), 0));
    // Text may shrink to 60% of its width before the label starts cutting it off.
    box->setMinimumHorizontalScale(0.6f);
    return box;
}

// Unlike JUCE's own layout, this one puts any text box below the knob or fader, whatever position
// the slider asks for.
juce::Slider::SliderLayout VelmoLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    juce::Rectangle<int> area = slider.getLocalBounds();
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
    {
        const int wanted = juce::roundToInt(propertyOr(slider, textHeightHint, 20.0f));
        // The height comes from the textHeight property or defaults to 20, clamped to the slider's
        // height. For example, a 50-pixel slider keeps 30 for the control, and a 12-pixel one
        // gives all 12 to the text.
        layout.textBoxBounds = area.removeFromBottom(juce::jlimit(0, area.getHeight(), wanted));
    }
    layout.sliderBounds = area;
    return layout;
}

juce::AlertWindow* VelmoLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                       const juce::String& button1, const juce::String& button2,
                                                       const juce::String& button3, juce::MessageBoxIconType iconType,
                                                       int numButtons, juce::Component* associatedComponent)
{
    juce::AlertWindow* box = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType,
                                                               numButtons, associatedComponent);
    // A box is a window of its own and would otherwise draw in JUCE's default look. Told now, it lays itself
    // out again for the house fonts and loses the margin JUCE's look put round it, which comes back here.
    box->setLookAndFeel(this);
    // The box grows 50 pixels in each direction about its centre, which moves its origin 25 pixels
    // left and up.
    box->setBounds(box->getBounds().withSizeKeepingCentre(box->getWidth() + 50, box->getHeight() + 50));
    // Each text button then moves 25 right and 40 down, so the buttons sit lower in the enlarged
    // box.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            button->setBounds(button->getBounds() + juce::Point<int>(25, 40));
    return box;
}

void VelmoLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                    juce::TextLayout& textLayout)
{
    // The drawing order is background fill, the 3-pixel accent stripe along the top edge, and then
    // a 1-pixel outline over both.
    const auto bounds = alert.getLocalBounds();
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.setGradientFill(velmo::accentStripe(0.0f, static_cast<float>(bounds.getWidth())));
    g.fillRect(bounds.withHeight(3));
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRect(bounds, 1);

    // The icon sits half outside the top-left corner, a sign cut out of a pale shape, as in JUCE's look,
    // where the text below is laid out to leave room for it.
    constexpr int iconWidth = 80;
    int iconSpace = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // The icon is at most 130 pixels, or the box's height plus 20 when that is smaller.
        int iconSize = std::min(iconWidth + 50, bounds.getHeight() + 20);
        // With extra components or more than two buttons, the icon is also limited to the text
        // area's height plus 50.
        if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
            iconSize = std::min(iconSize, textArea.getHeight() + 50);
        // The icon is shifted up and left by a tenth of its size (integer division: 130 gives 13),
        // which puts it partly outside the box.
        const juce::Rectangle<float> iconArea(static_cast<float>(-iconSize / 10), static_cast<float>(-iconSize / 10),
                                              static_cast<float>(iconSize), static_cast<float>(iconSize));
        juce::Path icon;
        juce::String sign;
        juce::Colour colour;
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle(iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                             iconArea.getX(), iconArea.getBottom());
            icon = icon.createPathWithRoundedCorners(5.0f);
            sign = "!";
            colour = velmo::sunOrange.withAlpha(0.45f);
        }
        else
        {
            icon.addEllipse(iconArea);
            // Any icon type other than warning and info shows a question mark.
            sign = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
            colour = velmo::softBlue.withAlpha(0.4f);
        }
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText(velmo::font(iconArea.getHeight() * 0.9f, 1), sign, iconArea.getX(), iconArea.getY(),
                             iconArea.getWidth(), iconArea.getHeight(), juce::Justification::centred, 1);
        // The letter's outline is added to the same path as the shape.
        glyphs.createPath(icon);
        // With even-odd filling, the area where the letter overlaps the shape is left unfilled, so
        // the sign shows as a hole.
        icon.setUsingNonZeroWinding(false);
        g.setColour(colour);
        g.fillPath(icon);
        // The message text is shifted 80 pixels right whenever an icon is drawn, whatever the
        // icon's size.
        iconSpace = iconWidth;
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    // The text starts 30 pixels down and ends 20 pixels above the button row.
    textLayout.draw(g, juce::Rectangle<int>(bounds.getX() + iconSpace, 30, bounds.getWidth(),
                                            bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                           .toFloat());
}

// The title, message and general alert fonts are 18 bold, 16 regular and 14 regular.
juce::Font VelmoLookAndFeel::getAlertWindowTitleFont()
{
    return velmo::font(18.0f, 1);
}

juce::Font VelmoLookAndFeel::getAlertWindowMessageFont()
{
    return velmo::font(16.0f, 0);
}

juce::Font VelmoLookAndFeel::getAlertWindowFont()
{
    return velmo::font(14.0f, 0);
}

juce::AttributedString VelmoLookAndFeel::createFileChooserHeaderText(const juce::String& title,
                                                                     const juce::String& instructions)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    const juce::Colour colour = findColour(juce::FileChooserDialogBox::titleTextColourId);
    // The two blank lines put an empty line between the bold title and the instructions, and both
    // parts take the dialog's title colour.
    text.append(title + "\n\n", velmo::font(17.0f, 1), colour);
    text.append(instructions, velmo::font(14.0f, 0), colour);
    return text;
}

void VelmoLookAndFeel::layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                                  juce::DirectoryContentsDisplayComponent* fileList,
                                                  juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                  juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    // JUCE's layout runs first; only the file name box is adjusted afterwards.
    LookAndFeel_V4::layoutFileBrowserComponent(browser, fileList, preview, currentPathBox, filenameBox, goUpButton);
    // The file name's label hangs left of its box and gets no more than the room there; JUCE leaves room for
    // "file:", which its German is longer than.
    const int labelWidth = juce::roundToInt(velmo::font(12.5f, 0).getStringWidthFloat(TRANS("file:")) + 0.5f) + 10;
    const int left = 20 + labelWidth;
    // The box only ever moves right. withLeft keeps its right edge, so it gets narrower.
    if (filenameBox != nullptr && filenameBox->getX() < left)
        filenameBox->setBounds(filenameBox->getBounds().withLeft(left));
}

void VelmoLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                                          const juce::String& filename, juce::Image* icon,
                                          const juce::String& fileSizeDescription, const juce::String&,
                                          bool isDirectory, bool isItemSelected, int,
                                          juce::DirectoryContentsDisplayComponent& list)
{
    // The list is drawn with its own colours when it is a component, and with this look's colours
    // otherwise.
    auto* listComponent = dynamic_cast<juce::Component*>(&list);
    const auto colour = [&](int id) {
        return listComponent != nullptr ? listComponent->findColour(id) : findColour(id);
    };

    if (isItemSelected)
        g.fillAll(colour(juce::DirectoryContentsDisplayComponent::highlightColourId));

    // The icon fits in a 28-pixel column with a 2-pixel margin, and the text starts at 32.
    const int textLeft = 32;
    const juce::Rectangle<float> iconArea(2.0f, 2.0f, static_cast<float>(textLeft - 4), static_cast<float>(height - 4));
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    // A valid file icon is drawn centred and only ever scaled down. Without one, the default
    // folder or document drawable is used.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, 2, 2, textLeft - 4, height - 4, placement, false);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin(g, iconArea, placement, 1.0f);

    const juce::Colour text = colour(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                                    : juce::DirectoryContentsDisplayComponent::textColourId);
    g.setColour(text);
    g.setFont(velmo::font(static_cast<float>(height) * 0.6f, 0));
    // Narrow lists and folders show only the name across the full width.
    if (width <= 450 || isDirectory)
    {
        g.drawFittedText(filename, textLeft, 0, width - textLeft, height, juce::Justification::centredLeft, 1);
        return;
    }

    // The columns split the row: the name goes up to 65%, the size from 65% to 78% less an 8-pixel
    // gap, and the time from 78% to 8 pixels before the end. At a width of 600 this gives edges at
    // 390 and 468.
    const int sizeLeft = juce::roundToInt(static_cast<float>(width) * 0.65f);
    const int dateLeft = juce::roundToInt(static_cast<float>(width) * 0.78f);
    g.drawFittedText(filename, textLeft, 0, sizeLeft - textLeft, height, juce::Justification::centredLeft, 1);

    // JUCE describes sizes and times in English ("1.5 KB", "03 Oct '25"); the list shows them as German does.
    const juce::String size =
        fileSizeDescription.replace(" bytes", " Bytes").replace(" byte", " Byte").replaceCharacter('.', ',');
    // The row's own time text is ignored and rebuilt as day.month.two-digit year, hours:minutes.
    const juce::String time = file.getLastModificationTime().formatted("%d.%m.%y %H:%M");
    // Size and time are shown in sky, except on a selected row, where they take the highlighted
    // text colour.
    g.setColour(isItemSelected ? text : velmo::sky);
    g.setFont(velmo::font(static_cast<float>(height) * 0.5f, 0));
    g.drawFittedText(size, sizeLeft, 0, dateLeft - sizeLeft - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText(time, dateLeft, 0, width - 8 - dateLeft, height, juce::Justification::centredRight, 1);
}
