// The patch tree and the saved state: round trips, tolerant reading, and blobs that must change nothing.

#include "plugin_support.h"

#include "engine/registry.h"
#include "engine/templates.h"
#include "patchtext/PatchText.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/cpu_time.h"
#include "tests/support/full_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>

namespace
{

// Tests how the processor turns a patch into a value tree and back, and how it writes and reads
// its saved state through getStateInformation and setStateInformation. The helpers build blobs:
// XML wrapped by JUCE's copyXmlToBinary, or raw text behind a hand-written header. Other helpers
// read parameters in their real units and compare patches field by field. The tests cover round
// trips, tolerant reading of damaged trees, number parsing that must match JUCE's bit for bit, and
// sanitising of editor fields and parameters. For broken, oversized or out-of-memory input they
// check the time taken and the memory used, and that the state saved afterwards is byte-equal to
// before, which is how they show nothing changed.
juce::MemoryBlock stateOf(SurrgartenProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// When the text does not parse, the block stays empty, so the test then hands setStateInformation
// an empty blob rather than failing here.
juce::MemoryBlock wrap(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML(xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// A saved state's text in JUCE's binary wrapper, byte for byte as given.
juce::MemoryBlock rawWithHeader(std::string_view text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    // The stored length is exactly the text's byte count, and nothing is appended after the text,
    // so a test controls every byte that follows the header.
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    return out.getMemoryBlock();
}

// Single-line and without an XML declaration, so the result can be spliced inside another
// element's text, as the oversized-patch case below does.
juce::String patchXml(const sg::PatchData& patch)
{
    return SurrgartenProcessor::patchToTree(patch).createXml()->toString(
        juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

void restore(SurrgartenProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// Converts the normalised value back into the parameter's own range, so tests compare in the units
// they set, such as -12.5 for volume.
float valueOf(SurrgartenProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter(id);
    return p->convertFrom0to1(p->getValue());
}

// Goes through the host-notifying setter with a normalised value, as a host automation change
// would.
void setParameter(SurrgartenProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.parameters.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

void expectSamePatch(const sg::PatchData& a, const sg::PatchData& b)
{
    // ASSERT rather than EXPECT on the sizes stops the test before the loop indexes past the
    // shorter vector.
    ASSERT_EQ(a.modules.size(), b.modules.size());
    for (size_t i = 0; i < a.modules.size(); ++i)
    {
        // Names the failing element in gtest's output, since one patch has many modules with
        // identical field names.
        SCOPED_TRACE("module " + std::to_string(i));
        EXPECT_EQ(a.modules[i].id, b.modules[i].id);
        EXPECT_EQ(a.modules[i].type, b.modules[i].type);
        EXPECT_EQ(a.modules[i].x, b.modules[i].x);
        EXPECT_EQ(a.modules[i].row, b.modules[i].row);
        EXPECT_EQ(a.modules[i].paramValues, b.modules[i].paramValues);
    }
    ASSERT_EQ(a.cables.size(), b.cables.size());
    for (size_t i = 0; i < a.cables.size(); ++i)
    {
        SCOPED_TRACE("cable " + std::to_string(i));
        EXPECT_EQ(a.cables[i].from, b.cables[i].from);
        EXPECT_EQ(a.cables[i].fromPort, b.cables[i].fromPort);
        EXPECT_EQ(a.cables[i].to, b.cables[i].to);
        EXPECT_EQ(a.cables[i].toPort, b.cables[i].toPort);
        EXPECT_EQ(a.cables[i].colour, b.cables[i].colour);
    }
}

// A processor that differs from a fresh one in every part of its state.
void changeEverything(SurrgartenProcessor& processor)
{
    // Each value is chosen to differ from a fresh processor's. Untouched macros stay at 0.5, as
    // the round-trip test relies on for makro1.
    setParameter(processor, "volume", -12.5f);
    setParameter(processor, "voices", 2.0f);
    setParameter(processor, "makro3", 0.25f);
    processor.editorWidth = 2000;
    processor.editorHeight = 1200;
    processor.editorZoom = 1.1f;
    // Moving the output module makes the patch differ from template 2 as it would load unchanged.
    auto patch = sg::makeTemplate(2);
    for (auto& module : patch.modules)
        if (module.type == "output")
        {
            module.x = 345;
            module.row = 2;
        }
    processor.loadPatch(patch);
}

// What a saved state holds for the host parameters: every parameter exactly once, each with its value,
// in the order JUCE's parameter state has always written them.
void expectOneEntryPerParameter(const juce::MemoryBlock& block)
{
    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
    {
        EXPECT_TRUE(child->hasAttribute("value")) << child->toString();
        // Two attributes means id and value only, so any extra or repeated attribute read from a
        // damaged state must not be written back.
        EXPECT_EQ(child->getNumAttributes(), 2) << child->toString();
        ids.add(child->getStringAttribute("id"));
    }
    // Alphabetical by id: the eight macros, then voices, then volume.
    const juce::StringArray expected{"makro1", "makro2", "makro3", "makro4", "makro5",
                                     "makro6", "makro7", "makro8", "voices", "volume"};
    EXPECT_EQ(ids, expected);
}

} // namespace

TEST(PatchTree, RoundTripKeepsEverythingInOrder)
{
    sg::PatchData patch;
    // Module ids 0, 3, 1 are not in sorted order, so the round trip must keep list order rather
    // than sort by id.
    patch.modules.push_back({0, "output", 900, 0, {}});
    patch.modules.push_back({3, "vco", 15, 1, {{"tune", -2.5f}, {"wave", 3.0f}, {"fine", 0.1f}}});
    // Non-ASCII UTF-8 in a type and a parameter name, a negative x and a value near float
    // precision test that text and numbers survive unchanged.
    patch.modules.push_back({1,
                             "\xc3\xa4rger",
                             -40,
                             0,
                             {{"gr\xc3\xb6\xc3\x9f"
                               "e",
                               1e-7f}}});
    // Cable fields in order: from, fromPort, to, toPort, colour.
    patch.cables.push_back({3, "out", 0, "l", 12});
    patch.cables.push_back({1, "x", 3, "fm", 0});

    const auto tree = SurrgartenProcessor::patchToTree(patch);
    EXPECT_TRUE(tree.hasType("PATCH"));
    EXPECT_EQ(static_cast<int>(tree["version"]), 1);
    expectSamePatch(SurrgartenProcessor::treeToPatch(tree), patch);

    // Through XML text, as in a saved state or a patch file.
    const auto xml = tree.createXml();
    ASSERT_NE(xml, nullptr);
    const auto reread = juce::ValueTree::fromXml(xml->toString());
    expectSamePatch(SurrgartenProcessor::treeToPatch(reread), patch);

    // Modules first, then cables, each with its properties in a fixed order.
    ASSERT_EQ(tree.getNumChildren(), 5);
    EXPECT_TRUE(tree.getChild(2).hasType("MODULE"));
    EXPECT_TRUE(tree.getChild(3).hasType("CABLE"));
    // Property index 3 being row fixes the module attribute order as id, type, x, row.
    EXPECT_EQ(tree.getChild(1).getPropertyName(3).toString(), "row");
    EXPECT_EQ(tree.getChild(3).getPropertyName(4).toString(), "colour");
}

TEST(PatchTree, ReadsWhatItCanAndSkipsTheRest)
{
    const auto tree = juce::ValueTree::fromXml(R"(
        <PATCH version="7">
          <MODULE id="4" x="30" row="1">
            <PARAM id="cutoff"/>
            <KNOB id="junk" value="3"/>
            <PARAM id="res" value="0.75"/>
          </MODULE>
          <WHATEVER id="9"/>
          <MODULE id="2.9" type="lfo" x="abc" row="-1e40"/>
          <CABLE from="4" fromPort="out" to="0" toPort="l" colour="12"/>
          <CABLE/>
        </PATCH>)");
    ASSERT_TRUE(tree.isValid());
    const auto patch = SurrgartenProcessor::treeToPatch(tree);

    // The KNOB child and the WHATEVER element are skipped. Each MODULE and CABLE is kept even when
    // attributes are missing or unreadable.
    ASSERT_EQ(patch.modules.size(), 2u);
    EXPECT_EQ(patch.modules[0].id, 4);
    // A missing type reads as an empty string rather than dropping the module.
    EXPECT_EQ(patch.modules[0].type, ""); // left for the engine to skip
    const std::vector<std::pair<std::string, float>> params = {{"cutoff", 0.0f}, {"res", 0.75f}};
    // A PARAM without a value reads as 0.
    EXPECT_EQ(patch.modules[0].paramValues, params);
    // "2.9" gives 2: a fractional id is cut toward zero.
    EXPECT_EQ(patch.modules[1].id, 2);
    // "abc" is not a number and gives 0. "-1e40" is below the int range and clamps to INT32_MIN.
    EXPECT_EQ(patch.modules[1].x, 0);
    EXPECT_EQ(patch.modules[1].row, INT32_MIN);

    ASSERT_EQ(patch.cables.size(), 2u);
    EXPECT_EQ(patch.cables[0].colour, 12);
    EXPECT_EQ(patch.cables[0].toPort, "l");
    // The empty CABLE survives with from 0 and an empty port name.
    EXPECT_EQ(patch.cables[1].from, 0);
    EXPECT_EQ(patch.cables[1].fromPort, "");

    // An invalid tree yields an empty patch rather than failing.
    EXPECT_TRUE(SurrgartenProcessor::treeToPatch(juce::ValueTree()).modules.empty());

    // Numbers held in memory rather than as text must not turn into undefined conversions.
    juce::ValueTree module("MODULE");
    // Properties set in memory are doubles and int64s, not text. NaN becomes 0, while 1e300 and
    // 2^40 both clamp to INT32_MAX.
    module.setProperty("id", std::nan(""), nullptr);
    module.setProperty("x", 1e300, nullptr);
    module.setProperty("row", juce::int64(1) << 40, nullptr);
    juce::ValueTree root("PATCH");
    root.appendChild(module, nullptr);
    const auto odd = SurrgartenProcessor::treeToPatch(root);
    ASSERT_EQ(odd.modules.size(), 1u);
    EXPECT_EQ(odd.modules[0].id, 0);
    EXPECT_EQ(odd.modules[0].x, INT32_MAX);
    EXPECT_EQ(odd.modules[0].row, INT32_MAX);

    // Found by fuzzing: exponents too long for the int JUCE's parser gathers them in overflowed it. They come
    // out as the infinity or zero they stand for; leading zeros do not count.
    const auto longExponents = SurrgartenProcessor::treeToPatch(juce::ValueTree::fromXml(R"(
        <PATCH><MODULE id="3" type="vco" x="1e99999999999" row="2e+00000000000000000001">
          <PARAM id="tune" value="7e-123456789012"/><PARAM id="fine" value="-3E+50000011920929"/>
        </MODULE></PATCH>)"));
    ASSERT_EQ(longExponents.modules.size(), 1u);
    // For the integer fields an infinite value counts as no number and gives 0. "2e+…0001" is 2e1,
    // so row is 20.
    EXPECT_EQ(longExponents.modules[0].x, 0); // infinite: no place, so the engine's first column
    EXPECT_EQ(longExponents.modules[0].row, 20);
    ASSERT_EQ(longExponents.modules[0].paramValues.size(), 2u);
    // Parameter values keep the float result: a huge negative exponent underflows to 0, and a huge
    // positive one gives negative infinity. Loading into the engine then leaves an infinite value
    // at its default, as the next test shows.
    EXPECT_EQ(longExponents.modules[0].paramValues[0].second, 0.0f);
    EXPECT_EQ(longExponents.modules[0].paramValues[1].second, -std::numeric_limits<float>::infinity());
}

TEST(PatchTree, AValueThatIsNotWhollyANumberLeavesTheParameterAtItsDefault)
{
    // The oscillator's waveform runs from 0 to 3 and starts at 2.
    constexpr float formDefault = 2.0f;
    struct Case
    {
        const char* text;
        float form; // after loading
    };
    // Only a text that is wholly a number changes the value. Surrounding spaces, a leading plus, a
    // leading or trailing dot and an exponent are accepted. "-1" is below the range and clamps to
    // 0.
    const Case cases[] = {
        {"1,5", formDefault}, // a German decimal comma, which read as 1
        {"0x1", formDefault}, // C's hexadecimal, which read as 0
        {"1e+", formDefault}, // a cut exponent, which read as 1
        {"abc", formDefault}, // which read as 0
        {"1.5x", formDefault}, {"+-1", formDefault},
        {".", formDefault},    {"", formDefault},
        {"nan", formDefault},  {"1e99999999999", formDefault}, // infinite
        {"1.5", 1.5f},         {" 2.5 ", 2.5f},
        {"+0.5", 0.5f},        {".25", 0.25f},
        {"1.", 1.0f},          {"25E-2", 0.25f},
        {"-1", 0.0f},          {"1e-99999999999", 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::ValueTree param("PARAM");
        param.setProperty("id", "form", nullptr);
        param.setProperty("value", juce::String(c.text), nullptr); // text, as every value read from XML
        juce::ValueTree module("MODULE");
        module.setProperty("id", 1, nullptr);
        module.setProperty("type", "vco", nullptr);
        module.appendChild(param, nullptr);
        juce::ValueTree tree("PATCH");
        tree.appendChild(module, nullptr);

        SurrgartenProcessor processor;
        processor.loadPatch(SurrgartenProcessor::treeToPatch(tree));
        // The engine's rack holds one module besides the oscillator (an empty patch gives one,
        // with id 0, as tested below), so the oscillator is at index 1.
        const auto loaded = processor.patchEngine.getPatch();
        ASSERT_EQ(loaded.modules.size(), 2u);
        const auto& values = loaded.modules[1].paramValues;
        const auto form = std::find_if(values.begin(), values.end(), [](const auto& v) { return v.first == "form"; });
        ASSERT_NE(form, values.end());
        EXPECT_EQ(form->second, c.form);
    }

    // The numbers of positions and cables too: a text that is no number is none.
    const auto tree = juce::ValueTree::fromXml(R"(<PATCH><MODULE id="3,5" type="vco" x="12px" row="0x1"/></PATCH>)");
    const auto patch = SurrgartenProcessor::treeToPatch(tree);
    ASSERT_EQ(patch.modules.size(), 1u);
    EXPECT_EQ(patch.modules[0].id, 0);
    EXPECT_EQ(patch.modules[0].x, 0);
    EXPECT_EQ(patch.modules[0].row, 0);
}

TEST(PatchTree, ValuesAsJuceWritesThemReadBackAsBefore)
{
    // Signed zeros, the smallest normal and denormal floats and both extremes are the values a lax
    // parser is likely to lose.
    std::vector<float> values = {0.5f,
                                 1e-05f,
                                 440.0f,
                                 -3.0f,
                                 0.0f,
                                 -0.0f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest()};
    // Every range bound and default in the registry is added, since these are the values patches
    // hold most.
    for (const auto& spec : sg::registry())
        for (const auto& param : spec.paramSpecs)
            values.insert(values.end(), {param.min, param.max, param.defaultValue});
    // A fixed seed keeps the 20000 values the same on each run. Non-finite bit patterns are
    // skipped because JUCE would not write them back as numbers.
    std::mt19937 random(20240611);
    while (values.size() < 20000)
    {
        const auto bits = static_cast<uint32_t>(random());
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value))
            values.push_back(value);
    }

    for (const float value : values)
    {
        // The text JUCE produces when a float is stored as a double in a var, as it would appear
        // in a saved state.
        const auto text = juce::var(static_cast<double>(value)).toString();
        juce::ValueTree param("PARAM");
        param.setProperty("id", "form", nullptr);
        param.setProperty("value", text, nullptr);
        juce::ValueTree module("MODULE");
        module.appendChild(param, nullptr);
        juce::ValueTree tree("PATCH");
        tree.appendChild(module, nullptr);

        const float read = SurrgartenProcessor::treeToPatch(tree).modules[0].paramValues[0].second;
        // Bit for bit: the value written, and what JUCE's own reading made of the text.
        const auto asJuceRead = static_cast<float>(text.getDoubleValue());
        // memcmp compares bits, so -0.0 against 0.0 or a flushed denormal fails. ASSERT stops at
        // the first bad value instead of flooding the output.
        ASSERT_EQ(std::memcmp(&read, &value, sizeof(float)), 0) << text;
        ASSERT_EQ(std::memcmp(&read, &asJuceRead, sizeof(float)), 0) << text;
    }
}

TEST(SavedState, RoundTripRestoresParametersEditorAndPatch)
{
    SurrgartenProcessor source;
    changeEverything(source);
    const auto block = stateOf(source);

    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "SURRGARTEN");
    // Exactly one PATCH child is allowed, and it must be the last child of the root.
    int patches = 0;
    for (auto* child : xml->getChildIterator())
        patches += child->hasTagName("PATCH") ? 1 : 0;
    EXPECT_EQ(patches, 1);
    EXPECT_TRUE(xml->getChildElement(xml->getNumChildElements() - 1)->hasTagName("PATCH"));

    SurrgartenProcessor target;
    restore(target, block);
    EXPECT_NEAR(valueOf(target, "volume"), -12.5f, 1e-5);
    EXPECT_NEAR(valueOf(target, "voices"), 2.0f, 1e-6);
    EXPECT_NEAR(valueOf(target, "makro3"), 0.25f, 1e-6);
    // makro1 was never changed, so the restored default 0.5 shows the state covers untouched
    // parameters too.
    EXPECT_NEAR(valueOf(target, "makro1"), 0.5f, 1e-6);
    EXPECT_EQ(target.editorWidth, 2000);
    EXPECT_EQ(target.editorHeight, 1200);
    EXPECT_FLOAT_EQ(target.editorZoom, 1.1f);
    expectSamePatch(target.patchEngine.getPatch(), source.patchEngine.getPatch());

    // Saving is stable: twice gives the same bytes, and so does the restored copy.
    EXPECT_EQ(stateOf(source), block);
    EXPECT_EQ(stateOf(target), block);
    EXPECT_EQ(stateOf(target), stateOf(target));
}

TEST(SavedState, RootInAnotherCaseIsAcceptedAndWrittenBackAsOurs)
{
    SurrgartenProcessor source;
    changeEverything(source);
    auto xml = xmlOf(stateOf(source));
    ASSERT_NE(xml, nullptr);
    // Only the root's case differs. The restore accepts it, and the next save writes the
    // upper-case name and the very bytes of the source.
    xml->setTagName("surrgarten");

    juce::MemoryBlock lower;
    juce::AudioProcessor::copyXmlToBinary(*xml, lower);
    SurrgartenProcessor target;
    restore(target, lower);
    EXPECT_NEAR(valueOf(target, "volume"), -12.5f, 1e-5);
    EXPECT_EQ(target.editorWidth, 2000);

    const auto written = xmlOf(stateOf(target));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getTagName(), "SURRGARTEN");
    EXPECT_EQ(stateOf(target), stateOf(source));
}

TEST(SavedState, BrokenBlobsChangeNothing)
{
    SurrgartenProcessor reference;
    changeEverything(reference);
    const auto good = stateOf(reference);

    auto bytes = [](std::initializer_list<unsigned char> b) { return juce::MemoryBlock(b.begin(), b.size()); };
    // The stored length is given separately, so it can disagree with the real text: 0, too short,
    // or 0x7fffffff.
    auto withHeader = [](const juce::String& text, juce::uint32 storedLength) {
        juce::MemoryOutputStream out;
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(storedLength));
        out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        return out.getMemoryBlock();
    };
    // 200000 unclosed nested elements, enough to exhaust the stack of a parser that recurses per
    // level.
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    juce::String manyNames = R"(<SURRGARTEN editorWidth="1500"><PARAM id="volume" value="-3")";
    // Each attribute name is a fresh UUID, so all 300 names are distinct and none can be merged
    // with another.
    for (int i = 0; i < 300; ++i)
        manyNames << " n" << juce::Uuid().toString() << "=\"\"";
    manyNames << "/></SURRGARTEN>";
    const juce::String deep(nested);

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // Every case must leave the target saving exactly the good state, so none may partly apply.
    std::vector<Case> cases = {
        {"empty", {}},
        {"four bytes", bytes({0x56, 0x43, 0x32, 0x21})},
        {"header only", withHeader({}, 0)},
        {"truncated", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        {"no magic number", juce::MemoryBlock(static_cast<const char*>(good.getData()) + 8, good.getSize() - 8)},
        {"zero length", withHeader("<SURRGARTEN/>", 0)},
        {"malformed XML", withHeader("<SURRGARTEN editorWidth=\"5\"><PATCH>", 100)},
        {"bare patch file", wrap("<PATCH version=\"1\"/>")},
        {"another plug-in", wrap("<OTHERSYNTH editorWidth=\"1500\"><PATCH version=\"1\"/></OTHERSYNTH>")},
        {"invalid UTF-8", withHeader(juce::String::fromUTF8("<SURRGARTEN>") + "\xff\xfe", 40)},
        {"nested to exhaust the stack", withHeader("<SURRGARTEN>" + deep, 0x7fffffff)},
        // Found by fuzzing: JUCE's parser loops for ever on an instruction followed by text in an element.
        // Found by fuzzing: invalid UTF-8 at the end made JUCE's parser read past the text (seen under ASan).
        {"invalid UTF-8 reaching the end", rawWithHeader("<SURRGARTEN><PATCH>\xff\xff")},
        {"instruction inside an element", withHeader("<SURRGARTEN><PATCH version=\"1\">\r\n <?xml ?>\r\np", 60)},
        {"more names than any state has", wrap(manyNames)},
        {"more modules than a patch may hold",
         wrap(R"(<SURRGARTEN editorWidth="1500"><PARAM id="volume" value="-3"/>)" +
              patchXml(sgtest::fullPatch("vco", sg::Engine::maxModules + 1)) + "</SURRGARTEN>")},
    };
    for (const auto& hostile : sgtest::hostileXmlTexts("SURRGARTEN"))
        cases.push_back({hostile.what, rawWithHeader(hostile.text)});

    // A state that would load (a fresh instrument's), spoilt in its encoding: each must change nothing.
    SurrgartenProcessor fresh;
    const auto freshBlob = stateOf(fresh);
    // Skips the 8-byte header and drops the final byte after the text that copyXmlToBinary writes,
    // leaving only the XML text.
    const std::string freshText(static_cast<const char*>(freshBlob.getData()) + 8, freshBlob.getSize() - 9);
    const auto spoilt = [&](const char* inserted) {
        std::string text = freshText;
        // The offset 6 is the length of type=", so the bytes go at the start of the output
        // module's type value, in a state that would otherwise load.
        text.insert(text.find("type=\"output") + 6, inserted);
        return rawWithHeader(text);
    };
    cases.push_back({"a NUL byte and what follows", rawWithHeader(freshText + std::string("\0\xff\xfe", 3))});
    // Found by attacking the instrument: JUCE's parser took minutes over a value of references 4 MB long.
    std::string references = "<SURRGARTEN><PATCH version=\"1\"><MODULE id=\"1\" type=\"vco\" note=\"";
    // 838800 copies of a five-byte reference make about 4 MB in one attribute value.
    for (int i = 0; i < 838800; ++i)
        references += "&amp;";
    cases.push_back({"one value made of references", rawWithHeader(references + "\"/></PATCH></SURRGARTEN>")});
    cases.push_back({"an overlong UTF-8 form", spoilt("\xc0\xaf")});
    cases.push_back({"a UTF-8 surrogate", spoilt("\xed\xa0\x80")});
    cases.push_back({"UTF-8 beyond U+10FFFF", spoilt("\xf4\x90\x80\x80")});

    // Each target first holds the good state. Then one call is timed and its peak memory growth
    // measured.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SurrgartenProcessor target;
        restore(target, good);
        const auto use = sgtest::measureUse(
            [&] { target.setStateInformation(c.blob.getData(), static_cast<int>(c.blob.getSize())); });
        // The save matching the good state byte for byte is the proof that the blob changed
        // nothing.
        EXPECT_EQ(stateOf(target), good);
        EXPECT_LT(use.seconds, 1.0);
        EXPECT_LT(use.peakGrowthMiB, 64.0);
    }

    SurrgartenProcessor target;
    // A null pointer with a positive size and a negative size must both return without crashing.
    // No expectation is needed beyond reaching the end.
    target.setStateInformation(nullptr, 100);
    target.setStateInformation(good.getData(), -1);
}

TEST(SavedState, AStateOverTheSizeLimitIsRefusedUnread)
{
    SurrgartenProcessor source;
    changeEverything(source);
    const auto good = stateOf(source);
    // The good state's XML text, without the 8-byte header and the final byte.
    const std::string goodText(static_cast<const char*>(good.getData()) + 8, good.getSize() - 9);

    // A real state with a comment after its declaration, as long as a state may be and a byte longer.
    const auto padded = [&](size_t length) {
        auto text = goodText;
        text.insert(text.find("?>") + 2, "<!--" + std::string(length - goodText.size() - 7, 'x') + "-->");
        return rawWithHeader(text);
    };
    std::string emptyElements = "<SURRGARTEN>";
    // 16 << 20 is 16 MiB of small elements, each cheap to write but costly to build as a tree.
    while (emptyElements.size() < (size_t{16} << 20))
        emptyElements += "<a/>";
    emptyElements += "</SURRGARTEN>";

    SurrgartenProcessor target;
    const auto before = stateOf(target);
    // Neither blob may change the fresh target. The memory bound is below the size of the larger
    // text.
    for (const auto& [what, blob] : {std::pair{"a byte over the limit", padded(patchtext::maxBytes + 1)},
                                     std::pair{"16 MB of empty elements", rawWithHeader(emptyElements)}})
    {
        SCOPED_TRACE(what);
        const auto use =
            sgtest::measureUse([&] { target.setStateInformation(blob.getData(), static_cast<int>(blob.getSize())); });
        EXPECT_EQ(stateOf(target), before);
        EXPECT_LT(use.seconds, 1.0);
        EXPECT_LT(use.peakGrowthMiB, 16.0);
    }

    // A state at exactly maxBytes loads. The comment is not kept, so the target then saves the
    // same bytes as the source.
    const auto atTheLimit = padded(patchtext::maxBytes);
    target.setStateInformation(atTheLimit.getData(), static_cast<int>(atTheLimit.getSize()));
    EXPECT_EQ(stateOf(target), good);
}

TEST(SavedState, TheWorstStatesUnderTheSizeLimitAreAnsweredWithinASecond)
{
    // Sanitized builds read and build several times slower than a user's build.
    constexpr double limitSeconds = 1.0 * sgtest::sanitizerSlowdown;
    for (const auto& heavy : sgtest::heaviestXmlTexts("<SURRGARTEN><PATCH version=\"1\">", "</PATCH></SURRGARTEN>"))
    {
        SCOPED_TRACE(heavy.what);
        const auto blob = rawWithHeader(heavy.text());
        // The best of two: the first read of a process also pays for memory it has never touched.
        double fastest = std::numeric_limits<double>::max();
        for (int round = 0; round < 2; ++round)
        {
            SurrgartenProcessor target;
            // The patch before loading, which must stay when the text is beyond the bounds.
            const auto playing = target.patchEngine.getPatch();
            fastest = std::min(fastest, sgtest::cpuSecondsOf([&] {
                                   target.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
                               }));
            // Within the bounds the patch in it (an oscillator at most, besides junk) takes the place of
            // factory patch 1.
            if (heavy.withinBounds)
            {
                EXPECT_LE(target.patchEngine.getPatch().modules.size(), 2u);
            }
            else
            {
                EXPECT_EQ(target.patchEngine.getPatch(), playing);
            }
        }
        EXPECT_LT(fastest, limitSeconds);
    }
}

// A host cannot survive an exception from its calls: a process out of memory must neither crash it from
// here nor leave half a state behind.
TEST(SavedState, RunningOutOfMemoryChangesNothingAndThrowsNothing)
{
    SurrgartenProcessor source;
    changeEverything(source);
    const auto good = stateOf(source);

    // Every allocation of the call fails: nothing is written, and the next call writes the whole state.
    juce::MemoryBlock written("stale", 5);
    bool threw = false;
    {
        const sgtest::FailAllocations outOfMemory(0);
        try
        {
            source.getStateInformation(written);
        }
        catch (...)
        {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(written.getSize(), 0u);
    // The failed call left nothing behind that the next save depends on: it writes the full good
    // state.
    EXPECT_EQ(stateOf(source), good);

    // A real state made long by a comment: its text cannot be held.
    const std::string goodText(static_cast<const char*>(good.getData()) + 8, good.getSize() - 9);
    auto longText = goodText;
    // 2 << 20 adds a comment of 2 MiB. That is still within the size limit, since the same blob
    // loads fully below.
    longText.insert(longText.find("?>") + 2, "<!--" + std::string(2 << 20, 'x') + "-->");
    const auto longState = rawWithHeader(longText);
    SurrgartenProcessor target;
    const auto before = stateOf(target);
    threw = false;
    {
        const sgtest::FailAllocations outOfMemory(1 << 20);
        try
        {
            target.setStateInformation(longState.getData(), static_cast<int>(longState.getSize()));
        }
        catch (...)
        {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    // With allocations failing, the target must still save what it had before.
    EXPECT_EQ(stateOf(target), before);
    // Without the failing allocations, the same blob restores the whole source state, so the
    // earlier refusal was only for memory.
    restore(target, longState);
    EXPECT_EQ(stateOf(target), good);
}

TEST(SavedState, TheLargestPatchTheInstrumentCanHoldComesBack)
{
    SurrgartenProcessor source;
    const auto largest = sgtest::largestPatch();
    source.loadPatch(largest);
    // ASSERT first confirms the engine held the largest patch unchanged, so a mismatch after the
    // restore points at the saved state.
    ASSERT_EQ(source.patchEngine.getPatch(), largest);

    SurrgartenProcessor target;
    restore(target, stateOf(source));
    EXPECT_EQ(target.patchEngine.getPatch(), largest);
}

TEST(SavedState, WithoutPatchTheEnginePatchStays)
{
    SurrgartenProcessor target;
    changeEverything(target);
    const auto patchBefore = target.patchEngine.getPatch();

    restore(target, wrap(R"(<SURRGARTEN editorWidth="1500"><PARAM id="volume" value="-3"/></SURRGARTEN>)"));
    EXPECT_NEAR(valueOf(target, "volume"), -3.0f, 1e-5);
    EXPECT_EQ(target.editorWidth, 1500);
    // Missing editor fields are reset to 0 rather than kept from changeEverything's 1200 and 1.1,
    // while a missing PATCH keeps the engine's patch.
    EXPECT_EQ(target.editorHeight, 0);
    EXPECT_EQ(target.editorZoom, 0.0f);
    expectSamePatch(target.patchEngine.getPatch(), patchBefore);

    // An empty patch element is a deliberate empty rack.
    restore(target, wrap(R"(<SURRGARTEN><PATCH version="1"/></SURRGARTEN>)"));
    ASSERT_EQ(target.patchEngine.modules.size(), 1u);
    EXPECT_EQ(target.patchEngine.modules[0]->id, 0);
}

TEST(SavedState, EditorFieldsAndParameterValuesAreSanitised)
{
    struct Case
    {
        const char* width;
        const char* height;
        const char* zoom;
        int expectedWidth, expectedHeight;
        float expectedZoom;
    };
    // 0 stays 0, and NaN, infinity, negatives and non-numbers become 0. Positive values clamp to
    // 1100..3400 wide, 700..2200 high and 0.4..1.5 zoom. A width of 1439.9 is cut to 1439.
    const std::vector<Case> cases = {
        {"2000", "1200", "1.1", 2000, 1200, 1.1f},
        {"0", "0", "0", 0, 0, 0.0f},
        {"nan", "inf", "inf", 0, 0, 0.0f},
        {"-5", "abc", "-1", 0, 0, 0.0f},
        {"1e12", "99999999999", "7", 3400, 2200, 1.5f},
        {"500", "100", "0.1", 1100, 700, 0.4f},
        {"1439.9", "900", "0.8", 1439, 900, 0.8f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.width) + " " + c.height + " " + c.zoom);
        SurrgartenProcessor target;
        restore(target, wrap(juce::String("<SURRGARTEN editorWidth=\"") + c.width + "\" editorHeight=\"" + c.height +
                             "\" editorZoom=\"" + c.zoom + "\"/>"));
        EXPECT_EQ(target.editorWidth, c.expectedWidth);
        EXPECT_EQ(target.editorHeight, c.expectedHeight);
        EXPECT_FLOAT_EQ(target.editorZoom, c.expectedZoom);
    }

    SurrgartenProcessor target;
    // NaN volume reads as 0, makro1's 40 clamps to 1, voices' -3 clamps to 0, and the unknown id
    // is ignored.
    restore(target, wrap(R"(<SURRGARTEN><PARAM id="volume" value="nan"/><PARAM id="makro1" value="40"/>)"
                         R"(<PARAM id="voices" value="-3"/><PARAM id="nosuch" value="1"/></SURRGARTEN>)"));
    EXPECT_EQ(valueOf(target, "volume"), 0.0f);
    EXPECT_EQ(valueOf(target, "makro1"), 1.0f);
    EXPECT_EQ(valueOf(target, "voices"), 0.0f);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    target.prepareToPlay(48000.0, 64);
    target.processBlock(buffer, midi);
    // After a processed block the engine's volume must be finite, so the NaN from the state cannot
    // reach the audio.
    EXPECT_TRUE(std::isfinite(target.patchEngine.volumeDb.load()));
}

// Found by fuzzing: an entry with two "id" attributes played one value and saved another, and entries
// without a value were saved without one, so what a restored instance saved depended on its past.
TEST(SavedState, ParameterEntriesAreReadOnceAndSavedWithTheirValues)
{
    struct Case
    {
        const char* name;
        const char* entries;
        float makro7;
    };
    // In every case makro7 starts at 0.9. A result of 0.5 shows that no usable entry was found and
    // the default was restored, not the old value kept.
    const std::vector<Case> cases = {
        {"damaged ids", R"(<PARAM id="r" id="makro7" value="0.3"/><PARAM id="makro7" id="r"/>)", 0.5f},
        {"first id counts", R"(<PARAM id="makro7" id="r" value="0.3"/>)", 0.3f},
        {"first value counts", R"(<PARAM id="makro7" value="0.3" value="0.9"/>)", 0.3f},
        {"first entry counts", R"(<PARAM id="makro7" value="0.2"/><PARAM id="makro7" value="0.8"/>)", 0.2f},
        {"first well-formed entry counts",
         R"(<PARAM id="makro7" value="nan"/><PARAM id="makro7"/><PARAM id="makro7" value="0.8"/>)", 0.8f},
        {"not a number", R"(<PARAM id="makro7" value="0.3x"/>)", 0.5f},
        {"spaces and a plus", R"(<PARAM id="makro7" value=" +0.25 "/>)", 0.25f},
        {"clamped", R"(<PARAM id="makro7" value="1e30"/>)", 1.0f},
        {"only the patch's own",
         R"(<PATCH version="1"><MODULE id="0" type="output"><PARAM id="makro7" value="0.3"/>)"
         R"(</MODULE></PATCH>)",
         0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SurrgartenProcessor restored;
        setParameter(restored, "makro7", 0.9f);
        restore(restored, wrap(juce::String("<SURRGARTEN>") + c.entries + "</SURRGARTEN>"));
        // The first usable entry wins: the first id and first value attribute of an entry, and the
        // first entry whose value parses.
        EXPECT_NEAR(valueOf(restored, "makro7"), c.makro7, 1e-6);

        const auto saved = stateOf(restored);
        // The saved state has one entry per parameter with a value. Restoring it again reproduces
        // those bytes, whatever the damaged input was.
        expectOneEntryPerParameter(saved);
        SurrgartenProcessor reopened;
        restore(reopened, saved);
        EXPECT_NEAR(valueOf(reopened, "makro7"), c.makro7, 1e-6);
        EXPECT_EQ(stateOf(reopened), saved);
    }

    SurrgartenProcessor snapped;
    restore(snapped, wrap(R"(<SURRGARTEN><PARAM id="makro6" value="0.12345"/></SURRGARTEN>)"));
    // 0.12345 comes back as 0.123: the parameter rounds the value it is given.
    EXPECT_NEAR(valueOf(snapped, "makro6"), 0.123f, 1e-6);
}

TEST(SavedState, ParametersTheStateDoesNotGiveReturnToTheirDefaults)
{
    // makro1 has no value and makro2 an empty one. Both count as not given, just like the
    // parameters that are absent.
    const auto partial = wrap(R"(<SURRGARTEN><PARAM id="makro1"/><PARAM id="makro2" value=""/>)"
                              R"(<PARAM id="volume" value="-6"/></SURRGARTEN>)");

    SurrgartenProcessor moved;
    for (int i = 1; i <= 8; ++i)
        setParameter(moved, "makro" + juce::String(i), 0.1f * static_cast<float>(i));
    setParameter(moved, "voices", 3.0f);
    restore(moved, partial);

    for (int i = 1; i <= 8; ++i)
        EXPECT_NEAR(valueOf(moved, "makro" + juce::String(i)), 0.5f, 1e-6) << i;
    // voices returns to its default 7 from the 3 it was moved to.
    EXPECT_NEAR(valueOf(moved, "voices"), 7.0f, 1e-6);
    EXPECT_NEAR(valueOf(moved, "volume"), -6.0f, 1e-5);

    // The audio block plays what was restored, and the saved bytes do not depend on the instance's past.
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    moved.prepareToPlay(48000.0, 64);
    moved.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(moved.patchEngine.macros[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(moved.patchEngine.macros[7].load(), 0.5f);
    // The engine plays 8 voices for the restored parameter value 7.
    EXPECT_EQ(moved.patchEngine.voices.load(), 8);

    SurrgartenProcessor fresh;
    restore(fresh, partial);
    const auto saved = stateOf(moved);
    expectOneEntryPerParameter(saved);
    // An instance that was moved before the restore saves the same bytes as a fresh one given the
    // same state.
    EXPECT_EQ(saved, stateOf(fresh));
}
