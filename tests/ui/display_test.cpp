/*
 * Tests the rack's live displays for oscillator, envelope and scope modules: whether a panel's
 * refresh repaints its display, and where the painted lines fall in images from
 * uitest::paintComponent. Lines are found by averaging the rows of pixels close to a colour in one
 * column, and each test writes its display geometry out as numbers. ScopeFeed publishes scope
 * frames by calling process directly. The concurrency test polls a ScopeDisplay while a
 * RepeatingThread feeds frames, and checks that no shown frame mixes points from two frames.
 */
#include "panel_support.h"
#include "ui_test_support.h"

#include "support/threads.h"

#include "engine/registry.h"
#include "modules/scope.h"
#include "ui/rack/Displays.h"
#include "ui/rack/ModuleComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

// The scope's parameter indices as setParam takes them.
constexpr int scopeTime = 0;
constexpr int scopeRange = 1;
constexpr int scopeTrigger = 2;

// Runs a scope free (trigger off, 256-sample frames at 48 kHz) with both inputs held at `volts` for one
// whole frame, so that every published point of that frame reads `volts`.
struct ScopeFeed
{
    // Points the scope's first two inputs at this feed's signals, so the feed's own signals are
    // what the scope reads from then on.
    explicit ScopeFeed(sg::Scope& s) : scope(s)
    {
        scope.setParam(scopeTime, 0.005f);
        scope.setParam(scopeTrigger, 0.0f);
        scope.inputs[0] = &a;
        scope.inputs[1] = &b;
    }

    // Fills the first maxChunk samples of channel 0 of both signals. It then calls process
    // framePoints / maxChunk times, each with maxChunk samples, which together give the scope one
    // frame's worth of samples.
    void frame(float voltsA, float voltsB)
    {
        for (int i = 0; i < sg::maxChunk; ++i)
        {
            a.samples[0][i] = voltsA;
            b.samples[0][i] = voltsB;
        }
        sg::ProcessContext context;
        context.numSamples = sg::maxChunk;
        for (int chunk = 0; chunk < sg::Scope::framePoints / sg::maxChunk; ++chunk)
            scope.process(context);
    }

    sg::Scope& scope;
    sg::Signal a;
    sg::Signal b;
};

class LiveDisplays : public ::testing::Test
{
protected:
    // The engine owned by the recording host's processor; modules added here are the ones the
    // panels and displays read.
    sg::Engine& engine() { return host.processor->patchEngine; }

    // The panel is shown and fitted before it is returned, so its display has the bounds that
    // displayRepainted looks for among the repainted areas.
    std::unique_ptr<rack::ModuleComponent> panelFor(sg::Module& module)
    {
        auto panel = std::make_unique<rack::ModuleComponent>(module, host);
        panel->setVisible(true);
        panel->fitToModule();
        return panel;
    }

    // The row (at column x) where the line drawn in `colour` is centred, or -1 where it is missing.
    static float lineRowAt(const juce::Image& image, int x, juce::Colour colour, int tolerance = 70)
    {
        float sum = 0.0f;
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            if (uitest::coloursClose(image.getPixelAt(x, y), colour, tolerance))
            {
                sum += static_cast<float>(y);
                ++count;
            }
        // The mean row of matching pixels plus 0.5 gives the centre of the line's band. For
        // example, rows 36 and 37 give 36.5 + 0.5 = 37.
        return count > 0 ? sum / static_cast<float>(count) + 0.5f : -1.0f;
    }

    // Counts every pixel in the whole image within `tolerance` of `colour`.
    static int pixelsLike(const juce::Image& image, juce::Colour colour, int tolerance = 70)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += uitest::coloursClose(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
        return count;
    }

    uitest::ScopedHouseLook look;
    uitest::RecordingHost host;
};

