/*
 * Checks the conversion of note-value texts into quarter-note beats and the fixed division lists
 * built on it. A triplet scales by 2/3 and a dot by 1.5; texts the parser cannot read fall back to
 * set values.
 */
#include "modules/tempo.h"

#include <gtest/gtest.h>

// Worked cases: "1/8T" is 0.5 × 2/3, "1/4." is 1 × 1.5 and "4/1" is four whole notes, 16 beats; a
// bad numerator gives 0 and a bad denominator 4.
TEST(Tempo, NoteValuesConvertToQuarterNotes)
{
    const struct
    {
        const char* text;
        double beats;
    } cases[] = {
        {"1/4", 1.0},  {"1/8T", 1.0 / 3.0}, {"1/4.", 1.5},  {"4/1", 16.0},  {"1/16T", 1.0 / 6.0}, {"3/4", 3.0},
        {"Frei", 1.0}, {"", 1.0},           {"x/4", 0.0},   {"1/0", 4.0},   {"1/0.5", 4.0},       {"1/2T.", 3.0},
        {"1/", 4.0},   {"/", 0.0},          {" 1/ 8", 0.5}, {"1/nan", 4.0}, {"1/-4", 4.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sg::divisionToBeats(c.text), c.beats, 1e-12) << c.text;
}

TEST(Tempo, DivisionListsHoldTheirTexts)
{
    ASSERT_EQ(sg::lfoDivisions().size(), 10u);
    EXPECT_EQ(sg::lfoDivisions()[0], "Frei");
    EXPECT_EQ(sg::lfoDivisions()[9], "1/16");
    ASSERT_EQ(sg::sequencerDivisions().size(), 6u);
    EXPECT_DOUBLE_EQ(sg::divisionToBeats(sg::sequencerDivisions()[4]), 1.0 / 6.0);
}

TEST(Tempo, SyncChoicesBecomeABeatTableWithTheFreeChoiceAtZero)
{
    // A table longer than its list fills the extra entries with 0.
    const auto beats = sg::syncChoiceBeats<5>({"Frei", "1/4", "1/8T", "2/1"});
    EXPECT_EQ(beats[0], 0.0); // runs at the knob's own rate
    EXPECT_DOUBLE_EQ(beats[1], 1.0);
    EXPECT_DOUBLE_EQ(beats[2], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(beats[3], 8.0);
    EXPECT_EQ(beats[4], 0.0); // past the list
    const auto cut = sg::syncChoiceBeats<2>(sg::lfoDivisions());
    EXPECT_DOUBLE_EQ(cut[1], 16.0); // a table shorter than its list takes the first choices
}
