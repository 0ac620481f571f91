#include "plugin/SurrgartenProcessor.h"

// JUCE's plug-in wrappers and the stand-alone application make the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SurrgartenProcessor();
}