TEST_F(LiveDisplays, PanelsRepaintADisplayOnlyWhenItsPictureChanges)
{
    struct Step
    {
        const char* what;
        std::function<void(sg::Module&)> change;
        bool repaints;
    };
    struct Kind
    {
        const char* kind;
        std::vector<Step> steps;
    };
    // The steps run in order, and each one starts from the state the previous step left. "The same
    // form again" sets 2.5, which was already set two steps earlier, so nothing drawn changes.
    const Kind kinds[] = {
        {"vco",
         {{"form moves", [](sg::Module& m) { m.setParam(2, 2.5f); }, true},
          {"pulse width moves", [](sg::Module& m) { m.setParam(3, 0.3f); }, true},
          {"tuning is not drawn", [](sg::Module& m) { m.setParam(1, 7.0f); }, false},
          {"the same form again", [](sg::Module& m) { m.setParam(2, 2.5f); }, false}}},
        {"adsr",
         {{"attack by less than half a step", [](sg::Module& m) { m.setParam(0, m.param(0) + 0.002f); }, false},
          {"attack by more", [](sg::Module& m) { m.setParam(0, 0.013f); }, true},
          {"sustain", [](sg::Module& m) { m.setParam(2, 0.2f); }, true},
          {"level rises", [](sg::Module& m) { m.setLight(0, 0.5f); }, true},
          {"level barely moves", [](sg::Module& m) { m.setLight(0, 0.501f); }, false}}},
        {"scope",
         {{"no new frame", [](sg::Module&) {}, false},
          {"a frame is published",
           [](sg::Module& m) {
               ScopeFeed feed(dynamic_cast<sg::Scope&>(m));
               feed.frame(1.0f, 2.0f);
           },
           true},
          {"range knob", [](sg::Module& m) { m.setParam(scopeRange, 3.0f); }, true},
          {"nothing again", [](sg::Module&) {}, false}}},
    };
    for (const Kind& k : kinds)
    {
        SCOPED_TRACE(k.kind);
        sg::Module& module = *engine().addModule(k.kind, 0, 0);
        auto panel = panelFor(module);
        ASSERT_NE(panel->getDisplay(), nullptr);
        paneltest::CountRepaints repaints(*panel);
        panel->refresh();
        auto displayRepainted = [&] {
            // Lights of the panel may repaint on their own; the display's area is what counts here.
            const auto& areas = repaints->areas;
            return std::find(areas.begin(), areas.end(), panel->getDisplay()->getBounds()) != areas.end();
        };
        // The first refresh after the panel is made must repaint the display, before any step has
        // changed anything.
        EXPECT_TRUE(displayRepainted()) << "the first poll always draws";
        for (const Step& step : k.steps)
        {
            // Clearing before each step means only that step's repaints count.
            repaints->clear();
            step.change(module);
            panel->refresh();
            EXPECT_EQ(displayRepainted(), step.repaints) << step.what;
        }
    }
}

TEST_F(LiveDisplays, WavePictureShowsTwoPeriodsOfTheBlendedShape)
{
    // 172 × 74: the plot is 160 wide (one column per point: point i at x = 6 + i, phase i / 80) and 60 high
    // around the centre line y = 37.
    struct Case
    {
        float form;
        float pulseWidth;
        int point;
        float value;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 20, 1.0f},   {0.0f, 0.5f, 60, -1.0f}, {0.0f, 0.5f, 100, 1.0f}, // sine, second period too
        {1.0f, 0.5f, 40, 1.0f},   {1.0f, 0.5f, 4, -0.8f},                           // triangle
        {3.0f, 0.5f, 10, 1.0f},   {3.0f, 0.5f, 50, -1.0f},                          // square, step at half
        {3.0f, 0.25f, 30, -1.0f}, {3.0f, 0.25f, 12, 1.0f},                          // square, step at a quarter
        {2.5f, 0.5f, 10, 0.125f},                                                   // saw and square averaged
    };
    sg::Module& vco = *engine().addModule("vco", 0, 0);
    rack::WaveDisplay display(vco);
    display.setBounds(0, 0, 172, 74);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(juce::String(c.form) + " / " + juce::String(c.pulseWidth) + " at " + juce::String(c.point));
        vco.setParam(2, c.form);
        vco.setParam(3, c.pulseWidth);
        const juce::Image image = uitest::paintComponent(display);
        // The point at column 6 + point is expected at row 37 - 30 · value. For example, the sine
        // at point 60 (phase 0.75) has value -1, so it is expected at row 67.
        EXPECT_NEAR(lineRowAt(image, 6 + c.point, velmo::sunYellow), 37.0f - 30.0f * c.value, 1.5f);
    }
}

TEST_F(LiveDisplays, EnvelopePictureShowsStagesAndTheCurrentLevel)
{
    sg::Module& adsr = *engine().addModule("adsr", 0, 0);
    rack::EnvelopeDisplay display(adsr);
    display.setBounds(0, 0, 172, 74); // plot 6..166 wide, 7..67 high
    // Equal attack, decay and release of 1 ms are 0.1 units each on the cube-root axis; sustain holds 0.35.
    for (int i = 0; i < 4; ++i)
        adsr.setParam(i, i == 2 ? 0.5f : 0.001f);
    adsr.setLight(0, 0.0004f);
    const juce::Image quiet = uitest::paintComponent(display);
    uitest::saveSnapshot(quiet, "display_envelope");
    // The axis spans 0.65 units over 160 pixels, about 246 pixels a unit. The middle of the
    // sustain stretch, at 0.375, lands near x = 98, and a sustain of 0.5 sits at row 37, half way
    // between 7 and 67.
    const float unit = 160.0f / 0.65f;
    EXPECT_NEAR(lineRowAt(quiet, static_cast<int>(6.0f + 0.375f * unit), velmo::pigPink), 37.0f, 1.5f)
        << "sustain half way up";
    EXPECT_NEAR(lineRowAt(quiet, static_cast<int>(6.0f + 0.1f * unit), velmo::pigPink), 7.5f, 2.0f) << "peak";
    // Sun yellow at 80 % over the dark plot.
    const juce::Colour levelLine = juce::Colour(0xffcdaa3cu);
    EXPECT_EQ(pixelsLike(quiet, levelLine, 50), 0) << "a level of 0.0004 draws no line";

    adsr.setLight(0, 0.25f);
    const juce::Image playing = uitest::paintComponent(display);
    // A level of 0.25 is expected a quarter of the 60-pixel height above the baseline: 67 - 15 =
    // 52.
    EXPECT_NEAR(lineRowAt(playing, 20, levelLine, 50), 67.0f - 0.25f * 60.0f, 1.0f);

    adsr.setParam(2, 0.0f);
    adsr.setLight(0, 0.0f);
    const juce::Image noSustain = uitest::paintComponent(display);
    // With the sustain at 0, the same column is expected on the baseline at row 67.
    EXPECT_NEAR(lineRowAt(noSustain, static_cast<int>(6.0f + 0.375f * unit), velmo::pigPink), 67.0f, 1.5f)
        << "without sustain the stretch lies on the baseline";
}

