#pragma once

// Where the editor puts what the end-to-end test clicks and looks at, read from the live components of a
// real processor and editor laid out without a window; and the instrument's state as the stand-alone
// application's settings file keeps it. One fact a line, words and numbers parted by blanks, for a shell
// script to read with `read`; editor pixels throughout. The program sg_e2e_layout prints these for the
// end-to-end test (tests/e2e/check_e2e.sh), which checks them against the screen.

#include "engine/patch_data.h"
#include "engine/registry.h"
#include "engine/templates.h"
#include "patchtext/PatchFiles.h"
#include "plugin/SurrgartenProcessor.h"
#include "ui/SurrgartenEditor.h"
#include "ui/rack/JackComponent.h"
#include "ui/rack/ModuleComponent.h"
#include "ui/rack/OutputPanel.h"
#include "ui/rack/PatchArea.h"
#include "ui/rack/RackGeometry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e
{

// What to lay out: the editor's size (0 by 0: the size a first start opens with), the rack's zoom (0: the
// rack chooses, as until the user sets one) and the patch.
struct LayoutRequest
{
    int width = 0;
    int height = 0;
    float zoom = 0.0f;
    sg::PatchData patch = sg::makeTemplate(1);
};

// ---------------------------------------------------------------------------------------------------------
// The request from the command line

// The words of a command line, taken one by one.
class Words
{
public:
    explicit Words(const std::vector<std::string>& all) : words(all) {}

    bool empty() const { return next == words.size(); }
    std::string take() { return next < words.size() ? words[next++] : std::string(); }

    template <typename Number>
    bool take(Number& value)
    {
        const auto word = take();
        const auto* end = word.data() + word.size();
        const auto [stop, fault] = std::from_chars(word.data(), end, value);
        return !word.empty() && fault == std::errc() && stop == end;
    }

private:
    const std::vector<std::string>& words;
    size_t next = 0;
};

// The kind of the patch's module with this id (the output module's too), or null.
inline const sg::ModuleSpec* kindOf(const sg::PatchData& patch, int32_t id)
{
    if (id == sg::outputModuleId)
        return sg::findSpec(sg::outputKind);
    for (const auto& module : patch.modules)
        if (module.id == id)
            return sg::findSpec(module.type);
    return nullptr;
}

inline bool hasPort(const std::vector<sg::PortSpec>& ports, const std::string& port)
{
    return std::any_of(ports.begin(), ports.end(), [&port](const sg::PortSpec& p) { return p.id == port; });
}

inline sg::PatchData::ModuleData* moduleWithId(sg::PatchData& patch, int32_t id)
{
    for (auto& module : patch.modules)
        if (module.id == id)
            return &module;
    return nullptr;
}

// The edits below answer with what is wrong, or nothing. Ports go by their ids ("saw", "in2"), so that a
// scenario reads as the panels are labelled; an added module takes the id after the highest.
inline std::string addModule(sg::PatchData& patch, const std::string& kind, int32_t x, int32_t row)
{
    if (kind == sg::outputKind || sg::findSpec(kind) == nullptr)
        return "no kind \"" + kind + "\" to add";
    int32_t id = 1;
    for (const auto& module : patch.modules)
        id = std::max(id, module.id + 1);
    patch.modules.push_back({id, kind, x, row, {}});
    return {};
}

inline std::string moveModule(sg::PatchData& patch, int32_t id, int32_t x, int32_t row)
{
    auto* module = moduleWithId(patch, id);
    if (module == nullptr)
        return "no module " + std::to_string(id) + " to move";
    module->x = x;
    module->row = row;
    return {};
}

inline std::string removeModule(sg::PatchData& patch, int32_t id)
{
    if (moduleWithId(patch, id) == nullptr)
        return "no module " + std::to_string(id) + " to remove";
    std::erase_if(patch.modules, [id](const auto& module) { return module.id == id; });
    std::erase_if(patch.cables, [id](const auto& cable) { return cable.from == id || cable.to == id; });
    return {};
}

inline std::string disconnect(sg::PatchData& patch, int32_t to, const std::string& toPort)
{
    const auto* kind = kindOf(patch, to);
    if (kind == nullptr || !hasPort(kind->inputs, toPort))
        return "no input " + std::to_string(to) + " " + toPort;
    std::erase_if(patch.cables, [to, &toPort](const auto& cable) { return cable.to == to && cable.toPort == toPort; });
    return {};
}

// A cable into an input replaces the one there, as in the rack.
inline std::string connect(sg::PatchData& patch, int32_t from, const std::string& fromPort, int32_t to,
                           const std::string& toPort)
{
    const auto* source = kindOf(patch, from);
    if (from == sg::outputModuleId || source == nullptr || !hasPort(source->outputs, fromPort))
        return "no output " + std::to_string(from) + " " + fromPort;
    if (auto fault = disconnect(patch, to, toPort); !fault.empty())
        return fault;
    patch.cables.push_back({from, fromPort, to, toPort, static_cast<int32_t>(patch.cables.size() % 7)});
    return {};
}

// One edit of the patch, named by its option; "?" for an option that is no edit.
inline std::string applyEdit(const std::string& option, Words& words, sg::PatchData& patch)
{
    int32_t id = 0, x = 0, row = 0, to = 0;
    std::string port, toPort;
    const auto wrong = [&option](const char* wanted) { return option + " wants " + wanted; };
    if (option == "--add")
    {
        const auto kind = words.take();
        return words.take(x) && words.take(row) ? addModule(patch, kind, x, row) : wrong("KIND X ROW");
    }
    if (option == "--move")
        return words.take(id) && words.take(x) && words.take(row) ? moveModule(patch, id, x, row) : wrong("ID X ROW");
    if (option == "--remove")
        return words.take(id) ? removeModule(patch, id) : wrong("ID");
    if (option == "--connect")
    {
        if (!words.take(id) || (port = words.take()).empty() || !words.take(to) || (toPort = words.take()).empty())
            return wrong("FROM OUTPUT TO INPUT");
        return connect(patch, id, port, to, toPort);
    }
    if (option == "--disconnect")
        return words.take(to) && !(toPort = words.take()).empty() ? disconnect(patch, to, toPort) : wrong("TO INPUT");
    return "?";
}

// The patch to start from: a factory patch by its index in the "Vorlagen" menu (0 is the empty rack), or a
// patch file.
inline std::string choosePatch(const std::string& option, Words& words, sg::PatchData& patch)
{
    if (option == "--factory")
    {
        int index = 0;
        if (!words.take(index) || index < 0 || index >= static_cast<int>(sg::templateNames().size()))
            return "--factory wants an index of a factory patch";
        patch = sg::makeTemplate(index);
        return {};
    }
    const auto file =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(words.take().c_str()));
    const auto result = patchfile::read(file);
    if (result.outcome != patchfile::ReadOutcome::patch)
        return "--file: " + file.getFullPathName().toStdString() + " holds no patch";
    patch = result.patch;
    return {};
}

