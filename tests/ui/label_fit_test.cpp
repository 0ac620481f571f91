// Names on the rack's panels and their boxes: the fitting function alone, then every name of every kind's
// panel as painted, in each family that stands in for the house face.

#include "ui_test_support.h"

#include "engine/registry.h"
#include "modules/mixer.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/EditorLayout.h"
#include "ui/rack/LabelFit.h"
#include "ui/rack/MixerComponent.h"
#include "ui/rack/ModuleComponent.h"
#include "ui/rack/OutputPanel.h"
#include "ui/rack/PanelLayout.h"
#include "ui/rack/RackGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));

// The families the house font falls back to where "Avenir Next" is missing; scripts/install-deps.sh
// installs both.
const char* const fallbackFamilies[] = {"Lato", "DejaVu Sans"};

// Draws velmo::font in one family while it lives, then goes back to the family chosen at start.
class ForcedFamily
{
public:
    explicit ForcedFamily(const char* family) : installed(velmo::useFontFamily(family)) {}
    ~ForcedFamily() { velmo::useFontFamily({}); }
    const bool installed;
};

TEST(LabelFit, KeepsAFittingNameThenShrinksItToTheFloorThenCutsIt)
{
    for (const char* family : fallbackFamilies)
    {
        SCOPED_TRACE(family);
        ForcedFamily forced(family);
        ASSERT_TRUE(forced.installed);
        const juce::Font font = velmo::font(9.5f, 1);
        const juce::String name("Bandpass");
        const float natural = font.getStringWidthFloat(name);
        const float ends = 2.0f * rack::labelGap;

        struct Case
        {
            const char* what;
            float boxWidth;
            bool cut;
        };
        const Case cases[] = {
            {"room to spare", natural + ends + 6.0f, false},
            {"exactly the room", natural + ends, false},
            {"a tenth too wide", natural * 0.9f + ends, false},
            {"half the room", natural * 0.5f + ends, true},
            {"room for one letter",
             font.withHeight(rack::labelFloor).getStringWidthFloat("B" + ellipsis) + ends + 0.05f, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const rack::FittedLabel fitted = rack::fitLabel(name, font, c.boxWidth);
            const float room = c.boxWidth - ends;
            EXPECT_LE(fitted.font.getStringWidthFloat(fitted.text), room + 0.02f);
            EXPECT_GE(fitted.font.getHeight(), rack::labelFloor);
            EXPECT_LE(fitted.font.getHeight(), font.getHeight());
            EXPECT_FLOAT_EQ(fitted.font.getHorizontalScale(), 1.0f);
            EXPECT_EQ(fitted.font.getTypefaceName(), font.getTypefaceName());
            EXPECT_EQ(fitted.font.isBold(), font.isBold());
            if (!c.cut)
            {
                EXPECT_EQ(fitted.text, name);
                continue;
            }
            // Cut only at the floor, keeping as many letters as fit.
            EXPECT_FLOAT_EQ(fitted.font.getHeight(), rack::labelFloor);
            ASSERT_TRUE(fitted.text.endsWith(ellipsis)) << fitted.text;
            const juce::String kept = fitted.text.dropLastCharacters(1);
            EXPECT_TRUE(name.startsWith(kept)) << fitted.text;
            EXPECT_GT(fitted.font.getStringWidthFloat(name.substring(0, kept.length() + 1) + ellipsis), room);
        }
        // Where it fits, the name keeps its font.
        EXPECT_EQ(rack::fitLabel(name, font, natural + ends + 6.0f).font, font);
        // A shrunk name uses the room: it is not made smaller than it must.
        const rack::FittedLabel shrunk = rack::fitLabel(name, font, natural * 0.9f + ends);
        EXPECT_NEAR(shrunk.font.getStringWidthFloat(name), natural * 0.9f, 0.1f);
    }
}

TEST(LabelFit, TitleIsSqueezedThenMadeSmallerButNeverCut)
{
    for (const char* family : fallbackFamilies)
    {
        SCOPED_TRACE(family);
        ForcedFamily forced(family);
        ASSERT_TRUE(forced.installed);
        const juce::Font font = velmo::font(13.5f, 1);
        const juce::String title = velmo::text("Hüllkurvenfolger");
        const float natural = font.getStringWidthFloat(title);

        struct Case
        {
            const char* what;
            float boxWidth;
            float squeeze; // the horizontal scale wanted
            bool smaller;
        };
        const Case cases[] = {
            {"room to spare", natural + 10.0f, 1.0f, false},
            {"a tenth too wide: squeezed", natural * 0.9f, 0.9f, false},
            {"squeezed as far as it goes", natural * rack::titleSqueeze, rack::titleSqueeze, false},
            {"beyond the squeeze: smaller too", natural * 0.5f, rack::titleSqueeze, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const rack::FittedLabel fitted = rack::fitTitle(title, font, c.boxWidth);
            EXPECT_EQ(fitted.text, title);
            EXPECT_NEAR(fitted.font.getHorizontalScale(), c.squeeze, 0.002f);
            EXPECT_LE(fitted.font.getStringWidthFloat(title), c.boxWidth + 0.02f);
            if (c.smaller)
            {
                EXPECT_LT(fitted.font.getHeight(), font.getHeight());
                EXPECT_NEAR(fitted.font.getStringWidthFloat(title), c.boxWidth, 0.1f) << "no smaller than it must";
            }
            else
                EXPECT_FLOAT_EQ(fitted.font.getHeight(), font.getHeight());
        }
    }
}

TEST(LabelFit, ShowsNothingWhereNotEvenAnEllipsisFitsAndNeverGrowsAFont)
{
    const juce::Font font = velmo::font(9.5f, 1);
    EXPECT_TRUE(rack::fitLabel("Tiefpass", font, 2.0f * rack::labelGap).text.isEmpty());
    EXPECT_TRUE(rack::fitLabel("Tiefpass", font, 2.0f * rack::labelGap + 1.0f).text.isEmpty());
    EXPECT_TRUE(rack::fitLabel("Tiefpass", font, -5.0f).text.isEmpty());
    EXPECT_TRUE(rack::fitLabel({}, font, 40.0f).text.isEmpty());

    // A font already below the floor is cut at its own size, not enlarged to the floor.
    const juce::Font tiny = velmo::font(6.0f, 0);
    const rack::FittedLabel fitted = rack::fitLabel("Hochpassfilter", tiny, 30.0f);
    EXPECT_FLOAT_EQ(fitted.font.getHeight(), 6.0f);
    EXPECT_TRUE(fitted.text.endsWith(ellipsis)) << fitted.text;
    EXPECT_LE(tiny.getStringWidthFloat(fitted.text), 30.0f - 2.0f * rack::labelGap + 0.02f);
}

// A graphics context that paints as usual and notes every glyph it is asked to draw, with its font and the
// pixels its outline covers; glyphs drawn one after another in one colour and font, close together on one
// baseline, form one run.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Run
    {
        juce::Font font;
        juce::Rectangle<float> ink;
        float baseline = 0.0f;
        float lastX = 0.0f; // where the run's last glyph starts
        bool open = true;
    };

    explicit GlyphRecorder(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}

    void setFill(const juce::FillType& fill) override
    {
        closeRun();
        juce::LowLevelGraphicsSoftwareRenderer::setFill(fill);
    }

    void setFont(const juce::Font& font) override
    {
        current = font;
        juce::LowLevelGraphicsSoftwareRenderer::setFont(font);
    }

    void drawGlyph(int glyph, const juce::AffineTransform& position) override
    {
        juce::Path outline;
        if (auto typeface = current.getTypefacePtr())
            typeface->getOutlineForGlyph(glyph, outline);
        const float height = current.getHeight();
        const auto ink = outline.getBoundsTransformed(
            juce::AffineTransform::scale(height * current.getHorizontalScale(), height).followedBy(position));
        const float baseline = position.getTranslationY();
        const float x = position.getTranslationX();
        // A step back or a jump of more than a wide letter and a space starts a new text.
        if (runs.empty() || !runs.back().open || std::abs(runs.back().baseline - baseline) > 0.5f ||
            !(runs.back().font == current) || x < runs.back().lastX || x > runs.back().lastX + 1.5f * height)
            runs.push_back({current, ink, baseline, x, true});
        else
        {
            runs.back().lastX = x;
            if (!ink.isEmpty())
                runs.back().ink = runs.back().ink.isEmpty() ? ink : runs.back().ink.getUnion(ink);
        }
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyph, position);
    }

    std::vector<Run> runs;

private:
    void closeRun()
    {
        if (!runs.empty())
            runs.back().open = false;
    }

    juce::Font current;
};

