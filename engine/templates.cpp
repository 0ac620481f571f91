/*
 * Builds the factory patches as plain PatchData, one function per template, with makeTemplate
 * picking one by menu index and templateNames giving the matching menu labels. Each template
 * function adds modules through a Builder and then wires them by the ids add handed back. Builder
 * numbers the modules in the order they are added and places each at a running x within its row.
 * It also colours each cable from how many cables came before it. The order of add and wire calls
 * therefore fixes every module's id and position and every cable's colour.
 */
#include "engine/templates.h"

#include "engine/registry.h"

#include <utility>

namespace sg
{

namespace
{

using Values = std::vector<std::pair<std::string, float>>;

// Packs modules into rows left to right, numbers them from 1 and cycles the cables through the palette.
class Builder
{
public:
    // Takes the next id and places the module at the row's current x, then moves that row's cursor
    // right by the module's width. row must be 0..7, since it indexes the eight cursors directly.
    int add(const std::string& type, int row, Values values)
    {
        const int id = nextId++;
        const ModuleSpec* spec = findSpec(type);
        const int x = rowCursors[row];
        // Known kinds advance by 15 per HP, so a 9 HP module placed at x 0 puts the next one in
        // that row at x 135. A type findSpec does not know advances by a flat 120.
        rowCursors[row] += spec != nullptr ? spec->widthHp * 15 : 120;
        patch.modules.push_back({id, type, x, row, std::move(values)});
        return id;
    }

    // Colour is the number of cables already added, modulo 7. The first cable gets colour 0 and
    // the eighth wraps back to 0.
    void wire(int from, const std::string& fromPort, int to, const std::string& toPort)
    {
        const int colour = static_cast<int>(patch.cables.size()) % 7;
        patch.cables.push_back({from, fromPort, to, toPort, colour});
    }