// --size W H, --zoom Z, one of --factory N and --file PATCH, then edits in the order given: --add KIND X ROW,
// --move ID X ROW, --remove ID, --connect FROM OUTPUT TO INPUT, --disconnect TO INPUT. On a fault, nothing
// and what is wrong in `error`.
inline std::optional<LayoutRequest> parseLayoutRequest(const std::vector<std::string>& args, std::string& error)
{
    LayoutRequest request;
    Words words(args);
    while (!words.empty() && error.empty())
    {
        const auto option = words.take();
        if (option == "--size")
        {
            if (!words.take(request.width) || !words.take(request.height) || request.width <= 0 || request.height <= 0)
                error = "--size wants WIDTH HEIGHT";
        }
        else if (option == "--zoom")
        {
            if (!words.take(request.zoom) || request.zoom < 0.0f)
                error = "--zoom wants a zoom (0: the rack's own)";
        }
        else if (option == "--factory" || option == "--file")
            error = choosePatch(option, words, request.patch);
        else if ((error = applyEdit(option, words, request.patch)) == "?")
            error = "unknown option \"" + option + "\"";
    }
    if (!error.empty())
        return std::nullopt;
    return request;
}

// ---------------------------------------------------------------------------------------------------------
// The editor laid out

// A processor playing the requested patch and its editor at the requested size and zoom, laid out as in its
// window and caught up with the patch load, as the message loop would have it.
class LaidOutEditor
{
public:
    explicit LaidOutEditor(const LayoutRequest& request)
    {
        processor.loadPatch(request.patch);
        processor.editorWidth = request.width;
        processor.editorHeight = request.height;
        processor.editorZoom = request.zoom;
        editor.reset(dynamic_cast<SurrgartenEditor*>(processor.createEditorIfNeeded()));
        jassert(editor != nullptr);
        editor->setVisible(true);
        processor.dispatchPendingMessages();
    }

