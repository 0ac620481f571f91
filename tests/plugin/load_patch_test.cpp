// Patch loading: what happens to the replaced modules with and without an open editor.

#include "plugin_support.h"

#include "engine/templates.h"
#include "tests/support/full_patch.h"

#include <gtest/gtest.h>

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

} // namespace

TEST(LoadPatch, WithoutAnEditorReplacedModulesDieAtOnce)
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

    // The same patch again still tells the rack to look.
    processor.loadPatch(sg::makeTemplate(0));
    processor.dispatchPendingMessages();
    EXPECT_EQ(listener.calls, 1); // two sends before delivery arrive as one
    processor.removeChangeListener(&listener);
}

TEST(LoadPatch, WithAnEditorBothSetsWaitInOrderForTheRack)
{
    SurrgartenProcessor processor;
    sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    CountingListener listener;
    processor.addChangeListener(&listener);

    const int destroyedBefore = sgtest::ConstantSource::destroyed.load();
    const auto firstSet = enginePointers(processor.patchEngine);
    processor.loadPatch(sg::makeTemplate(2));
    const auto secondSet = enginePointers(processor.patchEngine);
    processor.loadPatch(sg::makeTemplate(1));

    auto expected = firstSet;
    expected.insert(expected.end(), secondSet.begin(), secondSet.end());
    EXPECT_EQ(retiredPointers(processor), expected);
    EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore); // panels may still point at it

    // The editor's rack takes both sets when the change message reaches it.
    processor.dispatchPendingMessages();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(retiredPointers(processor).empty());
    EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore + 1);
    processor.removeChangeListener(&listener);
    editor.reset();

    // With the editor gone, loads destroy again.
    processor.loadPatch(sg::makeTemplate(1));
    EXPECT_TRUE(retiredPointers(processor).empty());
}

TEST(LoadPatch, ParkedModulesDieWithTheProcessor)
{
    const int destroyedBefore = sgtest::ConstantSource::destroyed.load();
    {
        SurrgartenProcessor processor;
        sgtest::addConstantSource(processor.patchEngine, 1.0f, 1.0f);
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        processor.loadPatch(sg::makeTemplate(1));
        editor.reset();
        EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore);
    }
    EXPECT_EQ(sgtest::ConstantSource::destroyed.load(), destroyedBefore + 1);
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
