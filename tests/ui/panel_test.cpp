/*
 * Exercises the module panels that rack::makePanel builds: where their children land, how knobs
 * and choice buttons write module parameters, when lights repaint, what gets painted and which
 * mouse gestures reach the host. The ModulePanel fixture owns a recording host whose processor
 * holds the engine. add puts a module of a registered kind into that engine, boundTo makes one
 * from a changed copy of a spec, and panelFor makes and lays out a panel for either. Tests then
 * drive the panel with uitest::Mouse, slider writes or captured menu answers, call refresh to pull
 * module state back into it, and check module parameters, host.calls or a painted image.
 */
#include "panel_support.h"
#include "support/threads.h"
#include "ui_test_support.h"

#include "engine/registry.h"
#include "ui/rack/Displays.h"
#include "ui/rack/FormatValue.h"
#include "ui/rack/MixerComponent.h"
#include "ui/rack/ModuleComponent.h"

#include <gtest/gtest.h>

namespace
{

using Rect = juce::Rectangle<int>;
using uitest::Mouse;

class ModulePanel : public ::testing::Test
{
protected:
    // The engine lives inside the host's processor, so modules added here and the panels made for
    // them share the host that the panels report to.
    sg::Engine& engine() { return host.processor->patchEngine; }

    sg::Module& add(const char* kind)
    {
        sg::Module* module = engine().addModule(kind, 0, 0);
        // A kind that cannot be added fails the test here with its name.
        EXPECT_NE(module, nullptr) << kind;
        return *module;
    }

    // As the rack makes and first lays out a panel.
    std::unique_ptr<rack::ModuleComponent> panelFor(sg::Module& module)
    {
        // Made with the host, so gestures and requests land in host.calls. A new panel's
        // fitToModule is expected to report a change and to size the panel at 15 pixels per width
        // unit by 380 high.
        auto panel = rack::makePanel(module, host);
        panel->setVisible(true);
        EXPECT_TRUE(panel->fitToModule());
        EXPECT_EQ(panel->getBounds(), Rect(0, 0, module.widthHp() * 15, 380));
        return panel;
    }

    // A module of a real kind bound to a changed copy of its declaration: layouts no shipped kind has.
    sg::Module& boundTo(const sg::ModuleSpec& spec)
    {
        // Each copy is held by a unique_ptr, so the spec that init receives keeps its address when
        // the vector grows.
        specs.push_back(std::make_unique<sg::ModuleSpec>(spec));
        owned.push_back(spec.factory());
        // init gets the copy and an int that starts at 91 and rises by one for each bound module.
        owned.back()->init(*specs.back(), 90 + static_cast<int>(owned.size()));
        return *owned.back();
    }

    // Collects the jacks' bounds in port order for comparison with a list of rectangles.
    static std::vector<Rect> bounds(const std::vector<rack::ModuleComponent::PortView>& ports)
    {
        std::vector<Rect> result;
        for (const auto& port : ports)
            result.push_back(port.jack->getBounds());
        return result;
    }

    static juce::Component* control(const rack::ModuleComponent::ParamView& view)
    {
        // A view holds either a slider or a choice button; this returns whichever is set, so
        // visibility can be checked the same way for both.
        return view.slider != nullptr ? static_cast<juce::Component*>(view.slider.get()) : view.choice.get();
    }

    // A choice button's menus, answered by the test: each click that opens one leaves its items and answer.
    struct CapturedMenu
    {
        juce::PopupMenu menu;
        rack::ChoiceButton::MenuAnswer answer;

        // The id of the item with this text, 0 when there is none.
        int idOf(const juce::String& text) const
        {
            // Walks the menu's items in order and returns the id of the first one whose text
            // matches.
            for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
                if (it.getItem().text == text)
                    return it.getItem().itemID;
            return 0;
        }
    };