    SurrgartenProcessor processor;
    std::unique_ptr<SurrgartenEditor> editor;
};

inline std::string decimal(double value, const char* format = "%.3f")
{
    char text[40];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

inline std::string box(juce::Rectangle<int> r)
{
    return std::to_string(r.getX()) + ' ' + std::to_string(r.getY()) + ' ' + std::to_string(r.getWidth()) + ' ' +
           std::to_string(r.getHeight());
}

inline std::string box(juce::Rectangle<float> r)
{
    return decimal(r.getX()) + ' ' + decimal(r.getY()) + ' ' + decimal(r.getWidth()) + ' ' + decimal(r.getHeight());
}

inline std::string pixel(juce::Point<float> p)
{
    return std::to_string(juce::roundToInt(p.x)) + ' ' + std::to_string(juce::roundToInt(p.y));
}

template <typename Wanted>
Wanted* childOfType(const juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* wanted = dynamic_cast<Wanted*>(child))
            return wanted;
    return nullptr;
}

// The header's controls by their kind and text, the keyboard below the rack:
//   button X Y W H TEXT, label X Y W H TEXT, combobox X Y W H, slider X Y W H, keyboard X Y W H
inline void listHeader(const SurrgartenEditor& editor, std::ostream& out)
{
    for (auto* child : editor.getChildren())
    {
        if (!child->isVisible())
            continue;
        const auto at = box(child->getBounds());
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            out << "button " << at << ' ' << button->getButtonText().toStdString() << '\n';
        else if (auto* label = dynamic_cast<juce::Label*>(child))
            out << "label " << at << ' ' << label->getText().toStdString() << '\n';
        else if (dynamic_cast<juce::ComboBox*>(child) != nullptr)
            out << "combobox " << at << '\n';
        else if (dynamic_cast<juce::Slider*>(child) != nullptr)
            out << "slider " << at << '\n';
        else if (dynamic_cast<juce::MidiKeyboardComponent*>(child) != nullptr)
            out << "keyboard " << at << '\n';
    }
}

// The rack's frame: rack X Y W H (the whole rack), zoom Z (in effect), rackview X Y W H (what the viewport
// shows of the panels, its scroll bars aside), content X Y (where the rack's unzoomed point (0, 0) is), the
// top of each row that starts in the view (row R Y), and the output panel: output X Y W H, meters X Y W H
// (both meters with the gap between them), outputlane X Y W H (the part below its texts, knob and meters that
// cables into its jacks cross).
inline void listRackFrame(const SurrgartenEditor& editor, const rack::PatchArea& area, std::ostream& out)
{
    out << "rack " << box(editor.getLocalArea(&area, area.getLocalBounds())) << '\n';
    out << "zoom " << decimal(area.getZoom(), "%.9g") << '\n';
    if (const auto* viewport = childOfType<juce::Viewport>(area))
    {
        const juce::Rectangle<int> shown(viewport->getViewWidth(), viewport->getViewHeight());
        const auto view = editor.getLocalArea(viewport, shown);
        out << "rackview " << box(view) << '\n';
        const auto origin = editor.getLocalPoint(viewport->getViewedComponent(), juce::Point<float>());
        out << "content " << pixel(origin) << '\n';
        const auto rowTop = [&](int row) {
            return origin.y + static_cast<float>(rack::geometry::rowY(row)) * area.getZoom();
        };
        for (int row = 0; rowTop(row) < static_cast<float>(view.getBottom()); ++row)
            out << "row " << row << ' ' << decimal(rowTop(row)) << '\n';
    }
    if (const auto* output = childOfType<rack::OutputPanel>(area))
    {
        out << "output " << box(editor.getLocalArea(output, output->getLocalBounds())) << '\n';
        const auto meters = editor.getLocalArea(output, output->meterBounds()).getSmallestIntegerContainer();
        out << "meters " << box(meters) << '\n';
        out << "outputlane " << box(editor.getLocalArea(output, output->cableLane())) << '\n';
    }
}

