#include "plugin/SurrgartenProcessor.h"

#include "patchtext/PatchText.h"
#include "plugin/AudioBlock.h"
#include "ui/Text.h"

#include "engine/templates.h"
#include "ui/SurrgartenEditor.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace
{

const juce::Identifier moduleType{"MODULE"};
const juce::Identifier paramType{"PARAM"};
const juce::Identifier cableType{"CABLE"};

const juce::Identifier versionProp{"version"};
const juce::Identifier idProp{"id"};
const juce::Identifier typeProp{"type"};
const juce::Identifier xProp{"x"};
const juce::Identifier rowProp{"row"};
const juce::Identifier valueProp{"value"};
const juce::Identifier fromProp{"from"};
const juce::Identifier fromPortProp{"fromPort"};
const juce::Identifier toProp{"to"};
const juce::Identifier toPortProp{"toPort"};
const juce::Identifier colourProp{"colour"};
const juce::Identifier editorWidthProp{"editorWidth"};
const juce::Identifier editorHeightProp{"editorHeight"};
const juce::Identifier editorZoomProp{"editorZoom"};

constexpr int minScratchSamples = 4096;

juce::String macroId(int index)
{
    return "makro" + juce::String(index + 1);
}

// Whether a number text beyond a double's range lies above it rather than below: where its first significant
// digit stands, as a power of ten, plus its exponent, which may have more digits than any integer holds.
bool beyondTheLargest(std::string_view unsignedNumber)
{
    constexpr int64_t farBeyond = int64_t{1} << 40;
    int64_t magnitude = 0;
    bool significant = false;
    bool fraction = false;
    size_t i = 0;
    for (; i < unsignedNumber.size() && unsignedNumber[i] != 'e' && unsignedNumber[i] != 'E'; ++i)
    {
        const char c = unsignedNumber[i];
        if (c == '.')
            fraction = true;
        else if (significant)
            magnitude += fraction ? 0 : 1;
        else if (c != '0' || fraction)
        {
            significant = c != '0';
            magnitude -= fraction ? 1 : 0;
        }
    }
    int64_t exponent = 0;
    bool negativeExponent = false;
    if (++i < unsignedNumber.size() && (unsignedNumber[i] == '+' || unsignedNumber[i] == '-'))
        negativeExponent = unsignedNumber[i++] == '-';
    for (; i < unsignedNumber.size(); ++i)
        exponent = std::min(exponent * 10 + (unsignedNumber[i] - '0'), farBeyond);
    return magnitude + (negativeExponent ? -exponent : exponent) > 0;
}

// The value of a text that is wholly a number, white space around it aside: the host parameters' values and
// every number of the patch tree are read with this. A number beyond a double's range is the infinity or
// zero it stands for, whatever the length of its exponent. Anything else ("1,5", "0x10", "1e+", "abc") is
// no number at all, rather than the number its first characters spell.
std::optional<double> numberIn(const juce::String& text)
{
    const std::string trimmed = text.trim().toStdString();
    std::string_view number(trimmed);
    if (number.starts_with('+'))
    {
        number.remove_prefix(1);
        if (number.starts_with('-'))
            return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || end != number.data() + number.size())
        return std::nullopt;
    if (error == std::errc())
        return value;
    if (error != std::errc::result_out_of_range)
        return std::nullopt;
    const bool negative = number.starts_with('-');
    if (negative)
        number.remove_prefix(1);
    const double bound = beyondTheLargest(number) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -bound : bound;
}

// Properties read back from XML are text; numbers stored in memory may be doubles. Neither may turn
// into an undefined conversion, so every number goes through a double first; a text that is no number is
// NaN, which the engine ignores as a parameter value and which reads as 0 anywhere else.
double varToDouble(const juce::var& value)
{
    if (value.isString())
        return numberIn(value.toString()).value_or(std::numeric_limits<double>::quiet_NaN());
    return static_cast<double>(value);
}

int32_t varToInt(const juce::var& value)
{
    if (value.isInt())
        return static_cast<int32_t>(static_cast<int>(value));
    const double number = varToDouble(value);
    if (!std::isfinite(number))
        return 0;
    return static_cast<int32_t>(
        std::clamp(std::trunc(number), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

float varToFloat(const juce::var& value)
{
    const double number = varToDouble(value);
    if (std::isfinite(number))
        return static_cast<float>(std::clamp(number, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
    return static_cast<float>(number); // left to the engine, which ignores non-finite values
}

std::string varToText(const juce::var& value)
{
    return value.toString().toStdString();
}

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
    juce::ValueTree entry(paramType);
    entry.setProperty(idProp, id, nullptr);
    entry.setProperty(valueProp, static_cast<double>(value), nullptr);
    return entry;
}

// A host parameter's value as a saved state gives it: from the first "PARAM" directly under the root whose
// "id" is this one and whose "value" is a finite number. Of an attribute given twice only the first counts,
// as everywhere else in the state.
std::optional<double> savedValue(const juce::XmlElement& state, const juce::String& id)
{
    for (const auto* entry : state.getChildIterator())
    {
        if (entry->getTagName() != paramType.toString() || entry->getStringAttribute(idProp) != id ||
            !entry->hasAttribute(valueProp))
            continue;
        if (const auto number = numberIn(entry->getStringAttribute(valueProp)); number && std::isfinite(*number))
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

const juce::Identifier SurrgartenProcessor::patchType{"PATCH"};
const juce::Identifier SurrgartenProcessor::stateType{"SURRGARTEN"};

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
      parameters(*this, nullptr, stateType, createLayout())
{
    volumeValue = parameters.getRawParameterValue("volume");
    voicesValue = parameters.getRawParameterValue("voices");
    for (size_t i = 0; i < macroValues.size(); ++i)
        macroValues[i] = parameters.getRawParameterValue(macroId(static_cast<int>(i)));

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
        juce::ParameterID{"volume", 1}, velmo::text("Lautst\xc3\xa4rke"),
        juce::NormalisableRange<float>(-36.0f, 6.0f, 0.1f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(
            [](float value, int) { return juce::String(value, 1) + " dB"; })));

    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"voices", 1}, "Stimmen", juce::StringArray{"1", "2", "3", "4", "5", "6", "7", "8"}, 7));

    for (int i = 0; i < 8; ++i)
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{macroId(i), 1}, "Makro " + juce::String(i + 1),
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
    juce::ValueTree root(patchType);
    root.setProperty(versionProp, 1, nullptr);

    for (const auto& module : patch.modules)
    {
        juce::ValueTree node(moduleType);
        node.setProperty(idProp, static_cast<int>(module.id), nullptr);
        node.setProperty(typeProp, velmo::text(module.type), nullptr);
        node.setProperty(xProp, static_cast<int>(module.x), nullptr);
        node.setProperty(rowProp, static_cast<int>(module.row), nullptr);
        for (const auto& [paramId, value] : module.paramValues)
        {
            juce::ValueTree param(paramType);
            param.setProperty(idProp, velmo::text(paramId), nullptr);
            param.setProperty(valueProp, static_cast<double>(value), nullptr);
            node.appendChild(param, nullptr);
        }
        root.appendChild(node, nullptr);
    }

    for (const auto& cable : patch.cables)
    {
        juce::ValueTree node(cableType);
        node.setProperty(fromProp, static_cast<int>(cable.from), nullptr);
        node.setProperty(fromPortProp, velmo::text(cable.fromPort), nullptr);
        node.setProperty(toProp, static_cast<int>(cable.to), nullptr);
        node.setProperty(toPortProp, velmo::text(cable.toPort), nullptr);
        node.setProperty(colourProp, static_cast<int>(cable.colour), nullptr);
        root.appendChild(node, nullptr);
    }
    return root;
}

sg::PatchData SurrgartenProcessor::treeToPatch(const juce::ValueTree& tree)
{
    sg::PatchData patch;
    for (const auto& child : tree)
    {
        if (child.hasType(moduleType))
        {
            sg::PatchData::ModuleData module;
            module.id = varToInt(child[idProp]);
            module.type = varToText(child[typeProp]);
            module.x = varToInt(child[xProp]);
            module.row = varToInt(child[rowProp]);
            for (const auto& param : child)
                if (param.hasType(paramType))
                    module.paramValues.emplace_back(varToText(param[idProp]), varToFloat(param[valueProp]));
            patch.modules.push_back(std::move(module));
        }
        else if (child.hasType(cableType))
        {
            sg::PatchData::CableData cable;
            cable.from = varToInt(child[fromProp]);
            cable.fromPort = varToText(child[fromPortProp]);
            cable.to = varToInt(child[toProp]);
            cable.toPort = varToText(child[toPortProp]);
            cable.colour = varToInt(child[colourProp]);
            patch.cables.push_back(std::move(cable));
        }
    }
    return patch;
}

// A host cannot survive an exception from its calls into the plug-in: a state that cannot be written is
// written as nothing, and one that cannot be restored changes nothing.
void SurrgartenProcessor::getStateInformation(juce::MemoryBlock& destData)
try
{
    juce::ValueTree state(stateType);
    state.setProperty(editorWidthProp, static_cast<int>(editorWidth), nullptr);
    state.setProperty(editorHeightProp, static_cast<int>(editorHeight), nullptr);
    state.setProperty(editorZoomProp, static_cast<double>(editorZoom), nullptr);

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

    editorWidth = editorSizeWithinLimits(varToDouble(tree[editorWidthProp]), minEditorWidth, maxEditorWidth);
    editorHeight = editorSizeWithinLimits(varToDouble(tree[editorHeightProp]), minEditorHeight, maxEditorHeight);
    editorZoom = editorZoomWithinRange(varToDouble(tree[editorZoomProp]));

    // The parameter state is built here rather than handed over: JUCE would keep whatever else the state
    // holds (duplicate entries, a second "id" it matches on the first of and writes the last of, entries
    // without a value it writes back without one), and a parameter the state does not name would keep the
    // value it had before. So what plays after a restore would depend on the instance's past, and saving
    // it would not give back what was restored.
    juce::ValueTree parameterState(stateType);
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