struct Label
{
    juce::String text;
    juce::Rectangle<int> box;
};

// Paints a component's own face (not its children) and checks every label drawn on it: each one drawn
// once, its ink inside its box less the gap at both ends, in a font no smaller than the floor and not
// squeezed, and on the same baseline as the labels beside it, shrunk or not.
void expectLabelsFit(juce::Component& component, const std::vector<Label>& labels)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        component.paint(g);
    }
    std::map<std::pair<int, int>, float> rowBaselines; // by the boxes' top and height
    for (const Label& label : labels)
    {
        SCOPED_TRACE(label.text + " in " + label.box.toString());
        std::vector<const GlyphRecorder::Run*> drawn;
        for (const auto& run : recorder.runs)
            if (!run.ink.isEmpty() && label.box.toFloat().contains(run.ink.getCentre()))
                drawn.push_back(&run);
        ASSERT_EQ(drawn.size(), 1u) << "runs of text centred in the box";
        const GlyphRecorder::Run& run = *drawn.front();
        const float left = static_cast<float>(label.box.getX()) + rack::labelGap;
        const float right = static_cast<float>(label.box.getRight()) - rack::labelGap;
        EXPECT_GE(run.ink.getX(), left - 0.5f) << "ink " << run.ink.toString();
        EXPECT_LE(run.ink.getRight(), right + 0.5f) << "ink " << run.ink.toString();
        EXPECT_GE(run.font.getHeight(), rack::labelFloor - 0.001f);
        EXPECT_GE(run.font.getHorizontalScale(), 0.999f);
        const auto row = rowBaselines.try_emplace({label.box.getY(), label.box.getHeight()}, run.baseline).first;
        EXPECT_NEAR(run.baseline, row->second, 0.05f);
    }
}