inline juce::Point<float> centreOf(const juce::Component& relativeTo, const juce::Component& c)
{
    return relativeTo.getLocalPoint(&c, c.getLocalBounds().toFloat().getCentre());
}

inline std::string portName(const rack::JackComponent& jack)
{
    const auto* panel = jack.findParentComponentOfClass<rack::ModuleComponent>();
    const auto* kind = panel != nullptr ? &panel->getSpec() : sg::findSpec(sg::outputKind);
    const auto& ports = jack.isOutput ? kind->outputs : kind->inputs;
    return jack.port >= 0 && jack.port < static_cast<int>(ports.size()) ? ports[static_cast<size_t>(jack.port)].id
                                                                        : "?";
}

// The value text of each knob on a panel: valuetext ID PARAM X Y W H.
inline void listValueTexts(const SurrgartenEditor& editor, const rack::ModuleComponent& panel, std::ostream& out)
{
    const auto& params = panel.getSpec().paramSpecs;
    for (const auto& view : panel.paramViews())
    {
        if (view.slider == nullptr || !view.slider->isVisible())
            continue;
        if (const auto* text = childOfType<juce::Label>(*view.slider); text != nullptr && text->isVisible())
            out << "valuetext " << panel.getModule().id << ' ' << params[static_cast<size_t>(view.index)].id << ' '
                << box(editor.getLocalArea(text, text->getLocalBounds().toFloat()).getSmallestIntegerContainer())
                << '\n';
    }
}

// Every panel, every knob's value text and every jack that shows (scrolled out of the view or not):
//   panel ID KIND X ROW LEFT TOP WIDTH HEIGHT   (the module's place in the rack, then its bounds)
//   valuetext ID PARAM X Y W H                  (a knob's value text below it, by the parameter's id)
//   jack ID in|out PORT NAME X Y                (its centre; the output panel's L and R are module 0's)
// The jacks come back in `jacks`.
inline void listPanelsAndJacks(const SurrgartenEditor& editor, const juce::Component& parent, std::ostream& out,
                               std::vector<const rack::JackComponent*>& jacks)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible())
            continue;
        if (const auto* panel = dynamic_cast<rack::ModuleComponent*>(child))
        {
            const auto& module = panel->getModule();
            out << "panel " << module.id << ' ' << module.moduleSpec->id << ' ' << module.x.load() << ' '
                << module.row.load() << ' ' << box(editor.getLocalArea(panel, panel->getLocalBounds().toFloat()))
                << '\n';
            listValueTexts(editor, *panel, out);
        }
        if (const auto* jack = dynamic_cast<rack::JackComponent*>(child))
        {
            out << "jack " << jack->moduleId << (jack->isOutput ? " out " : " in ") << jack->port << ' '
                << portName(*jack) << ' ' << pixel(centreOf(editor, *jack)) << '\n';
            jacks.push_back(jack);
        }
        listPanelsAndJacks(editor, *child, out, jacks);
    }
}

inline const rack::JackComponent* findJack(const std::vector<const rack::JackComponent*>& jacks, int32_t moduleId,
                                           bool isOutput, int32_t port)
{
    for (const auto* jack : jacks)
        if (jack->moduleId == moduleId && jack->isOutput == isOutput && jack->port == port)
            return jack;
    return nullptr;
}

