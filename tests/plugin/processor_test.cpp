// The processor as a host sees it: parameters, buses, fixed answers, start-up patch and preparation.

#include "plugin_support.h"

#include "engine/templates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Throws instead of returning null, so a misspelt id fails the test with its name rather than
// crashing on a dereference.
juce::RangedAudioParameter& parameter(SurrgartenProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *p;
}

// Takes a value in the parameter's own units, maps it into 0 to 1 through the parameter's range
// and asks the parameter for the text a host would show.
juce::String textOf(juce::RangedAudioParameter& p, float value)
{
    return p.getText(p.convertTo0to1(value), 0);
}

} // namespace

// Parameters are compared by position, so the host's order (volume, voices, then makro1 to makro8,
// ten in all) is part of what is checked, not only the set of ids.
TEST(HostParameters, IdsNamesRangesAndDefaultsInOrder)
{
    struct Row
    {
        juce::String id;
        juce::String name;
        float start, end, interval, defaultValue;
    };
    // Voices is stored as an index 0 to 7 with a default of 7, which the choice list below shows
    // as "8", so a fresh instrument starts with all eight voices.
    std::vector<Row> rows = {
        {"volume", juce::String(juce::CharPointer_UTF8("Lautst\xc3\xa4rke")), -36.0f, 6.0f, 0.1f, 0.0f},
        {"voices", "Stimmen", 0.0f, 7.0f, 1.0f, 7.0f},
    };
    for (int i = 1; i <= 8; ++i)
        rows.push_back({"makro" + juce::String(i), "Makro " + juce::String(i), 0.0f, 1.0f, 0.001f, 0.5f});

    SurrgartenProcessor processor;
    const auto& all = processor.getParameters();
    // A hard assert, because the loop below indexes `all` by the table's rows and would read past
    // its end if the processor had fewer parameters.
    ASSERT_EQ(all.size(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[static_cast<int>(i)]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), rows[i].id);
        EXPECT_EQ(p->getName(100), rows[i].name);
        // Version hint 1, an empty unit label and a skew of 1 (a linear range) are required of
        // every parameter, macros included.
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getLabel(), juce::String());
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, rows[i].start);
        EXPECT_FLOAT_EQ(range.end, rows[i].end);
        EXPECT_FLOAT_EQ(range.interval, rows[i].interval);
        EXPECT_FLOAT_EQ(range.skew, 1.0f);
        // Defaults are compared in plain units after converting back from the 0 to 1 value the
        // host sees; the current value must equal the default on a fresh processor.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), rows[i].defaultValue, 1e-6);
        EXPECT_NEAR(p->convertFrom0to1(p->getValue()), rows[i].defaultValue, 1e-6);
    }

    // The cast must succeed: voices has to be a choice parameter, not a float one with whole
    // steps, so hosts show its names.
    auto* voices = dynamic_cast<juce::AudioParameterChoice*>(&parameter(processor, "voices"));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->choices, juce::StringArray({"1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(HostParameters, ValueTexts)
{
    SurrgartenProcessor processor;
    auto& volume = parameter(processor, "volume");
    auto& voices = parameter(processor, "voices");
    auto& macro = parameter(processor, "makro4");

    // Volume always shows one decimal and " dB", including at both ends of the range and at zero.
    EXPECT_EQ(textOf(volume, -12.5f), "-12.5 dB");
    EXPECT_EQ(textOf(volume, 0.0f), "0.0 dB");
    EXPECT_EQ(textOf(volume, -36.0f), "-36.0 dB");
    EXPECT_EQ(textOf(volume, 6.0f), "6.0 dB");
    // Voices index 2 shows as "3": the text is the index plus one.
    EXPECT_EQ(textOf(voices, 2.0f), "3");
    EXPECT_EQ(textOf(macro, 0.5f), "50 %");
    EXPECT_EQ(textOf(macro, 0.125f), "12 %"); // half to the even neighbour
    // 37.5 goes up to 38, while 12.5 went down to 12; both land on the even neighbour, so neither
    // plain truncation nor rounding half up would pass.
    EXPECT_EQ(textOf(macro, 0.375f), "38 %");
    EXPECT_EQ(textOf(macro, 1.0f), "100 %");
    EXPECT_EQ(textOf(macro, 0.0f), "0 %");

    // Typed values read the way they are shown.
    EXPECT_NEAR(macro.convertFrom0to1(macro.getValueForText("50 %")), 0.5f, 1e-6);
    EXPECT_NEAR(volume.convertFrom0to1(volume.getValueForText("-12.5 dB")), -12.5f, 1e-5);
}

TEST(Processor, BusesAndFixedAnswers)
{
    SurrgartenProcessor processor;
    // The instrument takes no audio input and has exactly one output bus, stereo and enabled by
    // default.
    EXPECT_EQ(processor.getBusCount(true), 0);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabledByDefault());

    struct Case
    {
        const char* name;
        std::vector<juce::AudioChannelSet> outputs;
        bool supported;
    };
    const std::vector<Case> cases = {
        {"mono", {juce::AudioChannelSet::mono()}, true},
        {"stereo", {juce::AudioChannelSet::stereo()}, true},
        {"no output bus", {}, false},
        {"disabled output", {juce::AudioChannelSet::disabled()}, false},
        {"three channels", {juce::AudioChannelSet::createLCR()}, false},
        {"5.1", {juce::AudioChannelSet::create5point1()}, false},
    };
    // Only a single enabled mono or stereo output is accepted; a missing bus, a disabled one and
    // anything wider are refused.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& set : c.outputs)
            layout.outputBuses.add(set);
        layout.inputBuses.add(juce::AudioChannelSet::create7point1()); // input buses are not examined
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.supported) << c.name;
    }

    EXPECT_EQ(processor.getName(), "Surrgarten");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // With only one program, asking for program 3 leaves program 0 selected.
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), juce::String());
}

