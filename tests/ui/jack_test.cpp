#include "ui_test_support.h"

#include "ui/rack/JackComponent.h"

#include <gtest/gtest.h>

namespace
{

using uitest::Mouse;
using uitest::RecordingHost;

struct JackGesture
{
    const char* name;
    std::function<void(Mouse&)> gesture;
    const char* expectedCalls;
};

TEST(Jack, ReportsEachGestureToItsHost)
{
    const juce::Point<float> centre{12.0f, 12.0f};
    const JackGesture cases[] = {
        {"plain press, drag and release",
         [&](Mouse& m) {
             m.press(centre);
             m.drag({40.0f, 30.0f});
             m.drag({80.0f, 60.0f});
             m.release();
         },
         "jackPressed jackDragged jackDragged jackReleased"},
        {"pop-up click clears and starts no drag",
         [&](Mouse& m) {
             m.press(centre, juce::ModifierKeys::rightButtonModifier);
             m.drag({40.0f, 30.0f});
             m.release();
         },
         "jackCleared"},
        {"double click clears after its two clicks went through",
         [&](Mouse& m) { m.doubleClick(centre); },
         "jackPressed jackReleased jackPressed jackReleased jackCleared"},
        {"hovering only repaints", [&](Mouse& m) {
             m.enter(centre);
             m.exit(centre);
         },
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        rack::JackComponent jack(host, 3, false, 1);
        jack.setBounds(0, 0, 24, 24);
        Mouse mouse(jack);
        c.gesture(mouse);
        EXPECT_EQ(host.callNames(), c.expectedCalls);
        for (const auto& call : host.calls)
            EXPECT_TRUE(call.subject == nullptr || call.subject == &jack) << call.name;
    }
}

TEST(Jack, HandsTheHostTheEventPositions)
{
    RecordingHost host;
    rack::JackComponent jack(host, 0, false, 1);
    jack.setBounds(100, 50, 24, 24);
    Mouse mouse(jack);
    mouse.press({12.0f, 11.0f});
    mouse.drag({-30.0f, 70.0f});
    mouse.release();
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].position, juce::Point<float>(12.0f, 11.0f));
    EXPECT_EQ(host.calls[1].position, juce::Point<float>(-30.0f, 70.0f));
    EXPECT_TRUE(host.calls[0].mods.isLeftButtonDown());
    EXPECT_EQ(jack.moduleId, 0);
    EXPECT_FALSE(jack.isOutput);
    EXPECT_EQ(jack.port, 1);
    EXPECT_EQ(&jack.host(), &host);
}

} // namespace