    static std::shared_ptr<CapturedMenu> captureMenus(rack::ChoiceButton& button)
    {
        auto captured = std::make_shared<CapturedMenu>();
        // Replaces how the button shows its menu: nothing pops up, and the menu and its answer are
        // stored in a shared object that outlives the lambda's copy. Each later opening overwrites
        // both.
        button.showMenusWith([captured](juce::PopupMenu menu, rack::ChoiceButton::MenuAnswer answer) {
            captured->menu = std::move(menu);
            captured->answer = std::move(answer);
        });
        return captured;
    }

    // Aims past a choice button's last choice as a person can: a menu is answered with an item beyond the
    // last one, a switch is clicked until it stands on its last choice.
    static void chooseBeyondTheLast(rack::ModuleComponent& panel, rack::ChoiceButton& button, int index)
    {
        const sg::ParamSpec& p = panel.getSpec().paramSpecs[static_cast<size_t>(index)];
        const auto captured = captureMenus(button);
        Mouse mouse(panel);
        // At most two clicks. A menu button opens on the first click and is answered with an id
        // 100 past the choice count. A switch stops once the module's value has reached the
        // parameter's max.
        for (int clicks = 0; clicks < 2; ++clicks)
        {
            mouse.click(button.getBounds().getCentre().toFloat());
            if (captured->answer != nullptr)
            {
                captured->answer(static_cast<int>(p.choices.size()) + 100);
                return;
            }
            if (panel.getModule().param(index) == p.max)
                return;
        }
    }

    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
    // Declared after the host, and owned is declared after specs, so bound modules are destroyed
    // before the specs they were initialised with.
    std::vector<std::unique_ptr<sg::ModuleSpec>> specs;
    std::vector<std::unique_ptr<sg::Module>> owned;
};

TEST_F(ModulePanel, OscillatorPanelHasItsDisplayKnobsAndJackRows)
{
    auto panel = panelFor(add("vco"));
    EXPECT_EQ(panel->getBounds(), Rect(0, 0, 225, 380));
    EXPECT_EQ(panel->getCloseBox(), Rect(203, 6, 16, 16));
    ASSERT_NE(panel->getDisplay(), nullptr);
    // The vco is 15 units, 225 pixels wide, and its display starts at 32 with a height of 54.
    EXPECT_EQ(panel->getDisplay()->getBounds(), Rect(8, 32, 209, 54));

    ASSERT_EQ(panel->paramViews().size(), 6u);
    // Three columns of (225 - 8) / 3 = 72 pixels each, starting at x 4.
    const int knobX[3] = {4, 76, 148};
    for (int i = 0; i < 6; ++i)
    {
        const auto& view = panel->paramViews()[static_cast<size_t>(i)];
        // Rows are 78 high with a 2-pixel gap. The first starts at 32 + 54 + 6 = 92, the second at
        // 92 + 78 + 2 = 172.
        const int rowTop = i < 3 ? 92 : 172;
        ASSERT_NE(view.slider, nullptr);
        // Each knob sits under its 14-pixel label and is 60 high, which leaves the cell 4 pixels
        // to spare.
        EXPECT_EQ(view.slider->getBounds(), Rect(knobX[i % 3], rowTop + 14, 72, 60)) << i;
        EXPECT_EQ(view.label, Rect(knobX[i % 3], rowTop, 72, 14)) << i;
        EXPECT_EQ(view.cell, Rect(knobX[i % 3], rowTop, 72, 78)) << i;
    }

    EXPECT_EQ(panel->getOutputArea(), Rect(4, 324, 217, 50));
    // Five output jacks are 43 apart and four inputs 54 apart, both spread across the 217-pixel
    // boxes.
    EXPECT_EQ(bounds(panel->outputViews()),
              (std::vector<Rect>{
                  {14, 342, 24, 24}, {57, 342, 24, 24}, {100, 342, 24, 24}, {143, 342, 24, 24}, {186, 342, 24, 24}}));
    EXPECT_EQ(panel->outputViews()[0].label, Rect(6, 327, 41, 14));
    EXPECT_EQ(panel->getInputArea(), Rect(4, 270, 217, 50));
    EXPECT_EQ(bounds(panel->inputViews()),
              (std::vector<Rect>{{19, 288, 24, 24}, {73, 288, 24, 24}, {127, 288, 24, 24}, {181, 288, 24, 24}}));
    for (size_t i = 0; i < panel->inputViews().size(); ++i)
        EXPECT_EQ(panel->inputJack(static_cast<int>(i)), panel->inputViews()[i].jack.get());
    // Index 5 is one past the last of five outputs; out-of-range indices, negative ones too, give
    // null.
    EXPECT_EQ(panel->outputJack(5), nullptr);
    EXPECT_EQ(panel->outputJack(-1), nullptr);
}

TEST_F(ModulePanel, AutomaticColumnsFollowThePanelWidth)
{
    // The oscillator's six knobs on 10 HP with automatic columns: two columns of 71 pixels, no display.
    sg::ModuleSpec spec = *sg::findSpec("vco");
    // 10 units are 150 pixels: (150 - 8) / 2 = 71 per column. With the display gone, the first
    // label starts at 32 and its knob at 46.
    spec.widthHp = 10;
    spec.columns = 0;
    spec.display = sg::DisplayKind::none;
    spec.paramSpecs[5].style = sg::ControlStyle::smallKnob;
    spec.paramSpecs[4].light = 0;
    auto panel = panelFor(boundTo(spec));

    EXPECT_EQ(panel->getDisplay(), nullptr);
    EXPECT_EQ(panel->paramViews()[0].slider->getBounds(), Rect(4, 46, 71, 60));
    EXPECT_EQ(panel->paramViews()[1].slider->getBounds(), Rect(75, 46, 71, 60));
    EXPECT_EQ(panel->paramViews()[2].label, Rect(4, 112, 71, 14));
    // A row holding a small and a large knob takes the large row height; the small knob is 34 high.
    EXPECT_EQ(panel->paramViews()[4].slider->getBounds(), Rect(4, 206, 71, 60));
    // Row three's labels start at 32 + 2 * 80 = 192 and its knobs 14 lower. The small knob is 34
    // high plus a 13-pixel value box.
    EXPECT_EQ(panel->paramViews()[5].slider->getBounds(), Rect(75, 206, 71, 47));
    // Light 0 on param 4 sits inside the knob's top-right corner, 7 pixels square.
    EXPECT_EQ(panel->paramViews()[4].light, juce::Rectangle<float>(55.5f, 207.5f, 7.0f, 7.0f));
    EXPECT_TRUE(panel->paramViews()[5].light.isEmpty());
}

TEST_F(ModulePanel, ShortRowsAreCentredAndNarrowColumnsShrinkTheirControls)
{
    // Three columns on 9 HP are 42 pixels wide.
    sg::ModuleSpec spec = *sg::findSpec("vcf");
    spec.widthHp = 9;
    spec.columns = 3;
    auto panel = panelFor(boundTo(spec));
    const int cw = (135 - 8) / 3;
    EXPECT_EQ(cw, 42);
    // Row 2 holds the two small knobs "cvdepth" and "keytrack": pad half a column.
    const int pad = cw / 2;
    // Row two's two controls are padded half a column: 4 + 21 = 25, and the second starts one
    // column later.
    EXPECT_EQ(panel->paramViews()[3].label.getX(), 4 + pad);
    EXPECT_EQ(panel->paramViews()[4].label.getX(), 4 + pad + cw);
    // Row two starts at 32 + 78 + 2 = 112, with the knob 14 lower. Its 47 pixels are the 34-pixel
    // small knob plus 13 for the value box.
    EXPECT_EQ(panel->paramViews()[3].slider->getBounds(), Rect(4 + pad, 32 + 78 + 2 + 14, 42, 34 + 13));

    spec.columns = 4;
    spec.widthHp = 12;
    spec.paramSpecs.resize(5);
    spec.paramSpecs[4].style = sg::ControlStyle::smallKnob;
    auto narrow = panelFor(boundTo(spec));
    // 172 / 4 = 43: a lone fifth control is padded by one and a half columns.
    EXPECT_EQ(narrow->paramViews()[4].label, Rect(4 + (3 * 43) / 2, 112, 43, 14));

    // Eight columns on 22 HP are 40 pixels wide: a small knob is cw - 8 = 32 high plus its value box, a large
    // one cw - 12. Five controls in a row of eight are padded by one and a half columns.
    spec.widthHp = 22;
    // (330 - 8) / 8 rounds down to 40. The padding of one and a half columns is 60, so the first
    // control starts at 64.
    spec.columns = 8;
    auto tiny = panelFor(boundTo(spec));
    EXPECT_EQ(tiny->paramViews()[4].slider->getBounds(), Rect(64 + 4 * 40, 46, 40, 32 + 13));
    // Param 0 is a large knob: 40 - 12 = 28 plus 14 makes 42 high.
    EXPECT_EQ(tiny->paramViews()[0].slider->getBounds(), Rect(64, 46, 40, 28 + 14));
}

TEST_F(ModulePanel, EnvelopePanelPutsItsDisplayAboveTheKnobs)
{
    auto panel = panelFor(add("adsr"));
    EXPECT_EQ(panel->getWidth(), 180);
    ASSERT_NE(dynamic_cast<rack::EnvelopeDisplay*>(panel->getDisplay()), nullptr);
    // The 180-pixel panel's display is 180 - 16 = 164 wide and 62 high. The knobs are 172 / 4 = 43
    // wide and start at 32 + 62 + 6 = 100.
    EXPECT_EQ(panel->getDisplay()->getBounds(), Rect(8, 32, 164, 62));
    for (int i = 0; i < 4; ++i)
    {
        const auto& view = panel->paramViews()[static_cast<size_t>(i)];
        EXPECT_EQ(view.label, Rect(4 + 43 * i, 100, 43, 14)) << i;
        EXPECT_EQ(view.slider->getBounds(), Rect(4 + 43 * i, 114, 43, 47)) << i;
    }
    // Two jacks a row of four can hold, 56 apart and centred; the gate's light sits right of its jack.
    EXPECT_EQ(bounds(panel->outputViews()), (std::vector<Rect>{{50, 342, 24, 24}, {106, 342, 24, 24}}));
    EXPECT_EQ(bounds(panel->inputViews()), (std::vector<Rect>{{50, 288, 24, 24}, {106, 288, 24, 24}}));
    // The 6-pixel light starts at the first jack's right edge, 50 + 24 = 74, and 4 below its top.
    EXPECT_EQ(panel->inputViews()[0].light, juce::Rectangle<float>(74.0f, 292.0f, 6.0f, 6.0f));
}

TEST_F(ModulePanel, EveryKindGetsAPanelWhoseControlsFitWithoutOverlapping)
{
    for (const sg::ModuleSpec& spec : sg::registry())
    {
        // The output kind is skipped here.
        if (spec.id == sg::outputKind)
            continue;
        SCOPED_TRACE(spec.id);
        auto panel = panelFor(add(spec.id.c_str()));
        EXPECT_EQ(panel->getWidth(), spec.widthHp * 15);
        EXPECT_EQ(panel->paramViews().size(), spec.paramSpecs.size());
        EXPECT_EQ(panel->inputViews().size(), spec.inputs.size());
        EXPECT_EQ(panel->outputViews().size(), spec.outputs.size());

        // Only visible children are checked for fit and overlap, so the mixer's hidden strips are
        // left out.
        std::vector<juce::Component*> shown;
        for (auto* child : panel->getChildren())
            if (child->isVisible())
                shown.push_back(child);
        for (const auto& view : panel->paramViews())
            EXPECT_TRUE(control(view)->isVisible() || spec.id == "mixer") << view.index;
        for (size_t i = 0; i < shown.size(); ++i)
        {
            EXPECT_TRUE(panel->getLocalBounds().contains(shown[i]->getBounds()))
                << shown[i]->getBounds().toString() << " lies outside the panel";
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->getBounds().intersects(shown[j]->getBounds()))
                    << shown[i]->getBounds().toString() << " overlaps " << shown[j]->getBounds().toString();
        }

        // Every control edits its own parameter, and only within its range.
        for (const auto& view : panel->paramViews())
        {
            // Views with an attachment write a host parameter rather than the module, so they are
            // skipped.
            if (view.attachment != nullptr)
                continue;
            const sg::ParamSpec& p = spec.paramSpecs[static_cast<size_t>(view.index)];
            if (view.slider != nullptr)
                view.slider->setValue(p.max + 100.0, juce::sendNotificationSync);
            else if (view.choice->isVisible()) // a click reaches no hidden button (the mixer's hidden strips)
                chooseBeyondTheLast(*panel, *view.choice, view.index);
            else
                continue;
            // The module must hold exactly the max, which shows that the write reached this
            // parameter and was clamped.
            EXPECT_EQ(panel->getModule().param(view.index), p.max) << p.id;
        }

        // The audio path's locks are held elsewhere: painting must not wait for them.
        sgtest::LocksHeld locks(engine().editMutex, engine().audioMutex);
        const juce::Image image = uitest::paintComponent(*panel);
        // refresh also runs with both locks held.
        panel->refresh();
        // Ink is counted against transparent black, so any painted pixel counts.
        EXPECT_GT(uitest::countInk(image, image.getBounds(), juce::Colours::transparentBlack), 0);
        uitest::saveSnapshot(image, juce::String("panel_") + spec.id);
    }
}

