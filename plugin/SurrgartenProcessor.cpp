#include "plugin/SurrgartenProcessor.h"

#include "patchtext/PatchText.h"
#include "patchtext/PatchTree.h"
#include "plugin/AudioBlock.h"
#include "ui/Text.h"

#include "engine/templates.h"
#include "ui/SurrgartenEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace
{

constexpr int minScratchSamples = 4096;

// Ties go to the even neighbour, so 0.125 reads 12 % and 0.135 reads 14 %.
int roundHalfEven(double value)
{
    const double floored = std::floor(value);
    const double fraction = value - floored;
    double result = floored;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floored, 2.0) != 0.0))
        result = floored + 1.0;
    return static_cast<int>(result);
}

// The text JUCE's binary wrapper holds (copyXmlToBinary): behind its magic number, the stored length, capped
// at the bytes present; JUCE's terminating NUL lies beyond it. Empty when there is none.
std::string_view storedXmlText(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magicXmlNumber)
        return {};
    const auto storedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (storedLength <= 0)
        return {};
    return {static_cast<const char*>(data) + 8, static_cast<size_t>(std::min(sizeInBytes - 8, storedLength))};
}

// The host parameters in the order a saved state lists them: by id, as JUCE's parameter state has always
// written them, so that states saved before keep their bytes.
std::vector<juce::RangedAudioParameter*> savedParameters(juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> list;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            list.push_back(ranged);
    std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->paramID < b->paramID; });
    return list;
}

juce::ValueTree parameterEntry(const juce::String& id, float value)
{
    juce::ValueTree entry(patchtree::paramType);
    entry.setProperty(patchtree::idProp, id, nullptr);
    entry.setProperty(patchtree::valueProp, static_cast<double>(value), nullptr);
    return entry;
}

// A host parameter's value as a saved state gives it: from the first "PARAM" directly under the root whose
// "id" is this one and whose "value" is a finite number. Of an attribute given twice only the first counts,
// as everywhere else in the state.
std::optional<double> savedValue(const juce::XmlElement& state, const juce::String& id)
{
    for (const auto* entry : state.getChildIterator())
    {
        if (entry->getTagName() != patchtree::paramType.toString() ||
            entry->getStringAttribute(patchtree::idProp) != id || !entry->hasAttribute(patchtree::valueProp))
            continue;
        if (const auto number = patchtree::numberIn(entry->getStringAttribute(patchtree::valueProp));
            number && std::isfinite(*number))
            return *number;
    }
    return std::nullopt;
}

template <typename T>
void destroyLastFirst(std::vector<std::unique_ptr<T>>& objects)
{
    while (!objects.empty())
        objects.pop_back();
}

} // namespace

juce::String SurrgartenProcessor::macroParameterId(int macro)
{
    return "makro" + juce::String(macro + 1);
}

int32_t SurrgartenProcessor::editorSizeWithinLimits(double size, int minimum, int maximum)
{
    if (!std::isfinite(size) || size <= 0.0)
        return 0;
    return static_cast<int32_t>(
        std::clamp(std::trunc(size), static_cast<double>(minimum), static_cast<double>(maximum)));
}

float SurrgartenProcessor::editorZoomWithinRange(double zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0.0)
        return 0.0f;
    return static_cast<float>(std::clamp(zoom, static_cast<double>(minEditorZoom), static_cast<double>(maxEditorZoom)));
}

SurrgartenProcessor::SurrgartenProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, patchtree::stateType, createLayout())
{
    volumeValue = parameters.getRawParameterValue(volumeParameterId);
    voicesValue = parameters.getRawParameterValue(voicesParameterId);
    for (size_t i = 0; i < macroValues.size(); ++i)
        macroValues[i] = parameters.getRawParameterValue(macroParameterId(static_cast<int>(i)));

    midiEvents.reserve(audioblock::maxEventsPerBlock);

    auto replaced = patchEngine.setPatch(sg::makeTemplate(1));
    destroyLastFirst(replaced);
}

SurrgartenProcessor::~SurrgartenProcessor()
{
    std::lock_guard lock(retiredMutex);
    destroyLastFirst(retiredModules);
}

juce::AudioProcessorValueTreeState::ParameterLayout SurrgartenProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{volumeParameterId, 1}, velmo::text("Lautst\xc3\xa4rke"),
        juce::NormalisableRange<float>(-36.0f, 6.0f, 0.1f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(
            [](float value, int) { return juce::String(value, 1) + " dB"; })));

    const juce::StringArray voiceCounts{"1", "2", "3", "4", "5", "6", "7", "8"};
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{voicesParameterId, 1}, "Stimmen",
                                                            voiceCounts, 7));

    for (int i = 0; i < sg::numMacros; ++i)
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{macroParameterId(i), 1}, "Makro " + juce::String(i + 1),
            juce::NormalisableRange<float>(0.0f, 1.0f, 0.001f), 0.5f,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction(
                    [](float value, int) { return juce::String(roundHalfEven(value * 100.0)) + " %"; })
                // The text is a percentage, so typed "50" means a half, not a value clamped to 1.
                .withValueFromStringFunction(
                    [](const juce::String& text) { return static_cast<float>(text.getDoubleValue() / 100.0); })));

    return layout;
}

