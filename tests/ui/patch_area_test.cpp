// The rack: panels follow the engine through patch loads while audio runs, its geometry and zoom, the
// output panel's layout and the 30 Hz poll.

#include "engine/templates.h"
#include "modules/mixer.h"
#include "plugin/SurrgartenProcessor.h"
#include "plugin_support.h"
#include "support/threads.h"
#include "ui/VelmoLookAndFeel.h"
#include "ui/rack/MixerComponent.h"
#include "ui/rack/PatchArea.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// An editor that is nothing but the rack, so that loads park the replaced modules as they do while the
// real window is open.
class RackEditor : public juce::AudioProcessorEditor
{
public:
    explicit RackEditor(SurrgartenProcessor& p) : juce::AudioProcessorEditor(p), rack(p)
    {
        rack.setLookAndFeel(&look);
        addAndMakeVisible(rack);
        setSize(1000, 700);
    }
    ~RackEditor() override { rack.setLookAndFeel(nullptr); }

    void resized() override { rack.setBounds(getLocalBounds()); }

    VelmoLookAndFeel look;
    rack::PatchArea rack;
};

class RackProcessor : public SurrgartenProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new RackEditor(*this); }
};

struct OpenRack
{
    explicit OpenRack(RackProcessor& p)
        : editor(dynamic_cast<RackEditor*>(p.createEditorIfNeeded())), rack(editor->rack)
    {
    }
    std::unique_ptr<RackEditor> editor;
    rack::PatchArea& rack;
};

// Blocks with notes coming and going, as the audio device renders them (on a sgtest::RepeatingThread).
auto deviceBlocks(SurrgartenProcessor& processor)
{
    processor.prepareToPlay(48000.0, 256);
    return [&processor, buffer = juce::AudioBuffer<float>(2, 256), midi = juce::MidiBuffer()](int block) mutable {
        midi.clear();
        if (block % 40 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block / 40 % 24, 0.8f), 0);
        if (block % 40 == 30)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
        processor.processBlock(buffer, midi);
    };
}

std::vector<sg::Module*> engineModules(sg::Engine& engine)
{
    std::vector<sg::Module*> modules;
    std::lock_guard editLock(engine.editMutex);
    for (const auto& module : engine.modules)
        if (module->id != sg::outputModuleId)
            modules.push_back(module.get());
    return modules;
}

size_t retiredCount(SurrgartenProcessor& processor)
{
    std::lock_guard lock(processor.retiredMutex);
    return processor.retiredModules.size();
}

juce::Point<float> jackCentre(const rack::PatchArea& rack, const rack::JackComponent& jack)
{
    return rack.getLocalPoint(&jack, jack.getLocalBounds().toFloat().getCentre());
}

// A jack a press on which starts a cable and changes no patch: the first panel's output in the view, or the
// output panel's left input when it is free.
const rack::JackComponent& freeJackInView(rack::PatchArea& rack)
{
    const auto view =
        uitest::findComponent<juce::Viewport>(rack)->getBounds().reduced(rack::geometry::scrollBarThickness);
    for (const auto& panel : rack.getPanels())
        if (const auto* jack = panel->outputJack(0); jack != nullptr && view.contains(jackCentre(rack, *jack).toInt()))
            return *jack;
    const auto& left = *rack.getOutputPanel().inputJack(0);
    if (rack.jackCableColour(left).isTransparent())
        return left;
    throw std::logic_error("no free jack in view");
}

rack::ModuleComponent* panelOfKind(rack::PatchArea& rack, const std::string& kind)
{
    for (auto& panel : rack.getPanels())
        if (panel->getModule().moduleSpec->id == kind)
            return panel.get();
    return nullptr;
}

juce::Image paintWhole(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

// Paints every panel on its own, those scrolled out of the rack's view too, so that each reads its module.
void paintEveryPanel(rack::PatchArea& rack)
{
    for (auto& panel : rack.getPanels())
        paintWhole(*panel);
}

// A patch that no factory patch is: modules left out, moved and re-cabled, and a mixer that must widen.
sg::PatchData reshuffled(const sg::PatchData& source, int round)
{
    sg::PatchData patch = source;
    if (patch.modules.size() > 2)
        patch.modules.erase(patch.modules.begin() + 1 + round % static_cast<int>(patch.modules.size() - 1));
    for (auto& module : patch.modules)
    {
        module.x = (module.x + 37 * round) % 1200;
        module.row = (module.row + round) % 3;
    }
    patch.modules.push_back({90 + round, "mixer", 0, 2, {}});
    patch.modules.push_back({91 + round, "vco", 200, 2, {}});
    patch.cables.push_back({91 + round, "out", 90 + round, "in" + std::to_string(3 + round % 9), round % 7});
    return patch;
}

} // namespace

