#pragma once

// Counts the repaints a component asks for, as its parent's screen would receive them: no window needed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace paneltest
{

struct RepaintLog
{
    int whole = 0;
    std::vector<juce::Rectangle<int>> areas;

    int total() const { return whole + static_cast<int>(areas.size()); }
    void clear()
    {
        whole = 0;
        areas.clear();
    }
};

// Hooks into JUCE's repaint path through the component's cached-image slot. Painting the component while
// it is installed would paint nothing, so tests take it off (stop()) before they paint.
class CountRepaints
{
public:
    explicit CountRepaints(juce::Component& c) : component(c)
    {
        component.setCachedComponentImage(new Counter(*log));
        log->clear(); // installing it repaints once
    }
    ~CountRepaints() { stop(); }

    void stop()
    {
        if (component.getCachedComponentImage() != nullptr)
            component.setCachedComponentImage(nullptr);
    }

    RepaintLog& operator*() { return *log; }
    RepaintLog* operator->() { return log.get(); }

private:
    struct Counter : juce::CachedComponentImage
    {
        explicit Counter(RepaintLog& l) : log(l) {}
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override
        {
            ++log.whole;
            return true;
        }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            log.areas.push_back(area);
            return true;
        }
        void releaseResources() override {}
        RepaintLog& log;
    };

    juce::Component& component;
    std::unique_ptr<RepaintLog> log = std::make_unique<RepaintLog>();
};

} // namespace paneltest