const juce::String SurrgartenProcessor::getName() const
{
    return "Surrgarten";
}

void SurrgartenProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    auto rate = static_cast<float>(sampleRate);
    if (!std::isfinite(rate) || rate <= 0.0f)
    {
        // A device that reports no rate must not leave the engine dividing by zero: keep the last one.
        std::lock_guard editLock(patchEngine.editMutex);
        rate = patchEngine.sampleRate;
    }
    patchEngine.prepare(rate);

    scratch.assign(static_cast<size_t>(std::max(samplesPerBlock, minScratchSamples)), 0.0f);
    keyboardState.reset();
}

void SurrgartenProcessor::releaseResources() {}

void SurrgartenProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    buffer.clear();

    keyboardState.processNextMidiBuffer(midi, 0, numSamples, true);
    // Events that came with a block of no samples were kept for this one: a lost note-off hangs a note.
    if (carriedEvents == 0)
        midiEvents.clear();
    carriedEvents = 0;
    audioblock::collectMidiEvents(midi, numSamples, midiEvents);
    const sg::HostInfo hostInfo = audioblock::readHostInfo(getPlayHead());

    patchEngine.volumeDb.store(volumeValue->load());
    patchEngine.voices.store(std::clamp(static_cast<int32_t>(voicesValue->load()) + 1, 1, sg::maxVoices));
    for (size_t i = 0; i < macroValues.size(); ++i)
        patchEngine.macros[i].store(macroValues[i]->load());

    const auto numEvents = static_cast<int32_t>(midiEvents.size());
    if (numSamples <= 0)
    {
        carriedEvents = midiEvents.size();
    }
    else if (numChannels >= 2)
    {
        patchEngine.process(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples, midiEvents.data(),
                            numEvents, hostInfo);
    }
    else
    {
        // Only a block longer than anything announced gets here with too little room.
        if (scratch.size() < static_cast<size_t>(numSamples))
            scratch.resize(static_cast<size_t>(numSamples), 0.0f);

        if (numChannels == 1)
        {
            float* left = buffer.getWritePointer(0);
            patchEngine.process(left, scratch.data(), numSamples, midiEvents.data(), numEvents, hostInfo);
            for (int i = 0; i < numSamples; ++i)
                left[i] = (left[i] + scratch[static_cast<size_t>(i)]) * 0.5f;
        }
        else
        {
            // A host may call without channels; the patch still hears its notes and keeps time.
            patchEngine.process(scratch.data(), scratch.data(), numSamples, midiEvents.data(), numEvents, hostInfo);
        }
    }

    midi.clear();
}

double SurrgartenProcessor::getTailLengthSeconds() const
{
    return 8.0;
}
bool SurrgartenProcessor::acceptsMidi() const
{
    return true;
}
bool SurrgartenProcessor::producesMidi() const
{
    return false;
}
bool SurrgartenProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* SurrgartenProcessor::createEditor()
{
    return new SurrgartenEditor(*this);
}

bool SurrgartenProcessor::hasEditor() const
{
    return true;
}
int SurrgartenProcessor::getNumPrograms()
{
    return 1;
}
int SurrgartenProcessor::getCurrentProgram()
{
    return 0;
}
void SurrgartenProcessor::setCurrentProgram(int) {}
const juce::String SurrgartenProcessor::getProgramName(int)
{
    return {};
}
void SurrgartenProcessor::changeProgramName(int, const juce::String&) {}

bool SurrgartenProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto set = layouts.getMainOutputChannelSet();
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// ---------------------------------------------------------------------------------------------------------
// Patch tree and saved state

juce::ValueTree SurrgartenProcessor::patchToTree(const sg::PatchData& patch)
{
    return patchtree::toTree(patch);
}

sg::PatchData SurrgartenProcessor::treeToPatch(const juce::ValueTree& tree)
{
    return patchtree::toPatch(tree);
}