TEST(PatchArea, PanelsNeverOutliveTheirModulesAcrossLoadsWhileAudioRuns)
{
    RackProcessor processor;
    OpenRack open(processor);
    auto& rack = open.rack;
    sgtest::RepeatingThread audio(deviceBlocks(processor));

    const auto& content = *uitest::findComponent<rack::RackContent>(rack);
    auto expectRackMatchesEngine = [&](int round) {
        SCOPED_TRACE(round);
        const auto modules = engineModules(processor.patchEngine);
        ASSERT_EQ(rack.getPanels().size(), modules.size());
        for (size_t i = 0; i < modules.size(); ++i)
        {
            // One panel per module, in engine order, the mixer with its own panel.
            EXPECT_EQ(&rack.getPanels()[i]->getModule(), modules[i]);
            EXPECT_EQ(dynamic_cast<rack::MixerComponent*>(rack.getPanels()[i].get()) != nullptr,
                      dynamic_cast<sg::Mixer*>(modules[i]) != nullptr);
            EXPECT_EQ(rack.getPanels()[i]->getParentComponent(), &content);
        }
        EXPECT_EQ(retiredCount(processor), 0u);
        EXPECT_EQ(rack.getCables().size(), processor.patchEngine.getCables().size());
        EXPECT_EQ(content.getNumChildComponents(), static_cast<int>(modules.size()));
    };

    expectRackMatchesEngine(-1);
    for (int round = 0; round < 36; ++round)
    {
        // A cable hangs from the mouse when the patch is replaced.
        uitest::Mouse(rack).press(jackCentre(rack, freeJackInView(rack)));
        ASSERT_TRUE(rack.isDraggingCable());

        const int kind = round % 4;
        if (kind == 0)
            processor.loadPatch(sg::makeTemplate(1 + round / 4 % 5));
        else if (kind == 1)
            processor.loadPatch(sg::makeTemplate(0));
        else if (kind == 2) // the patch it already holds, read back from its tree: same ids, new objects
            processor.loadPatch(
                SurrgartenProcessor::treeToPatch(SurrgartenProcessor::patchToTree(processor.patchEngine.getPatch())));
        else
        {
            // Two loads from a host's thread: the shown patch waits for the message, the one between dies.
            const size_t shown = engineModules(processor.patchEngine).size() + 1; // the output module too
            std::thread host([&] {
                processor.loadPatch(reshuffled(sg::makeTemplate(1 + round % 5), round));
                processor.loadPatch(reshuffled(sg::makeTemplate(1 + (round + 2) % 5), round + 1));
            });
            host.join();
            EXPECT_EQ(retiredCount(processor), shown);

            // Until the message arrives the panels still show the parked modules: polling and painting them is
            // safe, and the cable drag goes on.
            rack.pollLiveValues();
            paintEveryPanel(rack);
            EXPECT_TRUE(rack.isDraggingCable());
            processor.dispatchPendingMessages();
        }

        EXPECT_FALSE(rack.isDraggingCable());
        EXPECT_EQ(rack.getDragFrom(), nullptr);
        expectRackMatchesEngine(round);
        // Every panel reads its module as it paints: under AddressSanitizer a destroyed one would be caught.
        rack.pollLiveValues();
        paintEveryPanel(rack);
        paintWhole(rack);
    }

    open.editor.reset();
}