TEST_F(ModulePanel, LightsRepaintOnlyWhenTheyMoveVisibly)
{
    sg::Module& lfo = add("lfo"); // light 0 shines beside the rate knob
    auto panel = panelFor(lfo);
    panel->refresh();
    // Installed after the first refresh, so that refresh and the install's own repaint are not
    // counted.
    paneltest::CountRepaints repaints(*panel);
    // The expected repaint is the light grown by 4 pixels on each side and rounded out to whole
    // pixels.
    const auto area = panel->paramViews()[0].light.expanded(4.0f).getSmallestIntegerContainer();
    struct Step
    {
        float level;
        bool repaints;
    };
    // Small moves such as 0.031 to 0.06 repaint nothing. Larger moves, including dropping back to
    // 0, repaint the light's area exactly once.
    const Step steps[] = {{0.02f, false}, {0.031f, true}, {0.06f, false}, {0.7f, true}, {0.0f, true}};
    for (const Step& step : steps)
    {
        repaints->clear();
        lfo.setLight(0, step.level);
        panel->refresh();
        EXPECT_EQ(repaints->areas.size(), step.repaints ? 1u : 0u) << step.level;
        if (step.repaints && !repaints->areas.empty())
        {
            EXPECT_EQ(repaints->areas[0], area) << step.level;
        }
    }
}