    // Public, so each template function returns it by copy once all modules and cables are in.
    PatchData patch;

private:
    // Ids start at 1 and rise by one per add call, so in every template the first module added has
    // id 1.
    int nextId = 1;
    // One x cursor per row, zero-initialised, so the first module of each row sits at x 0.
    int rowCursors[8] = {};
};

// Two vco modules with opposite fine settings feed the crossfader. Everything up to the VCA sits
// in row 0, and the mixer, delay and reverb sit in row 1.
PatchData subtractive()
{
    Builder b;
    const int vco1 = b.add("vco", 0, {{"form", 2.0f}, {"fine", -6.0f}});
    const int vco2 = b.add("vco", 0, {{"form", 2.0f}, {"fine", 6.0f}});
    const int fade = b.add("xfade", 0, {{"fade", 0.5f}});
    const int filter = b.add("vcf", 0, {{"cutoff", 700.0f}, {"reso", 0.35f}, {"cvdepth", 0.45f}, {"keytrack", 0.3f}});
    const int filterEnv = b.add("adsr", 0, {{"a", 0.005f}, {"d", 0.5f}, {"s", 0.25f}, {"r", 0.5f}});
    const int ampEnv = b.add("adsr", 0, {{"a", 0.008f}, {"d", 0.3f}, {"s", 0.7f}, {"r", 0.45f}});
    const int vca = b.add("vca", 0, {});
    const int mixer = b.add("mixer", 1, {});
    const int echo = b.add("delay", 1, {{"sync", 5.0f}, {"mix", 0.22f}, {"feedback", 0.35f}});
    const int reverb = b.add("reverb", 1, {{"mix", 0.25f}});

    // From here the wiring order sets the cable colours, starting at 0 and wrapping after the
    // seventh cable.
    b.wire(vco1, "saw", fade, "a");
    b.wire(vco2, "saw", fade, "b");
    b.wire(fade, "out", filter, "in");
    b.wire(filterEnv, "env", filter, "cutoff");
    b.wire(filter, "lp", vca, "in");
    b.wire(ampEnv, "env", vca, "cv");
    b.wire(vca, "out", mixer, "in1");
    b.wire(mixer, "l", echo, "l");
    b.wire(mixer, "r", echo, "r");
    b.wire(echo, "l", reverb, "l");
    b.wire(echo, "r", reverb, "r");
    b.wire(reverb, "l", outputModuleId, "l");
    b.wire(reverb, "r", outputModuleId, "r");
    return b.patch;
}

// The sequencer and quantiser open row 0, and the voice chain goes in row 1. The delay and reverb
// are added last but into row 0, so they sit to the right of the quantiser.
PatchData sequencerGroove()
{
    Builder b;
    const int seq = b.add("seq", 0,
                          {{"div", 3.0f},
                           {"gatelen", 0.4f},
                           {"step1", 0.0f},
                           {"step2", 12.0f},
                           {"step3", 3.0f},
                           {"step4", 7.0f},
                           {"step5", 0.0f},
                           {"step6", 10.0f},
                           {"step7", 7.0f},
                           {"step8", 15.0f},
                           {"gate4", 0.0f}});
    const int quant = b.add("quant", 0, {{"scale", 2.0f}, {"root", 9.0f}});
    const int vco = b.add("vco", 1, {{"oct", -1.0f}});
    const int ladder = b.add("ladder", 1, {{"cutoff", 350.0f}, {"reso", 0.55f}, {"cvdepth", 0.55f}, {"drive", 0.35f}});
    const int filterEnv = b.add("adsr", 1, {{"a", 0.002f}, {"d", 0.22f}, {"s", 0.0f}, {"r", 0.15f}});
    const int ampEnv = b.add("adsr", 1, {{"a", 0.002f}, {"d", 0.25f}, {"s", 0.3f}, {"r", 0.12f}});
    const int vca = b.add("vca", 1, {});
    const int echo = b.add("delay", 0, {{"sync", 5.0f}, {"pingpong", 1.0f}, {"mix", 0.3f}, {"feedback", 0.45f}});
    const int reverb = b.add("reverb", 0, {{"mix", 0.2f}, {"size", 0.55f}});

    b.wire(seq, "voct", quant, "in");
    b.wire(quant, "out", vco, "voct");
    b.wire(vco, "saw", ladder, "in");
    // The one gate output fans out to both envelopes, so filter and amplitude start together on
    // each step.
    b.wire(seq, "gate", filterEnv, "gate");
    b.wire(seq, "gate", ampEnv, "gate");
    b.wire(filterEnv, "env", ladder, "cutoff");
    b.wire(ladder, "lp24", vca, "in");
    b.wire(ampEnv, "env", vca, "cv");
    // The VCA's single output goes only into the delay's left input, and the delay's two outputs
    // carry on in stereo.
    b.wire(vca, "out", echo, "l");
    b.wire(echo, "l", reverb, "l");
    b.wire(echo, "r", reverb, "r");
    b.wire(reverb, "l", outputModuleId, "l");
    b.wire(reverb, "r", outputModuleId, "r");
    return b.patch;
}

// The string output goes both into the EQ and, on a second cable, into the scope in row 1.
PatchData pluckedHarp()
{
    Builder b;
    const int string = b.add("string", 0, {{"decay", 4.0f}, {"bright", 0.55f}});
    const int eq = b.add("eq", 0, {{"low", 2.0f}, {"high", 3.0f}});
    const int chorus = b.add("chorus", 0, {{"mix", 0.4f}});
    const int reverb = b.add("reverb", 0, {{"mix", 0.35f}, {"size", 0.8f}});
    const int scope = b.add("scope", 1, {});

    b.wire(string, "out", eq, "in");
    b.wire(eq, "out", chorus, "l");
    b.wire(chorus, "l", reverb, "l");
    b.wire(chorus, "r", reverb, "r");
    b.wire(string, "out", scope, "a");
    b.wire(reverb, "l", outputModuleId, "l");
    b.wire(reverb, "r", outputModuleId, "r");
    return b.patch;
}

// Cutoff is moved by the LFO's triangle rather than by the envelope, which only drives the VCA.
PatchData arpeggio()
{
    Builder b;
    const int arp = b.add("arp", 0, {{"octaves", 2.0f}, {"div", 3.0f}, {"gatelen", 0.6f}});
    const int vco = b.add("vco", 0, {{"form", 2.6f}});
    const int filter = b.add("vcf", 0, {{"cutoff", 1500.0f}, {"reso", 0.45f}, {"cvdepth", 0.6f}});
    const int lfo = b.add("lfo", 0, {{"sync", 3.0f}});
    const int env = b.add("adsr", 1, {{"a", 0.002f}, {"d", 0.18f}, {"s", 0.2f}, {"r", 0.2f}});
    const int vca = b.add("vca", 1, {});
    const int echo = b.add("delay", 1, {{"sync", 5.0f}, {"pingpong", 1.0f}, {"mix", 0.35f}, {"feedback", 0.5f}});
    const int reverb = b.add("reverb", 1, {{"mix", 0.3f}});

    b.wire(arp, "voct", vco, "voct");
    b.wire(vco, "out", filter, "in");
    b.wire(lfo, "tri", filter, "cutoff");
    b.wire(filter, "lp", vca, "in");
    b.wire(arp, "gate", env, "gate");
    b.wire(env, "env", vca, "cv");
    b.wire(vca, "out", echo, "l");
    b.wire(echo, "l", reverb, "l");
    b.wire(echo, "r", reverb, "r");
    b.wire(reverb, "l", outputModuleId, "l");
    b.wire(reverb, "r", outputModuleId, "r");
    return b.patch;
}

// Two sine oscillators feed the ring modulator, with the second one an octave up and retuned.
PatchData bells()
{
    Builder b;
    const int carrier = b.add("vco", 0, {{"form", 0.0f}});
    const int modulator = b.add("vco", 0, {{"form", 0.0f}, {"oct", 1.0f}, {"tune", 4.0f}});
    const int ring = b.add("ring", 0, {{"mix", 0.7f}});
    const int env = b.add("adsr", 1, {{"a", 0.001f}, {"d", 2.0f}, {"s", 0.0f}, {"r", 1.5f}});
    const int vca = b.add("vca", 1, {{"curve", 1.0f}});
    const int mixer = b.add("mixer", 1, {});
    const int reverb = b.add("reverb", 1, {{"mix", 0.4f}, {"size", 0.85f}});

    b.wire(carrier, "sin", ring, "a");
    b.wire(modulator, "sin", ring, "b");
    b.wire(ring, "out", vca, "in");
    b.wire(env, "env", vca, "cv");
    b.wire(vca, "out", mixer, "in1");
    b.wire(mixer, "l", reverb, "l");
    b.wire(mixer, "r", reverb, "r");
    b.wire(reverb, "l", outputModuleId, "l");
    b.wire(reverb, "r", outputModuleId, "r");
    return b.patch;
}

} // namespace

// Index 0 and any value outside 1..5, negative included, fall to the default and give a
// value-initialised PatchData.
PatchData makeTemplate(int index)
{
    switch (index)
    {
    case 1:
        return subtractive();
    case 2:
        return sequencerGroove();
    case 3:
        return pluckedHarp();
    case 4:
        return arpeggio();
    case 5:
        return bells();
    default:
        return {};
    }
}

const std::vector<std::string>& templateNames()
{
    // Built once on first call and returned by reference. The position of each name must match the
    // case number in makeTemplate, with 0 for the empty rack.
    static const std::vector<std::string> names = {
        "Leeres Rack", "Grundpatch: Subtraktiv", "Sequenzer-Groove", "Gezupfte Harfe", "Arpeggio", "Glocken",
    };
    return names;
}

} // namespace sg