TEST(PatchArea, ANewPatchGetsFreshPanelsEvenForUnchangedIdsAndEachOldPanelGoesBeforeItsModule)
{
    RackProcessor processor;
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);
    OpenRack open(processor);
    auto& rack = open.rack;

    std::vector<juce::Component::SafePointer<rack::ModuleComponent>> before;
    for (auto& panel : rack.getPanels())
        before.emplace_back(panel.get());
    ASSERT_FALSE(before.empty());

    // Notes how many test modules had died when the test module's panel went.
    struct DeathWatch : juce::ComponentListener
    {
        void componentBeingDeleted(juce::Component&) override
        {
            modulesDestroyedThen = sgtest::ConstantSource::destroyed;
        }
        int modulesDestroyedThen = -1;
    } watch;
    auto* sourcePanel = rack.getPanels().back().get();
    ASSERT_NE(dynamic_cast<sgtest::ConstantSource*>(&sourcePanel->getModule()), nullptr);
    sourcePanel->addComponentListener(&watch);
    const int destroyedBefore = sgtest::ConstantSource::destroyed;

    auto patch = processor.patchEngine.getPatch(); // the test module's kind is no registry kind: it is left out
    processor.loadPatch(patch);                    // on the message thread the rack synchronises before it returns

    EXPECT_EQ(watch.modulesDestroyedThen, destroyedBefore);
    EXPECT_EQ(sgtest::ConstantSource::destroyed, destroyedBefore + 1);
    for (auto& old : before)
        EXPECT_EQ(old.getComponent(), nullptr);
    EXPECT_EQ(rack.getPanels().size(), before.size() - 1);
    EXPECT_EQ(retiredCount(processor), 0u);
}

TEST(PatchArea, AMixerKeepsItsLayoutWhileACableHangsFromTheMouse)
{
    RackProcessor processor;
    processor.loadPatch(sg::makeTemplate(0));
    auto* source = processor.patchEngine.addModule("vco", 0, 0);
    auto* mixer = processor.patchEngine.addModule("mixer", 300, 0);
    OpenRack open(processor);
    auto& rack = open.rack;
    auto* panel = panelOfKind(rack, "mixer");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 180);

    // A cable hangs from the oscillator's first output.
    uitest::Mouse mouse(rack);
    const auto* sourcePanel = panelOfKind(rack, "vco");
    ASSERT_NE(sourcePanel, nullptr);
    const auto from = jackCentre(rack, *sourcePanel->outputJack(0));
    mouse.press(from);
    ASSERT_TRUE(rack.isDraggingCable());
    processor.patchEngine.connect(source->id, 0, mixer->id, 4, 0);
    rack.syncWithEngine();
    EXPECT_EQ(panel->getWidth(), 180);
    EXPECT_EQ(panel->getCachedVisibleInputs(), 2);

    // Let go where it was picked up: no cable of its own, and the drop's synchronisation catches up.
    mouse.release(from);
    ASSERT_FALSE(rack.isDraggingCable());
    EXPECT_EQ(panel->getWidth(), 360);
    EXPECT_EQ(panel->getCachedVisibleInputs(), 6);
    EXPECT_EQ(rack.getCables().size(), 1u);
}

TEST(PatchArea, ACableNeverDrawsOutsideTheBoundsItIsLeftOutBy)
{
    RackProcessor processor;
    OpenRack open(processor);
    const struct
    {
        juce::Point<float> a, b;
        float zoom;
    } cases[] = {
        {{300, 300}, {420, 300}, 1.0f}, {{300, 300}, {1100, 420}, 1.5f}, {{600, 200}, {600, 700}, 0.4f},
        {{900, 700}, {300, 250}, 1.0f}, {{500, 500}, {500, 500}, 1.5f},  {{700, 300}, {640, 310}, 0.4f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.a.toString() + " to " + c.b.toString() + " at zoom " + juce::String(c.zoom));
        open.rack.setZoom(c.zoom);
        const float thickness = rack::geometry::cableThickness(c.zoom);
        const auto curve = rack::geometry::drawnCableCurve(c.a, c.b, c.zoom, thickness, open.rack.cableRoom(), false);
        juce::Image image(juce::Image::ARGB, 1400, 1100, true);
        {
            juce::Graphics g(image);
            open.rack.drawCable(g, curve, juce::Colour(0xffffcf3fu), thickness);
        }
        const auto ink = uitest::inkBounds(image, image.getBounds(), juce::Colours::transparentBlack, 0);
        ASSERT_FALSE(ink.isEmpty());
        const auto bounds = rack::geometry::cableBounds(curve, thickness, c.zoom);
        EXPECT_TRUE(bounds.contains(ink.toFloat())) << ink.toString() << " outside " << bounds.toString();
    }
}

