#include "engine/engine.h"
#include "engine/templates.h"
#include "support/harness.h"

#include <gtest/gtest.h>

using namespace sgtest;

// Every factory patch, played as a musician would try it: a chord held for two seconds, then
// released and left to ring out.
TEST(FactoryPatches, EveryPatchSoundsCleanlyWithAChord)
{
    for (int index = 1; index <= 5; ++index)
    {
        SCOPED_TRACE(sg::templateNames()[static_cast<size_t>(index)]);
        sg::Engine engine;
        engine.prepare(48000.0f);
        engine.setPatch(sg::makeTemplate(index));
        const std::vector<sg::MidiEvent> chord = {noteOn(57, 100, 0), noteOn(60, 90, 0),  noteOn(64, 90, 0),
                                                  noteOff(57, 96000), noteOff(60, 96000), noteOff(64, 96000)};
        const Stereo out = render(engine, 48000 * 4, chord, 512, {.beatsPerMinute = 120.0});

        ASSERT_TRUE(allFinite(out.left));
        ASSERT_TRUE(allFinite(out.right));
        EXPECT_GT(rms(out.left, 0, 96000), 0.01) << "silent while the chord is held";
        EXPECT_GT(rms(out.right, 0, 96000), 0.01);
        // The output stage's tanh bounds every sample at 1; a patch that drives it flat-out distorts.
        EXPECT_LT(peak(out.left), 0.99f);
        EXPECT_LT(peak(out.right), 0.99f);
    }
}