TEST(Processor, StartsWithFactoryPatchOneAndNothingSet)
{
    // The expected patch comes from a separate engine loaded with factory template 1; module ids
    // and kinds are compared in order, cables only by count.
    sg::Engine reference;
    reference.setPatch(sg::makeTemplate(1));
    const auto expected = reference.getPatch();

    SurrgartenProcessor processor;
    const auto patch = processor.patchEngine.getPatch();
    ASSERT_EQ(patch.modules.size(), expected.modules.size());
    for (size_t i = 0; i < patch.modules.size(); ++i)
    {
        EXPECT_EQ(patch.modules[i].id, expected.modules[i].id);
        EXPECT_EQ(patch.modules[i].type, expected.modules[i].type);
    }
    EXPECT_EQ(patch.cables.size(), expected.cables.size());
    // Modules run at 48000 Hz before any prepareToPlay call.
    for (const auto& module : processor.patchEngine.modules)
        EXPECT_FLOAT_EQ(module->sampleRate, 48000.0f);

    // Zero editor size and zoom mean nothing has been set yet, and no modules are waiting to be
    // retired.
    EXPECT_EQ(processor.editorWidth, 0);
    EXPECT_EQ(processor.editorHeight, 0);
    EXPECT_EQ(processor.editorZoom, 0.0f);
    EXPECT_TRUE(processor.retiredModules.empty());
}

TEST(Processor, PrepareFreesVoicesButKeepsTheBend)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 256);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // 16383 is the top of the 14-bit pitch-wheel range, so the bend recorded after this block must
    // be positive.
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    processor.processBlock(buffer, midi);
    ASSERT_EQ(processor.patchEngine.numHeldNotes, 1);
    const float bend = processor.patchEngine.pitchBend;
    EXPECT_GT(bend, 0.0f);

    // Preparing again at a new rate releases every voice, held note and the sustain pedal, but the
    // last pitch-wheel position stays as it was.
    processor.prepareToPlay(44100.0, 512);
    EXPECT_FLOAT_EQ(processor.patchEngine.sampleRate, 44100.0f);
    for (const auto& module : processor.patchEngine.modules)
        EXPECT_FLOAT_EQ(module->sampleRate, 44100.0f);
    for (const auto& voice : processor.patchEngine.voiceStates)
    {
        EXPECT_EQ(voice.note, -1);
        EXPECT_FALSE(voice.gate);
    }
    EXPECT_EQ(processor.patchEngine.numHeldNotes, 0);
    EXPECT_FALSE(processor.patchEngine.sustainPedal);
    EXPECT_FLOAT_EQ(processor.patchEngine.pitchBend, bend);
}

TEST(Processor, ADeviceWithoutARateKeepsTheLastOne)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(44100.0, 512);
    auto* source = sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);

    // Zero, negative, NaN and absurdly large rates are each ignored, leaving the previous 44100 Hz
    // in the engine and in the added module.
    for (double rate : {0.0, -48000.0, std::nan(""), 1e300})
    {
        processor.prepareToPlay(rate, 512);
        EXPECT_FLOAT_EQ(processor.patchEngine.sampleRate, 44100.0f) << rate;
        EXPECT_FLOAT_EQ(source->sampleRate, 44100.0f) << rate;
    }

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    // After the rejected rates the engine must still render: every sample finite, and the constant
    // source's level must reach the output so the block is not silent.
    processor.processBlock(buffer, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)) && std::isfinite(buffer.getSample(1, i)));
    EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.0f);
}