TEST(PatchArea, ZoomContentAndPlacementFollowTheRackGeometry)
{
    struct Case
    {
        const char* name;
        int width, height;
        float savedZoom;              // the processor's editorZoom when the rack opens
        std::optional<float> setZoom; // the slider's value / 100
        bool withMixer;               // a 12 HP mixer at x 105 in row 2
        float zoom;
        int contentWidth, contentHeight;
    };
    const Case cases[] = {
        // (400 - 14) / 792 is below the floor; an empty rack's content fills the view (816 x 400).
        {"automatic zoom floor", 1000, 400, 0.0f, {}, false, 0.5f, 816, 400},
        // (1004 - 14) / 792 = 1.25; 900 x 1.25 is narrower than the 1216-pixel view.
        {"automatic zoom ceiling", 1400, 1004, 0.0f, {}, false, 1.25f, 1216, 1004},
        // A saved zoom wins over the height; (105 + 180 + 900) x 0.75 by (3 x 392 + 400) x 0.75.
        {"saved zoom", 1000, 400, 0.75f, {}, true, 0.75f, 889, 1182},
        {"slider at 100", 1000, 400, 0.0f, 1.0f, true, 1.0f, 1185, 1576},
        {"slider above the range", 1000, 400, 0.0f, 2.0f, true, 1.5f, 1778, 2364},
        // 1185 x 0.4 is narrower than the view left beside the vertical scroll bar (816 - 10).
        {"slider below the range", 1000, 400, 0.0f, 0.1f, true, 0.4f, 806, 630},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RackProcessor processor;
        processor.loadPatch(sg::makeTemplate(0));
        processor.editorZoom = c.savedZoom;
        sg::Module* mixer = c.withMixer ? processor.patchEngine.addModule("mixer", 105, 2) : nullptr;

        rack::PatchArea rack(processor);
        EXPECT_FLOAT_EQ(rack.getZoom(), c.savedZoom > 0.0f ? c.savedZoom : SurrgartenProcessor::defaultEditorZoom);
        std::vector<float> announced;
        rack.onZoomChanged = [&announced](float z) { announced.push_back(z); };
        rack.setSize(c.width, c.height);
        if (c.setZoom)
            rack.setZoom(*c.setZoom);

        EXPECT_FLOAT_EQ(rack.getZoom(), c.zoom);
        const auto& content = *uitest::findComponent<rack::RackContent>(rack);
        EXPECT_FLOAT_EQ(processor.editorZoom, c.setZoom ? c.zoom : c.savedZoom);
        if (c.setZoom || c.savedZoom <= 0.0f)
        {
            ASSERT_FALSE(announced.empty());
            EXPECT_FLOAT_EQ(announced.back(), c.zoom);
        }
        EXPECT_EQ(content.getWidth(), c.contentWidth);
        EXPECT_EQ(content.getHeight(), c.contentHeight);

        // Output panel at the right edge, an 8-pixel gap, the viewport, the overlay over everything.
        EXPECT_EQ(rack.getOutputPanel().getBounds(), juce::Rectangle<int>(c.width - 176, 0, 176, c.height));
        EXPECT_EQ(uitest::findComponent<juce::Viewport>(rack)->getBounds(),
                  juce::Rectangle<int>(0, 0, c.width - 184, c.height));
        EXPECT_EQ(uitest::findComponent<rack::CableOverlay>(rack)->getBounds(), rack.getLocalBounds());

        if (mixer != nullptr)
        {
            ASSERT_EQ(rack.getPanels().size(), 1u);
            const auto& panel = *rack.getPanels()[0];
            EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 180, 380));
            const auto placed = panel.getTransform();
            const auto expected = juce::AffineTransform::translation(105.0f, 792.0f).scaled(c.zoom);
            EXPECT_FLOAT_EQ(placed.mat00, expected.mat00);
            EXPECT_FLOAT_EQ(placed.mat02, expected.mat02);
            EXPECT_FLOAT_EQ(placed.mat11, expected.mat11);
            EXPECT_FLOAT_EQ(placed.mat12, expected.mat12);
        }

        // Once set, the zoom stays through later resizes, also in a rack opened on the saved state.
        if (c.setZoom)
        {
            rack.setSize(c.width + 200, c.height + 300);
            EXPECT_FLOAT_EQ(rack.getZoom(), c.zoom);

            juce::MemoryBlock state;
            processor.getStateInformation(state);
            RackProcessor restored;
            restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            rack::PatchArea reopened(restored);
            reopened.setSize(c.width - 200, c.height + 100);
            EXPECT_FLOAT_EQ(reopened.getZoom(), c.zoom);
        }
    }

    // The output panel's own layout, by its height: the knob grows up to 38 pixels, the meters take the
    // rest above the playing hint but never less than 30 pixels.
    struct PanelCase
    {
        int width, height;
        juce::Rectangle<int> knob, left, right;
        juce::Rectangle<float> meters;
    };
    const PanelCase panelCases[] = {
        {176, 600, {43, 62, 90, 104}, {35, 538, 30, 30}, {111, 538, 30, 30}, {73, 180, 30, 164}},
        {176, 496, {43, 62, 90, 104}, {35, 434, 30, 30}, {111, 434, 30, 30}, {73, 180, 30, 60}},
        {176, 418, {43, 62, 90, 66}, {35, 356, 30, 30}, {111, 356, 30, 30}, {73, 142, 30, 30}},
        {150, 300, {30, 62, 90, 66}, {28, 238, 30, 30}, {91, 238, 30, 30}, {60, 142, 30, 30}},
    };
    RackProcessor processor;
    rack::PatchArea rack(processor);
    auto& outputPanel = *uitest::findComponent<rack::OutputPanel>(rack);
    for (const auto& c : panelCases)
    {
        SCOPED_TRACE(c.height);
        outputPanel.setSize(c.width, c.height);
        EXPECT_EQ(outputPanel.volumeKnobBounds(), c.knob);
        EXPECT_EQ(outputPanel.inputJack(0)->getBounds(), c.left);
        EXPECT_EQ(outputPanel.inputJack(1)->getBounds(), c.right);
        EXPECT_EQ(outputPanel.meterBounds(), c.meters);
    }
}

