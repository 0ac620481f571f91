#pragma once

// A real rack over a real processor for the editing tests, with the mouse gestures those tests repeat.

#include "engine/patch_data.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/rack/PatchArea.h"
#include "ui_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace editingtest
{

// Runs the message-thread calls posted so far: deferred removals and synchronisations, change messages.
void runPendingMessages();

// A patch of the given kinds, ids from 1, each at its x and row, without cables.
struct Placed
{
    std::string kind;
    int x = 0;
    int row = 0;
};
sg::PatchData patchOf(const std::vector<Placed>& modules);

// The processor with a patch, an editor open on it (so that a patch load parks the replaced modules for
// the rack, as in the application) and a rack at zoom 1. When the processor's editor carries a rack, that
// rack is the one tested.
class RackFixture
{
public:
    explicit RackFixture(const sg::PatchData& patch = {}, int width = 1700, int height = 1000);
    ~RackFixture();

    rack::ModuleComponent& panel(int id) const;
    // Jacks by port id; module id 0 gives the output panel's "l" and "r".
    rack::JackComponent& output(int id, const std::string& port) const;
    rack::JackComponent& input(int id, const std::string& port) const;
    // In rack coordinates.
    juce::Point<float> centre(const juce::Component& c) const;

    // Press on one jack, move to the other in a few steps, release there.
    void dragCable(const rack::JackComponent& from, const rack::JackComponent& to);
    // Press on one jack, move to a point, release there.
    void dragCable(const rack::JackComponent& from, juce::Point<float> to);
    // Grabs a panel near its top-left corner and lets it go with its top-left moved by `by` (rack pixels).
    void dragPanel(const rack::ModuleComponent& panel, juce::Point<float> by);

    // The rack's view, and the layer its cables are painted on.
    juce::Viewport& viewport() const;
    juce::Component& overlay() const;
    // Picks the item with this text from the context menu of the module's panel, as a click would.
    void chooseFromModuleMenu(int id, const juce::String& text);

    std::vector<sg::Cable> cables() const { return processor.patchEngine.getCables(); }
    sg::Module* module(int id) const;
    juce::Point<int> position(int id) const; // (x, row)

    uitest::ScopedHouseLook look;
    SurrgartenProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<rack::PatchArea> ownRack;
    rack::PatchArea* area = nullptr;
    std::unique_ptr<uitest::Mouse> mouse;
};

int portIndex(const std::vector<sg::PortSpec>& ports, const std::string& id);

} // namespace editingtest