TEST_F(ModulePanel, PaintedTitleAndLabelsShowInk)
{
    auto panel = panelFor(add("vco"));
    const juce::Image image = uitest::paintComponent(*panel);
    // The title is centred: the right end of its area is bare body.
    const juce::Colour body = image.getPixelAt(195, 16);
    EXPECT_GT(uitest::countInk(image, {22, 7, 181, 18}, body), 30);
    const auto& label = panel->paramViews()[0].label;
    EXPECT_GT(uitest::countInk(image, label, image.getPixelAt(label.getX() + 1, label.getY() + 1)), 15);
    const auto& port = panel->outputViews()[0].label;
    EXPECT_GT(uitest::countInk(image, port, image.getPixelAt(port.getX(), port.getY())), 10);
}

TEST_F(ModulePanel, KnobsWriteValuesClampedAndSteppedOnesRoundedHalfAwayFromZero)
{
    sg::Module& vco = add("vco");
    auto panel = panelFor(vco);
    // "oct" is stepped from -3 to 3, "form" continuous from 0 to 3.
    struct Case
    {
        int param;
        double set;
        float stored;
    };
    // "oct" rounds 2.5 and -2.5 away from zero to 3 and -3 and 1.4 down to 1, and clamps ±9 to its
    // ends. "form" keeps 2.25 and clamps 7 and -1 to 3 and 0.
    const Case cases[] = {{0, 2.5, 3.0f},   {0, -2.5, -3.0f}, {0, 1.4, 1.0f}, {0, 9.0, 3.0f},
                          {0, -9.0, -3.0f}, {2, 2.25, 2.25f}, {2, 7.0, 3.0f}, {2, -1.0, 0.0f}};
    for (const Case& c : cases)
    {
        panel->paramViews()[static_cast<size_t>(c.param)].slider->setValue(c.set, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(vco.param(c.param), c.stored) << c.param << " set to " << c.set;
    }

    // Values that change elsewhere reach the knob on the next refresh, without being written back.
    vco.setParam(2, 1.5f);
    // refresh pulls 1.5 into the knob, and the knob's text matches formatValue for that value.
    panel->refresh();
    EXPECT_DOUBLE_EQ(panel->paramViews()[2].slider->getValue(), 1.5);
    EXPECT_EQ(panel->paramViews()[2].slider->getTextFromValue(1.5),
              rack::formatValue(vco.moduleSpec->paramSpecs[2], 1.5f));
}

TEST_F(ModulePanel, MacroKnobsFollowTheHostParameterAndLeaveTheModuleAlone)
{
    sg::Module& macro = add("macro");
    auto panel = panelFor(macro);
    const float before = macro.param(2);
    // The host parameter "makro3" drives view 2 through an attachment.
    auto* hostParam = host.processor->parameters.getParameter("makro3");
    ASSERT_NE(hostParam, nullptr);
    hostParam->setValueNotifyingHost(0.25f);
    auto& knob = *panel->paramViews()[2].slider;
    ASSERT_NE(panel->paramViews()[2].attachment, nullptr);
    // Host values are normalised to 0..1, so the knob shows the converted value of 0.25.
    EXPECT_NEAR(knob.getValue(), hostParam->convertFrom0to1(0.25f), 1e-6);
    knob.setValue(hostParam->convertFrom0to1(0.75f), juce::sendNotificationSync);
    EXPECT_NEAR(hostParam->getValue(), 0.75f, 1e-6);
    // Turning the bound knob moves only the host parameter; the module's param 2 keeps its earlier
    // value.
    EXPECT_EQ(macro.param(2), before);
    panel->refresh();
    EXPECT_NEAR(knob.getValue(), hostParam->convertFrom0to1(0.75f), 1e-6);

    // The bound knob's name is yellow; the label shows sun yellow ink.
    const juce::Image image = uitest::paintComponent(*panel);
    int yellow = 0;
    const auto label = panel->paramViews()[2].label;
    // Counts the label's pixels that lie within 40 of sun yellow.
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
            yellow += uitest::coloursClose(image.getPixelAt(x, y), velmo::sunYellow, 40) ? 1 : 0;
    EXPECT_GT(yellow, 5);
}

TEST_F(ModulePanel, TwoChoicesToggleAndMoreOpenAMenuWithTheCurrentOneTicked)
{
    sg::Module& scope = add("scope");
    auto scopePanel = panelFor(scope);
    auto& trigger = *scopePanel->paramViews()[2].choice;
    // The two-choice trigger shows the current choice's name and is lit while it stands on the
    // second choice.
    EXPECT_EQ(trigger.getButtonText(), "An");
    EXPECT_TRUE(trigger.getToggleState());
    Mouse mouse(*scopePanel);
    const auto centre = trigger.getBounds().getCentre().toFloat();
    mouse.click(centre);
    EXPECT_EQ(scope.param(2), 0.0f);
    EXPECT_EQ(trigger.getButtonText(), "Aus");
    EXPECT_FALSE(trigger.getToggleState());
    mouse.click(centre);
    EXPECT_EQ(scope.param(2), 1.0f);
    // Clicks on a control ask nothing of the host.
    EXPECT_TRUE(host.calls.empty()) << host.callNames();

    sg::Module& drive = add("drive");
    auto panel = panelFor(drive);
    auto& type = *panel->paramViews()[1].choice;
    drive.setParam(1, 2.0f);
    panel->refresh();
    EXPECT_EQ(type.getButtonText(), juce::String::fromUTF8("Röhre"));

    const auto shown = captureMenus(type);
    Mouse(*panel).click(type.getBounds().getCentre().toFloat());
    ASSERT_TRUE(shown->answer != nullptr);
    std::vector<std::pair<juce::String, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it(shown->menu); it.next();)
        items.emplace_back(it.getItem().text, it.getItem().isTicked);
    EXPECT_EQ(items, (std::vector<std::pair<juce::String, bool>>{
                         {"Weich", false}, {"Hart", false}, {juce::String::fromUTF8("Röhre"), true}, {"Fuzz", false}}));
    EXPECT_EQ(drive.param(1), 2.0f) << "opening the menu changes nothing";

    // An answer of 0 stands for a dismissed menu.
    shown->answer(0);
    EXPECT_EQ(drive.param(1), 2.0f) << "a dismissed menu changes nothing";
    shown->answer(shown->idOf("Fuzz"));
    EXPECT_EQ(drive.param(1), 3.0f);
    EXPECT_EQ(type.getButtonText(), "Fuzz");

    // An answer that comes after the panel went touches nothing.
    Mouse(*panel).click(type.getBounds().getCentre().toFloat());
    // The answer from this new opening is kept, and the panel is destroyed before it is called.
    const auto late = shown->answer;
    const int first = shown->idOf("Weich");
    panel.reset();
    late(first);
    EXPECT_EQ(drive.param(1), 3.0f);
}