TEST_F(LiveDisplays, ScopePictureDrawsPatchedTracesScaledByTheRange)
{
    sg::Scope& scope = dynamic_cast<sg::Scope&>(*engine().addModule("scope", 0, 0));
    rack::ScopeDisplay display(scope);
    display.setBounds(0, 0, 230, 60); // plot (5, 6, 220, 48): centre line 30, half height 24
    scope.setParam(scopeRange, 4.0f);
    ScopeFeed feed(scope);
    // Input a is patched for the first frame only, so the second frame tests a free input next to
    // a patched one.
    feed.frame(2.0f, -2.0f);
    scope.inputs[0] = nullptr; // the next frame has input a free
    feed.frame(0.0f, 6.0f);
    ASSERT_TRUE(display.update());
    const juce::Image onlyB = uitest::paintComponent(display);
    uitest::saveSnapshot(onlyB, "display_scope");
    EXPECT_EQ(pixelsLike(onlyB, velmo::sunYellow), 0) << "a free input draws no trace";
    // 6 V on a 4 V range is 1.5 times full height: drawn at 1.1 times, 26.4 above the centre line.
    EXPECT_NEAR(lineRowAt(onlyB, 115, velmo::softBlue), 30.0f - 26.4f, 1.5f);

    scope.inputs[0] = &feed.a;
    feed.frame(2.0f, -2.0f);
    ASSERT_TRUE(display.update());
    const juce::Image both = uitest::paintComponent(display);
    // 2 V on a 4 V range is half the 24-pixel half height, so the lines sit at rows 30 - 12 = 18
    // and 30 + 12 = 42.
    EXPECT_NEAR(lineRowAt(both, 115, velmo::sunYellow), 30.0f - 12.0f, 1.5f);
    EXPECT_NEAR(lineRowAt(both, 115, velmo::softBlue), 30.0f + 12.0f, 1.5f);
    // Counts ink against the background pixel at (50, 10) in the top-left corner, where the range
    // caption is drawn.
    EXPECT_GT(uitest::countInk(both, {5, 6, 40, 12}, both.getPixelAt(50, 10)), 10) << "the range caption";
}

TEST(DisplayConcurrency, ScopeDisplayShowsOnlyWholeFrames)
{
    // The scope is made from its spec and initialised directly, with no engine, so the only
    // threads involved are this one and the audio thread below.
    auto module = sg::findSpec("scope")->factory();
    module->init(*sg::findSpec("scope"), 1);
    auto& scope = dynamic_cast<sg::Scope&>(*module);
    rack::ScopeDisplay display(scope);
    display.setBounds(0, 0, 230, 170);

    ScopeFeed feed(scope);
    sgtest::RepeatingThread audio([&feed](int round) {
        // Every point of frame n holds n % 1000 on input a and its negative on input b, so any
        // shown frame whose points differ must mix two frames.
        const int frame = round + 1;
        feed.frame(static_cast<float>(frame % 1000), static_cast<float>(-(frame % 1000)));
    });

    int framesSeen = 0;
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until && framesSeen < 2000)
    {
        // A false update means no new frame has arrived, and the loop polls again until 1.5 s pass
        // or 2000 frames are seen.
        if (!display.update())
            continue;
        ++framesSeen;
        const auto& frame = display.shownFrame();
        const float first = frame.a[0];
        bool whole = true;
        for (int i = 0; i < sg::Scope::framePoints; ++i)
            whole = whole && frame.a[i] == first && frame.b[i] == -first;
        ASSERT_TRUE(whole) << "frame " << frame.counter << " mixes points of two frames";
        // Every 50th frame is also painted, so painting runs while the audio thread is still
        // writing.
        if (framesSeen % 50 == 0)
            uitest::paintComponent(display);
    }
    // The audio thread is stopped before the count is checked, so no frames are written while the
    // test ends.
    audio.stop();
    EXPECT_GT(framesSeen, 10);
}

} // namespace
