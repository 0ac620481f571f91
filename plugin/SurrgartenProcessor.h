#pragma once

#include "engine/engine.h"
#include "engine/patch_data.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The audio plug-in: owns the patch engine, the host parameters, the on-screen keyboard's notes, the
// remembered editor size and zoom, and the replaced modules that an open rack may still show.
class SurrgartenProcessor : public juce::AudioProcessor, public juce::ChangeBroadcaster
{
public:
    // Editor size limits: a saved state may only ask for a window the editor can actually take.
    static constexpr int minEditorWidth = 1100;
    static constexpr int minEditorHeight = 700;
    static constexpr int maxEditorWidth = 3400;
    static constexpr int maxEditorHeight = 2200;
    // The rack's zoom: its range, and where a new rack starts before it chooses one for its height.
    static constexpr float minEditorZoom = 0.4f;
    static constexpr float maxEditorZoom = 1.5f;
    static constexpr float defaultEditorZoom = 0.8f;

    // The host parameters' ids, which hosts and saved states keep.
    static constexpr const char* volumeParameterId = "volume";
    static constexpr const char* voicesParameterId = "voices";
    // A macro's, by its index from 0 to sg::numMacros - 1: "makro1" to "makro8".
    static juce::String macroParameterId(int macro);

    // A saved editor width or height within its limits, a saved zoom within its range. Anything not above 0,
    // or not a number, is 0: "not set".
    static int32_t editorSizeWithinLimits(double size, int minimum, int maximum);
    static float editorZoomWithinRange(double zoom);

    SurrgartenProcessor();
    ~SurrgartenProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The patch tree of a patch and back (patchtree::toTree, patchtree::toPatch), as the saved state holds it.
    static juce::ValueTree patchToTree(const sg::PatchData& patch);
    static sg::PatchData treeToPatch(const juce::ValueTree& tree);

    // Swaps a whole patch into the engine. Of the replaced modules only those a PatchView may point at wait in
    // retiredModules; the rest die at once. On the message thread the listeners hear of the load before it
    // returns, so an open rack lets go of the old patch at once; from another thread they hear of it later.
    void loadPatch(const sg::PatchData& patch);

    // What a view of the patch (the rack) tells the processor about the modules it points at by plain pointer,
    // so that a replaced module lives exactly as long as a view may point at it. It registers for its own
    // lifetime; everything it does takes retiredMutex alone.
    class PatchView
    {
    public:
        explicit PatchView(SurrgartenProcessor& processor);
        // Destroys the waiting modules that no other view may point at: the view's pointers are gone by now.
        ~PatchView();

        // Called before the view copies the engine's module list: until it shows what it took, every module a
        // load replaces waits, since the copy may hold it.
        void beginLook();
        // The modules the view may point at from now on; ends a look. Hands back the waiting modules that no
        // view may point at any more, for the caller to destroy once no lock is held.
        [[nodiscard]] std::vector<std::unique_ptr<sg::Module>> show(std::vector<const sg::Module*> modules);

    private:
        friend class SurrgartenProcessor;
        bool mayPointAt(const sg::Module* module) const;

        SurrgartenProcessor& owner;
        bool looking = false;
        std::vector<const sg::Module*> shown; // sorted

        JUCE_DECLARE_NON_COPYABLE(PatchView)
    };

    // What the editor and its rack use directly.
    sg::Engine patchEngine;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    int32_t editorWidth = 0;
    int32_t editorHeight = 0;
    float editorZoom = 0.0f;
    std::mutex retiredMutex;
    std::vector<std::unique_ptr<sg::Module>> retiredModules;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Under retiredMutex.
    bool someViewMayPointAt(const sg::Module* module) const;
    std::vector<std::unique_ptr<sg::Module>> takeRetiredNoViewPointsAt();

    std::vector<sg::MidiEvent> midiEvents;
    std::vector<float> scratch;
    size_t carriedEvents = 0;
    std::atomic<float>* volumeValue = nullptr;
    std::atomic<float>* voicesValue = nullptr;
    std::array<std::atomic<float>*, sg::numMacros> macroValues{};
    std::vector<const PatchView*> patchViews; // under retiredMutex

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SurrgartenProcessor)
};