TEST_F(ModulePanel, ChoiceButtonsLightOnlyForSwitchesAndKeepValuesInRange)
{
    struct Case
    {
        std::vector<std::string> choices;
        float value;
        bool toggled;
        juce::uint32 onColour;
    };
    // "Aus/An" follows its value and "M/M" at 1 is toggled, while "Mono/Je Stimme" and three
    // choices stay untoggled. "M/M" alone takes sun orange as its on colour.
    const Case cases[] = {
        {{"Aus", "An"}, 1.0f, true, velmo::softBlue.getARGB()},
        {{"Aus", "An"}, 0.0f, false, velmo::softBlue.getARGB()},
        {{"M", "M"}, 1.0f, true, velmo::sunOrange.getARGB()},
        {{"Mono", "Je Stimme"}, 1.0f, false, velmo::softBlue.getARGB()},
        {{"A", "B", "C"}, 2.0f, false, velmo::softBlue.getARGB()},
    };
    for (const Case& c : cases)
    {
        sg::ParamSpec spec;
        spec.max = static_cast<float>(c.choices.size() - 1);
        spec.unit = sg::ParamUnit::choice;
        spec.choices = c.choices;
        float value = c.value;
        // The button reads and writes the local value through the two lambdas, so no module is
        // involved.
        rack::ChoiceButton button(spec, [&] { return value; }, [&](float v) { value = v; });
        button.sync();
        EXPECT_EQ(button.getToggleState(), c.toggled) << c.choices[1];
        EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId).getARGB(), c.onColour) << c.choices[1];
    }

    // A stepped choice written through the panel is clamped like any control value: a menu answer beyond
    // the last choice stands on the last.
    sg::Module& lfo = add("lfo");
    auto panel = panelFor(lfo);
    auto& sync = *panel->paramViews()[1].choice;
    const auto shown = captureMenus(sync);
    Mouse(*panel).click(sync.getBounds().getCentre().toFloat());
    ASSERT_TRUE(shown->answer != nullptr);
    // 13 lies past the last choice, so the stored value lands on that last choice, 9.
    shown->answer(13);
    EXPECT_EQ(lfo.param(1), 9.0f);
}

