// Patch loading: what happens to the replaced modules with and without an open editor, on the message thread
// and from a host's thread.

#include "plugin_support.h"

#include "engine/templates.h"
#include "support/allocation_counter.h"
#include "tests/support/full_patch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

struct CountingListener : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

std::vector<sg::Module*> enginePointers(sg::Engine& engine)
{
    std::vector<sg::Module*> pointers;
    std::lock_guard editLock(engine.editMutex);
    for (const auto& module : engine.modules)
        pointers.push_back(module.get());
    return pointers;
}

std::vector<sg::Module*> retiredPointers(SurrgartenProcessor& processor)
{
    std::vector<sg::Module*> pointers;
    std::lock_guard lock(processor.retiredMutex);
    for (const auto& module : processor.retiredModules)
        pointers.push_back(module.get());
    return pointers;
}

template <typename Owned>
std::vector<sg::Module*> pointersOf(const std::vector<Owned>& modules)
{
    std::vector<sg::Module*> pointers;
    for (const auto& module : modules)
        pointers.push_back(module.get());
    return pointers;
}

// As a host restores state on a thread of its own.
void loadFromAnotherThread(SurrgartenProcessor& processor, const sg::PatchData& patch)
{
    std::thread([&] { processor.loadPatch(patch); }).join();
}

// A patch of the kind with the most memory: echoes, whose delay lines take 2 MiB each at 48 kHz.
sg::PatchData echoes()
{
    return sgtest::fullPatch("delay", 4);
}

juce::MemoryBlock savedStateOf(const sg::PatchData& patch)
{
    SurrgartenProcessor source;
    source.loadPatch(patch);
    juce::MemoryBlock saved;
    source.getStateInformation(saved);
    return saved;
}

// How far the bytes held rise above what was held before, at their peak, while a host restores the state
// again and again on the message thread, with no chance for the editor to run in between.
size_t peakGrowthOfRestores(const juce::MemoryBlock& saved, int restores, bool editorOpen)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (editorOpen)
        editor.reset(processor.createEditorIfNeeded());
    const size_t before = sgtest::bytesHeld();
    sgtest::resetPeakBytesHeld();
    for (int i = 0; i < restores; ++i)
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    return sgtest::peakBytesHeld() - before;
}

} // namespace

TEST(LoadPatch, WithoutAViewReplacedModulesDieAtOnce)
{
    SurrgartenProcessor processor;
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);
    CountingListener listener;
    processor.addChangeListener(&listener);

    const int destroyedBefore = sgtest::ConstantSource::destroyed.load();
    const auto oldOutput = processor.patchEngine.outputModule;
    processor.loadPatch(sg::makeTemplate(0));

    EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore + 1);
    EXPECT_TRUE(retiredPointers(processor).empty());
    ASSERT_EQ(processor.patchEngine.modules.size(), 1u);
    EXPECT_NE(processor.patchEngine.outputModule, oldOutput); // the output module is replaced too

    // On the message thread each load is heard before it returns, the same patch again too.
    EXPECT_EQ(listener.calls, 1);
    processor.loadPatch(sg::makeTemplate(0));
    EXPECT_EQ(listener.calls, 2);

    // From another thread it is heard later, two loads as one.
    loadFromAnotherThread(processor, sg::makeTemplate(1));
    loadFromAnotherThread(processor, sg::makeTemplate(2));
    EXPECT_TRUE(retiredPointers(processor).empty());
    EXPECT_EQ(listener.calls, 2);
    processor.dispatchPendingMessages();
    EXPECT_EQ(listener.calls, 3);
    processor.removeChangeListener(&listener);
}

TEST(LoadPatch, RestoresInARowOnTheMessageThreadHoldNoMoreWithTheEditorOpenThanWithout)
{
    const auto saved = savedStateOf(echoes());
    const size_t withoutEditor = peakGrowthOfRestores(saved, 8, false);
    const size_t withEditor = peakGrowthOfRestores(saved, 8, true);

    // Without the editor the old patch and the new one are held together, more than one patch's 8 MiB of delay
    // lines; with it, no more than that.
    EXPECT_GT(withoutEditor, size_t{8} << 20);
    EXPECT_LE(withEditor, withoutEditor + withoutEditor / 4);
}