using velmo::text;

// Each kind the rack can hold, a panel of it made and laid out as the rack does, on a module of its own that
// goes again afterwards, handed to check in registry order.
void forEachKindsPanel(sg::Engine& engine, rack::PatchHost& host,
                       const std::function<void(const sg::ModuleSpec&, sg::Module&, rack::ModuleComponent&)>& check)
{
    for (const sg::ModuleSpec& spec : sg::registry())
    {
        if (spec.id == sg::outputKind)
            continue;
        SCOPED_TRACE(spec.id);
        sg::Module* module = engine.addModule(spec.id, 0, 0);
        ASSERT_NE(module, nullptr);
        auto panel = rack::makePanel(*module, host);
        panel->fitToModule();
        check(spec, *module, *panel);
        panel.reset();
        engine.removeModule(module->id);
    }
}

TEST(LabelFit, EveryNameOnEveryPanelFitsItsBoxInEachFallbackFamily)
{
    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
    sg::Engine& engine = host.processor->patchEngine;

    for (const char* family : fallbackFamilies)
    {
        SCOPED_TRACE(family);
        ForcedFamily forced(family);
        ASSERT_TRUE(forced.installed);
        ASSERT_EQ(velmo::fontFamily(), family);

        forEachKindsPanel(engine, host,
                          [&](const sg::ModuleSpec& spec, sg::Module& module, rack::ModuleComponent& panel) {
                              const auto* mixer = dynamic_cast<const sg::Mixer*>(&module);

                              // Every name where the panel's layout puts it.
                              const int width = panel.getWidth();
                              const rack::PanelLayout places =
                                  mixer != nullptr ? rack::mixerLayout(width, mixer->visibleInputs()).panel
                                                   : rack::panelLayout(spec, width, module.visibleInputs());
                              std::vector<Label> labels;
                              for (size_t i = 0; i < places.controls.size(); ++i)
                                  if (!places.controls[i].label.isEmpty())
                                      labels.push_back({text(spec.paramSpecs[i].name), places.controls[i].label});
                              for (const auto& [jacks, ports] :
                                   {std::pair(&places.inputs, &spec.inputs), std::pair(&places.outputs, &spec.outputs)})
                                  for (size_t i = 0; i < jacks->size(); ++i)
                                      if ((*jacks)[i].shown)
                                          labels.push_back({text((*ports)[i].name), (*jacks)[i].label});
                              if (mixer != nullptr)
                              {
                                  const rack::MixerFace face = rack::mixerFace(width, mixer->visibleInputs());
                                  for (size_t s = 0; s < face.channelNumbers.size(); ++s)
                                      labels.push_back({juce::String(static_cast<int>(s) + 1), face.channelNumbers[s]});
                                  labels.push_back({"SUMME", face.masterCaption});
                              }
                              EXPECT_FALSE(labels.empty());
                              expectLabelsFit(panel, labels);
                          });

        rack::OutputPanel output(*host.processor, host);
        output.setSize(176, 600);
        auto caption = [](const juce::Component& jack) {
            return juce::Rectangle<int>(jack.getX() - 20, jack.getY() - 18, jack.getWidth() + 40, 14);
        };
        expectLabelsFit(output, {{juce::String::fromUTF8("Lautstärke"), {0, 46, 176, 16}},
                                 {"L / MONO", caption(*output.inputJack(0))},
                                 {"R", caption(*output.inputJack(1))}});
    }
}