// A host cannot survive an exception from its calls into the plug-in: a state that cannot be written is
// written as nothing, and one that cannot be restored changes nothing.
void SurrgartenProcessor::getStateInformation(juce::MemoryBlock& destData)
try
{
    juce::ValueTree state(patchtree::stateType);
    state.setProperty(patchtree::editorWidthProp, static_cast<int>(editorWidth), nullptr);
    state.setProperty(patchtree::editorHeightProp, static_cast<int>(editorHeight), nullptr);
    state.setProperty(patchtree::editorZoomProp, static_cast<double>(editorZoom), nullptr);

    // Every parameter with the value the audio block reads, whatever the parameter state's tree holds.
    for (auto* parameter : savedParameters(*this))
    {
        const auto* value = parameters.getRawParameterValue(parameter->paramID);
        state.appendChild(parameterEntry(parameter->paramID, value->load()), nullptr);
    }
    state.appendChild(patchToTree(patchEngine.getPatch()), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}
catch (...)
{
    destData.reset();
}

void SurrgartenProcessor::setStateInformation(const void* data, int sizeInBytes)
try
{
    // A state whose patch the engine would refuse is refused whole, so that nothing of it changes what plays.
    const auto reading = patchtext::read(storedXmlText(data, sizeInBytes), patchtext::Container::savedState);
    if (reading.refusal != patchtext::Refusal::none)
        return;
    const auto& xml = *reading.root;
    const auto& tree = reading.tree;

    editorWidth = editorSizeWithinLimits(patchtree::varToDouble(tree[patchtree::editorWidthProp]), minEditorWidth,
                                         maxEditorWidth);
    editorHeight = editorSizeWithinLimits(patchtree::varToDouble(tree[patchtree::editorHeightProp]), minEditorHeight,
                                          maxEditorHeight);
    editorZoom = editorZoomWithinRange(patchtree::varToDouble(tree[patchtree::editorZoomProp]));

    // The parameter state is built here rather than handed over: JUCE would keep whatever else the state
    // holds (duplicate entries, a second "id" it matches on the first of and writes the last of, entries
    // without a value it writes back without one), and a parameter the state does not name would keep the
    // value it had before. So what plays after a restore would depend on the instance's past, and saving
    // it would not give back what was restored.
    juce::ValueTree parameterState(patchtree::stateType);
    for (auto* parameter : savedParameters(*this))
    {
        const auto& range = parameter->getNormalisableRange();
        float value = parameter->convertFrom0to1(parameter->getDefaultValue());
        if (const auto saved = savedValue(xml, parameter->paramID))
        {
            const double clamped = std::clamp(*saved, static_cast<double>(range.start), static_cast<double>(range.end));
            value = parameter->convertFrom0to1(parameter->convertTo0to1(static_cast<float>(clamped)));
        }
        parameterState.appendChild(parameterEntry(parameter->paramID, value), nullptr);
    }
    parameters.replaceState(parameterState);

    if (reading.patch.has_value())
        loadPatch(*reading.patch);
}
catch (...)
{
}

// ---------------------------------------------------------------------------------------------------------
// Patch loading

void SurrgartenProcessor::loadPatch(const sg::PatchData& patch)
{
    auto replaced = patchEngine.setPatch(patch);
    // Refused (too many modules): the engine kept its patch, so there is nothing to retire or announce.
    if (replaced.empty())
        return;

    // Only what a view may point at waits; a patch that no view has looked at dies here. So loads from another
    // thread in a row keep no more than the patch the rack shows waiting, however long the message thread
    // takes to come round.
    std::vector<std::unique_ptr<sg::Module>> unseen;
    {
        std::lock_guard lock(retiredMutex);
        for (auto& module : replaced)
        {
            if (someViewMayPointAt(module.get()))
                retiredModules.push_back(std::move(module));
            else
                unseen.push_back(std::move(module));
        }
    }
    replaced.clear();
    destroyLastFirst(unseen);

    // On the message thread the rack lets go of the old patch before the next load builds one more: a host
    // that restores preset after preset never gives it the chance to run in between.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        sendSynchronousChangeMessage();
    else
        sendChangeMessage();
}

bool SurrgartenProcessor::someViewMayPointAt(const sg::Module* module) const
{
    return std::any_of(patchViews.begin(), patchViews.end(),
                       [module](const PatchView* view) { return view->mayPointAt(module); });
}

std::vector<std::unique_ptr<sg::Module>> SurrgartenProcessor::takeRetiredNoViewPointsAt()
{
    std::vector<std::unique_ptr<sg::Module>> taken;
    std::erase_if(retiredModules, [this, &taken](std::unique_ptr<sg::Module>& module) {
        if (someViewMayPointAt(module.get()))
            return false;
        taken.push_back(std::move(module));
        return true;
    });
    return taken;
}

// ---------------------------------------------------------------------------------------------------------
// Views of the patch

SurrgartenProcessor::PatchView::PatchView(SurrgartenProcessor& processor) : owner(processor)
{
    std::lock_guard lock(owner.retiredMutex);
    owner.patchViews.push_back(this);
}

SurrgartenProcessor::PatchView::~PatchView()
{
    std::vector<std::unique_ptr<sg::Module>> unshown;
    {
        std::lock_guard lock(owner.retiredMutex);
        std::erase(owner.patchViews, this);
        unshown = owner.takeRetiredNoViewPointsAt();
    }
    destroyLastFirst(unshown);
}

void SurrgartenProcessor::PatchView::beginLook()
{
    std::lock_guard lock(owner.retiredMutex);
    looking = true;
}

std::vector<std::unique_ptr<sg::Module>> SurrgartenProcessor::PatchView::show(std::vector<const sg::Module*> modules)
{
    std::sort(modules.begin(), modules.end());
    std::lock_guard lock(owner.retiredMutex);
    shown.swap(modules);
    looking = false;
    return owner.takeRetiredNoViewPointsAt();
}

bool SurrgartenProcessor::PatchView::mayPointAt(const sg::Module* module) const
{
    return looking || std::binary_search(shown.begin(), shown.end(), module);
}