TEST(LoadPatch, FromAnotherThreadOnlyThePatchTheRackShowsWaits)
{
    SurrgartenProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    processor.loadPatch(sg::makeTemplate(0));
    const size_t empty = sgtest::bytesHeld();
    processor.loadPatch(echoes()); // on the message thread the rack shows it at once
    const size_t patchBytes = sgtest::bytesHeld() - empty;
    const auto shown = enginePointers(processor.patchEngine);
    CountingListener listener;
    processor.addChangeListener(&listener);

    const size_t before = sgtest::bytesHeld();
    sgtest::resetPeakBytesHeld();
    for (int i = 0; i < 6; ++i)
        loadFromAnotherThread(processor, echoes());

    // The shown patch waits, in its order; every later one died as the next replaced it. At their peak the
    // loads held the waiting patch, the playing one and the one being built.
    EXPECT_EQ(retiredPointers(processor), shown);
    EXPECT_LT(sgtest::peakBytesHeld() - before, 2 * patchBytes + patchBytes / 2);

    // The rack takes it when the one message for all six loads reaches it.
    EXPECT_EQ(listener.calls, 0);
    processor.dispatchPendingMessages();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(retiredPointers(processor).empty());
    processor.removeChangeListener(&listener);
}

TEST(LoadPatch, ParkedModulesDieWhenTheRackCloses)
{
    SurrgartenProcessor processor;
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    const int destroyedBefore = sgtest::ConstantSource::destroyed.load();

    loadFromAnotherThread(processor, sg::makeTemplate(1));
    EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore); // its panel still points at it
    editor.reset();
    EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore + 1);
    EXPECT_TRUE(retiredPointers(processor).empty());
}

// The rack's side, step by step, with loads from another thread where a rack can least afford them: between
// its copy of the engine's module list and its panels for what it copied.
TEST(LoadPatch, AModuleAViewMayPointAtLivesUntilTheViewLetsGo)
{
    SurrgartenProcessor processor;
    auto view = std::make_unique<SurrgartenProcessor::PatchView>(processor);

    view->beginLook();
    const auto copied = enginePointers(processor.patchEngine);
    loadFromAnotherThread(processor, sg::makeTemplate(1));
    const auto unseen = enginePointers(processor.patchEngine);
    loadFromAnotherThread(processor, sg::makeTemplate(2));
    auto expected = copied;
    expected.insert(expected.end(), unseen.begin(), unseen.end());
    EXPECT_EQ(retiredPointers(processor), expected); // while it looks, the view may hold anything replaced

    // Once it shows what it copied, what it never saw goes, and what it shows stays.
    EXPECT_EQ(pointersOf(view->show({copied.begin(), copied.end()})), unseen);
    EXPECT_EQ(retiredPointers(processor), copied);
    loadFromAnotherThread(processor, sg::makeTemplate(3));
    EXPECT_EQ(retiredPointers(processor), copied);

    // The next look lets go of the old patch, and a view that closes lets go of everything.
    view->beginLook();
    const auto current = enginePointers(processor.patchEngine);
    EXPECT_EQ(pointersOf(view->show({current.begin(), current.end()})), copied);
    EXPECT_TRUE(retiredPointers(processor).empty());
    loadFromAnotherThread(processor, sg::makeTemplate(4));
    EXPECT_EQ(retiredPointers(processor), current);
    view.reset();
    EXPECT_TRUE(retiredPointers(processor).empty());
}

TEST(LoadPatch, APatchOverTheLimitChangesNothingAndParksNothing)
{
    SurrgartenProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    processor.dispatchPendingMessages();
    CountingListener listener;
    processor.addChangeListener(&listener);

    const auto before = enginePointers(processor.patchEngine);
    processor.loadPatch(sgtest::fullPatch("vco", sg::Engine::maxModules + 1));
    processor.dispatchPendingMessages();
    EXPECT_EQ(enginePointers(processor.patchEngine), before);
    EXPECT_TRUE(retiredPointers(processor).empty());
    EXPECT_EQ(listener.calls, 0);

    // At the limit it loads as any patch does.
    processor.loadPatch(sgtest::fullPatch("vco"));
    processor.dispatchPendingMessages();
    EXPECT_EQ(processor.patchEngine.modules.size(), static_cast<size_t>(sg::Engine::maxModules) + 1);
    EXPECT_EQ(listener.calls, 1);
    processor.removeChangeListener(&listener);
}
