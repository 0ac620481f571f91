/*
 * Registers one AudioPath test that always succeeds and checks nothing.
 */
#include <gtest/gtest.h>

TEST(AudioPath, Placeholder)
{
    SUCCEED();
}
