/*
 * Gives the editing tests a live rack over a processor, and the mouse gestures they repeat. The
 * constructor loads the patch, sets zoom 1, opens the editor and uses the editor's PatchArea; if
 * there is no editor or no rack in it, it builds a rack of its own at width by height. Pending
 * messages then run before the Mouse is made over that rack. Lookups go from module id to panel,
 * then to a jack through the port's index in the spec's port list. Gestures press, drag in quarter
 * steps and release, all in rack coordinates from centre().
 */
#include "editing_support.h"

#include "engine/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace juce
{
// JUCE's own one-message step of its dispatch loop; the loop itself is not built without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace editingtest
{

// The loop stops at the first call that dispatches nothing, or after 1000 messages, so a message
// that keeps posting itself cannot hang a test.
void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Ids follow the order of the list: three Placed entries become modules 1, 2 and 3. The last field
// stays empty and no cables are made.
sg::PatchData patchOf(const std::vector<Placed>& modules)
{
    sg::PatchData patch;
    int id = 1;
    for (const auto& m : modules)
        patch.modules.push_back({id++, m.kind, m.x, m.row, {}});
    return patch;
}

// Returns the first matching position in the spec's list. It throws for an unknown id rather than
// returning an index, so a misspelt port stops the test where it is named.
int portIndex(const std::vector<sg::PortSpec>& ports, const std::string& id)
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].id == id)
            return static_cast<int>(i);
    throw std::invalid_argument("no port " + id);
}

// The zoom is set before the editor is created, so the rack opens at zoom 1 and not at whatever
// the processor held.
RackFixture::RackFixture(const sg::PatchData& patch, int width, int height)
{
    processor.loadPatch(patch);
    processor.editorZoom = 1.0f;
    editor.reset(processor.createEditorIfNeeded());
    // createEditorIfNeeded may give no editor. Then the fallback below builds a bare rack instead.
    if (editor != nullptr)
    {
        // The editor gives its rack all but 32 pixels of its width and 246 of its height (header, keyboard).
        editor->setSize(width + 32, height + 246);
        area = uitest::findComponent<rack::PatchArea>(*editor);
    }
    // This runs both without an editor and when the editor holds no PatchArea. The rack made here
    // belongs to ownRack, and area only points at it.
    if (area == nullptr)
    {
        ownRack = std::make_unique<rack::PatchArea>(processor);
        ownRack->setBounds(0, 0, width, height);
        ownRack->setVisible(true);
        area = ownRack.get();
    }
    // Work that was posted while loading and laying out runs before any gesture, so the panels and
    // jacks already stand where they will be found.
    runPendingMessages();
    mouse = std::make_unique<uitest::Mouse>(*area);
}

// The mouse points at area, which lives in ownRack or inside the editor, so it goes first.
RackFixture::~RackFixture()
{
    mouse.reset();
    ownRack.reset();
    editor.reset();
}

// This is a linear search over the engine's modules and gives null for an unknown id. The pointer
// stays owned by the engine.
sg::Module* RackFixture::module(int id) const
{
    for (const auto& m : processor.patchEngine.modules)
        if (m->id == id)
            return m.get();
    return nullptr;
}

juce::Point<int> RackFixture::position(int id) const
{
    const auto* m = module(id);
    // An unknown id gives (-1, -1), which no placed module has.
    return m != nullptr ? juce::Point<int>(m->x.load(), m->row.load()) : juce::Point<int>(-1, -1);
}

// This throws when no panel shows the module, for example after a removal that has already run.
rack::ModuleComponent& RackFixture::panel(int id) const
{
    for (const auto& p : area->getPanels())
        if (p->getModule().id == id)
            return *p;
    throw std::invalid_argument("no panel " + std::to_string(id));
}

rack::JackComponent& RackFixture::output(int id, const std::string& port) const
{
    auto& p = panel(id);
    return *p.outputJack(portIndex(p.getSpec().outputs, port));
}

rack::JackComponent& RackFixture::input(int id, const std::string& port) const
{
    // The output module has no panel among getPanels(). Its jacks come from the rack's output
    // panel, indexed in the output kind's spec.
    if (id == sg::outputModuleId)
        return *area->getOutputPanel().inputJack(portIndex(sg::findSpec(sg::outputKind)->inputs, port));
    auto& p = panel(id);
    return *p.inputJack(portIndex(p.getSpec().inputs, port));
}

juce::Viewport& RackFixture::viewport() const
{
    return *uitest::findComponent<juce::Viewport>(*area);
}

juce::Component& RackFixture::overlay() const
{
    return *uitest::findComponent<rack::CableOverlay>(*area);
}

void RackFixture::chooseFromModuleMenu(int id, const juce::String& text)
{
    ASSERT_TRUE(uitest::choose(area->makeModuleMenu(panel(id)), text)) << "no item " << text << " for " << id;
}

juce::Point<float> RackFixture::centre(const juce::Component& c) const
{
    return area->getLocalPoint(&c, c.getLocalBounds().toFloat().getCentre());
}

// The drag makes four moves at quarter fractions. From (0,0) to (100,40) they are (25,10),
// (50,20), (75,30) and (100,40), then the release comes at the target.
void RackFixture::dragCable(const rack::JackComponent& from, juce::Point<float> to)
{
    const auto start = centre(from);
    mouse->press(start);
    for (int step = 1; step <= 4; ++step)
        mouse->drag(start + (to - start) * (static_cast<float>(step) / 4.0f));
    mouse->release(to);
}

void RackFixture::dragCable(const rack::JackComponent& from, const rack::JackComponent& to)
{
    const auto start = centre(from);
    const auto end = centre(to);
    mouse->press(start);
    // Only three quarter steps go to the measured end here. The last move and the release measure
    // the jack again.
    for (int step = 1; step <= 3; ++step)
        mouse->drag(start + (end - start) * (static_cast<float>(step) / 4.0f));
    // The jack may have scrolled while the cable hung near an edge: aim at where it is now.
    mouse->drag(centre(to));
    mouse->release(centre(to));
}

void RackFixture::dragPanel(const rack::ModuleComponent& p, juce::Point<float> by)
{
    // On the panel's face, clear of the title's close cross.
    const auto grab = area->getLocalPoint(&p, juce::Point<float>(12.0f, 26.0f));
    // The press comes 12 by 26 pixels into the panel. The assertion below stops the drag if a jack
    // or another child took the press instead.
    mouse->press(grab);
    ASSERT_EQ(mouse->target(), &p) << "the panel's face takes the press";
    for (int step = 1; step <= 4; ++step)
        mouse->drag(grab + by * (static_cast<float>(step) / 4.0f));
    // The release comes at the last drag position, which is grab + by.
    mouse->release();
}

} // namespace editingtest