// The zoom the editor picks by itself in a window of this size: two rows fill its rack's view.
float automaticZoomOfWindow(int width, int height)
{
    const auto rack = editorLayout(width, height).patchArea;
    return rack::geometry::automaticZoom(rack::geometry::rackFrame(rack.getWidth(), rack.getHeight()).view.getHeight());
}

// The ink of every text a component paints on its own face.
std::vector<juce::Rectangle<float>> inkOfTexts(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        component.paint(g);
    }
    std::vector<juce::Rectangle<float>> texts;
    for (const auto& run : recorder.runs)
        if (!run.ink.isEmpty())
            texts.push_back(run.ink);
    return texts;
}

bool shareALine(juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

// Every title and name on every kind's panel and on the output panel stays visibly clear of its neighbours on its
// line, and a panel's title of its screw and close cross: by rack::nameGap panel pixels of ink at least, which
// are at least 4 screen pixels at the zoom the editor picks for its smallest window, and more at its first size
// and above.
TEST(LabelFit, EveryTitleAndNameKeepsAVisibleGapToItsNeighboursInEachFallbackFamily)
{
    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
    sg::Engine& engine = host.processor->patchEngine;

    const struct
    {
        const char* name;
        int width, height;
        float zoom;
    } windows[] = {
        {"the smallest window", SurrgartenProcessor::minEditorWidth, SurrgartenProcessor::minEditorHeight, 0.0f},
        {"the first window", 1440, 900, 0.0f},
    };
    constexpr float visibleGap = 4.0f;
    auto expectClear = [&](juce::Rectangle<float> a, juce::Rectangle<float> b, const std::string& what) {
        // The distance between them along their line, negative where they overlap.
        const float gap = std::max(b.getX() - a.getRight(), a.getX() - b.getRight());
        EXPECT_GE(gap, rack::nameGap - 0.01f) << what << ": " << a.toString() << " and " << b.toString();
        for (const auto& window : windows)
        {
            const float zoom = automaticZoomOfWindow(window.width, window.height);
            EXPECT_GE(gap * zoom, visibleGap)
                << what << " on the screen in " << window.name << " (zoom " << zoom << ")";
        }
    };
    auto expectNamesApart = [&](const std::vector<juce::Rectangle<float>>& texts) {
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                if (shareALine(texts[i], texts[j]))
                    expectClear(texts[i], texts[j], "two names on a line");
    };

    for (const char* family : fallbackFamilies)
    {
        SCOPED_TRACE(family);
        ForcedFamily forced(family);
        ASSERT_TRUE(forced.installed);

        forEachKindsPanel(engine, host, [&](const sg::ModuleSpec&, sg::Module&, rack::ModuleComponent& panel) {
            const auto texts = inkOfTexts(panel);
            const rack::PanelFrame frame = rack::panelFrame(panel.getWidth());
            const auto title = std::find_if(texts.begin(), texts.end(), [&](const auto& ink) {
                return ink.getCentreY() < static_cast<float>(frame.title.getBottom());
            });
            ASSERT_NE(title, texts.end()) << "no title";
            expectClear(*title, frame.screw, "the title and the screw");
            expectClear(*title, frame.closeCross.expanded(rack::closeCrossStroke / 2.0f),
                        "the title and the close cross");
            expectNamesApart(texts);
        });

        rack::OutputPanel output(*host.processor, host);
        for (const auto& window : windows)
        {
            SCOPED_TRACE(std::string("the output panel in ") + window.name);
            const auto rack = editorLayout(window.width, window.height).patchArea;
            output.setBounds(rack::geometry::rackFrame(rack.getWidth(), rack.getHeight()).outputPanel);
            const auto texts = inkOfTexts(output);
            EXPECT_GE(texts.size(), 10u) << "its headings, scale, meter names, hint lines and captions";
            expectNamesApart(texts);
        }
    }
}

} // namespace