namespace
{

// Stands in for the rack's cached image so that every repaint request reaching the rack is recorded
// (in rack coordinates) instead of painted.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return false;
    }
    void releaseResources() override {}

    void clear()
    {
        areas.clear();
        everything = false;
    }

    juce::RectangleList<int> areas;
    bool everything = false;
};

} // namespace

TEST(PatchArea, APollRepaintsOnlyWhatChanged)
{
    RackProcessor processor; // factory patch 1
    rack::PatchArea rack(processor);
    rack.setSize(1440, 900);
    rack.setVisible(true);
    auto* recorder = new RepaintRecorder;
    rack.setCachedComponentImage(recorder);

    rack.pollLiveValues(); // the first tick shows every light and display for the first time
    recorder->clear();
    rack.pollLiveValues();
    const auto meters =
        rack.getLocalArea(&rack.getOutputPanel(),
                          rack.getOutputPanel().meterBounds().expanded(4.0f, 16.0f).getSmallestIntegerContainer());
    EXPECT_FALSE(recorder->everything);
    EXPECT_EQ(recorder->areas.getBounds(), meters);

    // A full-scale peak, then silence: the meter falls by the factor 0.82 per tick.
    processor.patchEngine.peakLeft = 1.0f;
    for (const float expected : {1.0f, 0.82f, 0.6724f, 0.551368f})
    {
        rack.pollLiveValues();
        EXPECT_NEAR(rack.getOutputPanel().leftMeterLevel(), expected, 1e-6f);
    }
    EXPECT_EQ(processor.patchEngine.peakLeft.load(), 0.0f); // taken, not read
    EXPECT_EQ(rack.getOutputPanel().rightMeterLevel(), 0.0f);

    // Turning the oscillator's shape from outside redraws its wave display and its knob, besides the meters.
    auto* vco = panelOfKind(rack, "vco");
    ASSERT_NE(vco, nullptr);
    ASSERT_NE(vco->getDisplay(), nullptr);
    const auto& form = vco->paramViews()[2];
    ASSERT_NE(form.slider, nullptr);
    recorder->clear();
    vco->getModule().setParam(2, 1.5f);
    rack.pollLiveValues();
    const auto display = rack.getLocalArea(vco->getDisplay(), vco->getDisplay()->getLocalBounds()).expanded(2);
    const auto knob = rack.getLocalArea(form.slider.get(), form.slider->getLocalBounds()).expanded(2);
    EXPECT_FALSE(recorder->everything);
    EXPECT_TRUE(recorder->areas.intersects(display));
    for (const auto& area : recorder->areas)
        EXPECT_TRUE(meters.contains(area) || display.contains(area) || knob.contains(area)) << area.toString();
}