// Points along the curve the rack draws for every cable whose two jacks show (the rack's own curve: it hangs no
// lower than the view's bottom edge, and a cable into the output panel from a module hidden behind the panel
// starts at the view's edge), every 2 % of the way:
//   cable FROM OUTPUT TO INPUT PERCENT X Y
inline void listCables(const SurrgartenEditor& editor, const rack::PatchArea& area,
                       const std::vector<const rack::JackComponent*>& jacks, std::ostream& out)
{
    const auto* processor = dynamic_cast<SurrgartenProcessor*>(editor.getAudioProcessor());
    if (processor == nullptr)
        return;
    for (const auto& cable : processor->patchEngine.getCables())
    {
        const auto* from = findJack(jacks, cable.from, true, cable.fromPort);
        const auto* to = findJack(jacks, cable.to, false, cable.toPort);
        const auto drawn = area.cableCurveOf(cable);
        if (from == nullptr || to == nullptr || !drawn)
            continue;
        const auto& curve = *drawn;
        const auto name = "cable " + std::to_string(cable.from) + ' ' + portName(*from) + ' ' +
                          std::to_string(cable.to) + ' ' + portName(*to) + ' ';
        for (int percent = 0; percent <= 100; percent += 2)
        {
            const auto p = rack::geometry::pointOnCurve(curve, static_cast<float>(percent) / 100.0f);
            out << name << percent << ' ' << pixel(editor.getLocalPoint(&area, p)) << '\n';
        }
    }
}

// Everything above, headed by "editor W H".
inline void listLayout(const SurrgartenEditor& editor, std::ostream& out)
{
    out << "editor " << editor.getWidth() << ' ' << editor.getHeight() << '\n';
    listHeader(editor, out);
    const auto* area = childOfType<rack::PatchArea>(editor);
    if (area == nullptr)
        return;
    listRackFrame(editor, *area, out);
    std::vector<const rack::JackComponent*> jacks;
    listPanelsAndJacks(editor, *area, out, jacks);
    listCables(editor, *area, jacks, out);
}

// ---------------------------------------------------------------------------------------------------------
// The saved state

// The instrument's state in a stand-alone application's settings file, where JUCE keeps it as "filterState":
// "SIZE." and JUCE's base64 text of the binary XML block the processor writes. Null when there is none.
inline std::unique_ptr<juce::XmlElement> savedState(const juce::File& settingsFile)
{
    juce::PropertiesFile::Options readOnly;
    readOnly.doNotSave = true;
    const juce::PropertiesFile settings(settingsFile, readOnly);
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(settings.getValue("filterState")) || block.isEmpty())
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// root TAG, editor WIDTH HEIGHT ZOOM (as stored, "-" where missing), param ID VALUE for each host parameter,
// then the patch: module ID KIND X ROW, cable FROM OUTPUT TO INPUT.
inline void listState(const juce::XmlElement& state, std::ostream& out)
{
    const auto text = [](const juce::XmlElement& e, const char* name) {
        return e.getStringAttribute(name, "-").toStdString();
    };
    out << "root " << state.getTagName().toStdString() << '\n';
    out << "editor " << text(state, "editorWidth") << ' ' << text(state, "editorHeight") << ' '
        << text(state, "editorZoom") << '\n';
    for (const auto* param : state.getChildWithTagNameIterator("PARAM"))
        out << "param " << text(*param, "id") << ' ' << text(*param, "value") << '\n';
    const auto* patch = state.getChildByName("PATCH");
    if (patch == nullptr)
        return;
    for (const auto* module : patch->getChildWithTagNameIterator("MODULE"))
        out << "module " << text(*module, "id") << ' ' << text(*module, "type") << ' ' << text(*module, "x") << ' '
            << text(*module, "row") << '\n';
    for (const auto* cable : patch->getChildWithTagNameIterator("CABLE"))
        out << "cable " << text(*cable, "from") << ' ' << text(*cable, "fromPort") << ' ' << text(*cable, "to") << ' '
            << text(*cable, "toPort") << '\n';
}

// A settings file from which the stand-alone application starts with the request's window size, zoom and
// patch, in the form the application keeps its own (its audio set-up left to the defaults).
inline bool writeSettings(const LayoutRequest& request, const juce::File& settingsFile)
{
    SurrgartenProcessor processor;
    processor.loadPatch(request.patch);
    processor.editorWidth = request.width;
    processor.editorHeight = request.height;
    processor.editorZoom = request.zoom;
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings(settingsFile, options);
    settings.setValue("filterState", state.toBase64Encoding());
    return settings.save();
}

} // namespace e2e