TEST_F(ModulePanel, MouseGesturesOnThePanelReachTheHost)
{
    struct Gesture
    {
        const char* name;
        std::function<void(Mouse&)> gesture;
        const char* calls;
    };
    // The body point lies in the title row away from the cross. The cross point lies inside the
    // close box, from 203 to 219 across and 6 to 22 down.
    const juce::Point<float> body{100.0f, 20.0f};
    const juce::Point<float> cross{211.0f, 14.0f};
    const Gesture gestures[] = {
        {"a 2-pixel wiggle is a click",
         [&](Mouse& m) {
             m.press(body);
             m.drag(body + juce::Point<float>(2.0f, 0.0f));
             m.drag(body + juce::Point<float>(1.5f, 1.5f));
             m.release();
         },
         "moduleDragStarted"},
        {"3 pixels start a drag",
         [&](Mouse& m) {
             m.press(body);
             m.drag(body + juce::Point<float>(2.0f, 2.2f));
             m.drag(body + juce::Point<float>(30.0f, 0.0f));
             m.release();
         },
         "moduleDragStarted moduleDragged moduleDragged moduleDragEnded"},
        {"a pop-up click asks for the menu", [&](Mouse& m) { m.popupClick(body); }, "moduleMenuRequested"},
        {"a click on the cross removes", [&](Mouse& m) { m.click(cross); }, "moduleRemoveRequested"},
        {"pressed on the cross, released outside",
         [&](Mouse& m) {
             m.press(cross);
             m.release(body);
         },
         ""},
        {"pressed outside, released on the cross",
         [&](Mouse& m) {
             m.press(body);
             m.release(cross);
         },
         "moduleDragStarted"},
        {"a drag from the cross moves nothing",
         [&](Mouse& m) {
             m.press(cross);
             m.drag(cross + juce::Point<float>(-40.0f, 30.0f));
             m.drag(cross);
             m.release(cross);
         },
         "moduleRemoveRequested"},
        {"a pop-up click on the cross only asks for the menu", [&](Mouse& m) { m.popupClick(cross); },
         "moduleMenuRequested"},
    };
    sg::Module& vco = add("vco");
    for (const Gesture& g : gestures)
    {
        SCOPED_TRACE(g.name);
        // A new panel for each gesture, so no hover or drag state carries over from one to the
        // next.
        auto panel = panelFor(vco);
        host.calls.clear();
        Mouse mouse(*panel);
        g.gesture(mouse);
        EXPECT_EQ(host.callNames(), g.calls);
        EXPECT_FALSE(panel->isDragging());
        // Every call the host receives must name this panel as its subject.
        for (const auto& call : host.calls)
            EXPECT_EQ(call.subject, panel.get()) << call.name;
    }
}

