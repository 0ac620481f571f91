#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// JUCE's message manager without a window: enough for the parameter state and change messages.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