TEST(PatchArea, PaintsAndPollsWithoutWaitingForTheEngineOrTheRetiredList)
{
    RackProcessor processor;
    rack::PatchArea rack(processor);
    rack.setSize(1000, 700);

    // A rack that waited for either lock would only go on after this gives up.
    sgtest::LocksHeld locks(std::chrono::seconds(5), processor.patchEngine.editMutex, processor.retiredMutex);

    paintWhole(rack);
    rack.pollLiveValues();
    EXPECT_FALSE(locks.gaveUp());
}

TEST(PatchArea, ShowsFactoryPatchOneWhereItsModulesStand)
{
    uitest::ScopedHouseLook look;
    RackProcessor processor; // factory patch 1
    rack::PatchArea rack(processor);
    rack.setSize(1440, 900);
    rack.setVisible(true);
    rack.pollLiveValues();
    const auto image = uitest::paintComponent(rack);
    uitest::saveSnapshot(image, "rack_factory_patch_1");

    // (900 - 14) / 792: two rows fill the height.
    EXPECT_NEAR(rack.getZoom(), 886.0f / 792.0f, 1e-6f);
    int shown = 0;
    for (const auto& panel : rack.getPanels())
    {
        const auto& module = panel->getModule();
        SCOPED_TRACE(module.moduleSpec->id);
        const auto view =
            uitest::findComponent<juce::Viewport>(rack)->getBounds().withTrimmedRight(10).withTrimmedBottom(10);
        if (!view.contains(rack.getLocalArea(panel.get(), panel->getLocalBounds())))
            continue; // scrolled out of view
        ++shown;
        // The panel's coloured title strip, halfway along, where the module's position puts it.
        const float x =
            (static_cast<float>(module.x.load()) + static_cast<float>(panel->getWidth()) * 0.5f) * rack.getZoom();
        const float y = (static_cast<float>(rack::geometry::rowY(module.row.load())) + 3.0f) * rack.getZoom();
        const auto at =
            rack.getLocalPoint(uitest::findComponent<rack::RackContent>(rack), juce::Point<float>(x, y)).toInt();
        EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(at.x, at.y),
                                         velmo::categoryColour(static_cast<int>(module.moduleSpec->category)), 40))
            << image.getPixelAt(at.x, at.y).toDisplayString(true);
    }
    EXPECT_GE(shown, 8); // two rows of panels fill the view

    // The output panel's body fills the right edge from top to bottom.
    EXPECT_TRUE(uitest::coloursClose(image.getPixelAt(1264 + 88, 450),
                                     juce::Colour(0xff234678).interpolatedWith(juce::Colour(0xff0a2147), 0.5f), 30));
    EXPECT_GT(uitest::countInk(image, {1264, 10, 176, 20}, juce::Colour(0xff234678)), 50); // "AUSGANG"
}

// Sliders build their value boxes with the look they find when they are made, before a new panel joins the
// rack; a panel made later (a loaded patch, an added module) must still show the house look's boxes, as
// the panels made with the window do: no outline, pale text.
TEST(PatchArea, PanelsMadeAfterTheWindowShowTheHouseLookToo)
{
    RackProcessor processor;
    OpenRack open(processor);
    processor.loadPatch(sg::makeTemplate(1));
    processor.dispatchPendingMessages();
    open.rack.addModule("vco", juce::Point<int>(1245, 8));

    int boxes = 0;
    for (auto& panel : open.rack.getPanels())
        for (auto& view : panel->paramViews())
            if (view.slider != nullptr)
                for (auto* child : view.slider->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*>(child))
                    {
                        ++boxes;
                        EXPECT_EQ(box->findColour(juce::Label::outlineColourId).getARGB(), 0x00000000u)
                            << panel->getModule().moduleSpec->id;
                        EXPECT_EQ(box->findColour(juce::Label::textColourId).getARGB(), 0xffcfe3ffu)
                            << panel->getModule().moduleSpec->id;
                    }
    EXPECT_GT(boxes, 20);
}