TEST_F(ModulePanel, CloseCrossLightsWhileTheMouseIsOverIt)
{
    auto panel = panelFor(add("vco"));
    const auto crossColourAt = [&] {
        const juce::Image image = uitest::paintComponent(*panel);
        // Red is looked for only inside the close box less 4 pixels on each side, within 60 of
        // signal red.
        const auto area = panel->getCloseBox().reduced(4);
        int red = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                red += uitest::coloursClose(image.getPixelAt(x, y), velmo::signalRed, 60) ? 1 : 0;
        return red > 0;
    };
    Mouse mouse(*panel);
    EXPECT_FALSE(crossColourAt());
    mouse.enter({100.0f, 100.0f});
    EXPECT_FALSE(crossColourAt());
    // The move is delivered by calling mouseMove with an event built at the cross, with the panel
    // as both event and originating component.
    panel->mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {211.0f, 14.0f}, {}, 0.0f,
                                      0.0f, 0.0f, 0.0f, 0.0f, panel.get(), panel.get(), juce::Time::getCurrentTime(),
                                      {211.0f, 14.0f}, juce::Time::getCurrentTime(), 0, false));
    EXPECT_TRUE(crossColourAt()) << "moving onto the cross lights it";
    mouse.exit({300.0f, 14.0f});
    EXPECT_FALSE(crossColourAt());
    mouse.enter({212.0f, 15.0f});
    EXPECT_TRUE(crossColourAt()) << "entering straight onto the cross lights it";
}

} // namespace
