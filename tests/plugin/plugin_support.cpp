/*
 * Helpers for the plugin tests. ConstantSource is a test module that writes two fixed levels and
 * records how often it ran and under which float mode. addConstantSource inserts it into an engine
 * under the engine's locks and wires it to the output module. Other helpers read and set MXCSR,
 * measure CPU time and peak memory, and build the heaviest and hostile XML texts and the largest
 * patch. expectUnderFileSizeLimit runs a save in a death-test child whose file size is capped.
 */
#include "plugin_support.h"

#include "engine/registry.h"
#include "patchtext/PatchText.h"
#include "patchtext/XmlTextCheck.h"
#include "tests/support/cpu_time.h"
#include "tests/support/full_patch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// MXCSR exists only on SSE or x86-64 targets. Elsewhere the float mode reads as 0 and setting it
// does nothing, so comparisons of modes always agree there.
#define SG_TEST_HAS_MXCSR 1
#else
#define SG_TEST_HAS_MXCSR 0
#endif

namespace sgtest
{

// Shared by every instance and never reset, so tests compare it before and after, never against an
// absolute count.
std::atomic<int> ConstantSource::destroyed{0};

ConstantSource::~ConstantSource()
{
    destroyed.fetch_add(1);
}

// The mode is read inside process, so it reflects the thread state that processBlock sets up
// around the engine. Both outputs are set to one channel on every call, then filled for
// numSamples.
void ConstantSource::process(const sg::ProcessContext& context)
{
    floatModeSeen = currentFloatMode();
    ++processCalls;
    outputs[0].channels = 1;
    outputs[1].channels = 1;
    for (int i = 0; i < context.numSamples; ++i)
    {
        outputs[0].samples[0][i] = leftLevel;
        outputs[1].samples[0][i] = rightLevel;
    }
}

namespace
{
const sg::ModuleSpec& constantSourceSpec()
{
    // The spec is built once, on the first call, and lives until the program exits, so the
    // reference stays valid for every module initialised from it.
    static const sg::ModuleSpec spec = [] {
        sg::ModuleSpec s;
        s.id = "testconstant";
        s.name = "Test";
        s.widthHp = 4;
        s.outputs = {{"l", "L", "", -1}, {"r", "R", "", -1}};
        s.lightCount = 1;
        return s;
    }();
    return spec;
}
} // namespace

ConstantSource* addConstantSource(sg::Engine& engine, float left, float right)
{
    auto module = std::make_unique<ConstantSource>();
    module->leftLevel = left;
    module->rightLevel = right;
    ConstantSource* raw = module.get();
    int32_t id = 0;
    {
        // The id and the insertion happen under editMutex. audioMutex is taken only after init and
        // prepare, so the audio side waits just for the push and the rebuild. The order is
        // editMutex first, then audioMutex.
        std::lock_guard editLock(engine.editMutex);
        id = engine.nextId++;
        module->init(constantSourceSpec(), id);
        module->prepare(engine.sampleRate);
        std::lock_guard audioLock(engine.audioMutex);
        engine.modules.push_back(std::move(module));
        engine.rebuildLocked();
    }
    // Connected after both locks are released: the source's outputs 0 and 1 go to the output
    // module's left and right inputs.
    engine.connect(id, 0, sg::outputModuleId, 0, 0);
    engine.connect(id, 1, sg::outputModuleId, 1, 1);
    return raw;
}

std::vector<int32_t> moduleIds(sg::Engine& engine)
{
    std::vector<int32_t> ids;
    std::lock_guard editLock(engine.editMutex);
    for (const auto& module : engine.modules)
        ids.push_back(module->id);
    return ids;
}

uint32_t currentFloatMode()
{
#if SG_TEST_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

void setFloatMode(uint32_t mode)
{
#if SG_TEST_HAS_MXCSR
    _mm_setcsr(mode);
#else
    (void) mode;
#endif
}

namespace
{
double peakResidentMiB()
{
    // ru_maxrss is the peak of the process's life and never falls, so measureUse sees growth only
    // when the work goes above every earlier peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

size_t savedTextLength(const sg::PatchData& patch)
{
    // The size is counted in UTF-8 bytes of the XML text that the processor's own tree conversion
    // produces.
    return static_cast<size_t>(SurrgartenProcessor::patchToTree(patch).createXml()->toString().getNumBytesAsUTF8());
}

float longestLegalValue(const sg::ParamSpec& spec)
{
    // Among the bounds, the default, tiny values on both sides and odd fractions of the range,
    // this returns the one whose juce::var text is longest. Stepped parameters are rounded first.
    // The first candidate wins a tie, and the default is returned when no candidate is in range.
    const float candidates[] = {spec.min,
                                spec.max,
                                spec.defaultValue,
                                -1.23456789e-5f,
                                1.23456789e-5f,
                                spec.min + (spec.max - spec.min) * 0.123456789f,
                                -spec.max * 0.0123456789f};
    float best = spec.defaultValue;
    int bestLength = 0;
    for (float value : candidates)
    {
        if (spec.stepped)
            value = std::round(value);
        // Written as a negated test so that a NaN candidate is skipped too.
        if (!(value >= spec.min && value <= spec.max))
            continue;
        const int length = juce::var(static_cast<double>(value)).toString().length();
        if (length > bestLength)
        {
            best = value;
            bestLength = length;
        }
    }
    return best;
}

// Parameters are indexed by position, so paramValues must follow the spec's order; modules whose
// type findSpec does not know keep their values. The patch then goes through an Engine and what
// getPatch returns is used, so it is measured in the form the engine holds.
sg::PatchData heldForm(sg::PatchData patch)
{
    for (auto& module : patch.modules)
        if (const auto* spec = sg::findSpec(module.type))
            for (size_t i = 0; i < module.paramValues.size(); ++i)
                module.paramValues[i].second = longestLegalValue(spec->paramSpecs[i]);
    sg::Engine engine;
    engine.setPatch(patch);
    return engine.getPatch();
}

} // namespace

ResourceUse measureUse(const std::function<void()>& work)
{
    const double peakBefore = peakResidentMiB();
    ResourceUse use;
    use.seconds = cpuSecondsOf(work);
    use.peakGrowthMiB = peakResidentMiB() - peakBefore;
    return use;
}

// Each entry names a text and builds it on demand. The flag is false for the fills that put more
// references into one value, or more nodes into the text, than the check allows.
std::vector<HeavyText> heaviestXmlTexts(const std::string& head, const std::string& tail)
{
    // head, opening, as many pieces as fit under the size limit (or the given count), closing, tail.
    const auto filled = [head, tail](const std::string& opening, const std::string& piece, const std::string& closing,
                                     size_t most = SIZE_MAX) {
        return [=] {
            std::string text = head + opening;
            // Room for the closing and the tail is kept back, so the finished text never exceeds
            // maxBytes. A piece is added only while it fits whole.
            const size_t room = patchtext::maxBytes - closing.size() - tail.size();
            for (size_t n = 0; n < most && text.size() + piece.size() <= room; ++n)
                text += piece;
            return text + closing + tail;
        };
    };
    const std::string value = "<MODULE id=\"1\" type=\"vco\" note=\"";
    const std::string valueEnd = "\"/>";
    const std::string oneElement = "<MODULE id=\"1\" type=\"vco\"";
    // Exactly the per-value bound of references, each after one letter.
    const std::string references = repeated("a&#128512;", static_cast<int>(xmlcheck::maxReferencesPerValue));
    // The head's elements count too: a state's root and patch, or a file's patch.
    const size_t nodes = xmlcheck::maxNodes - 4;
    // Six elements per piece, nested to depth 7 under the root, so nodes / 6 pieces stay within
    // the node bound.
    const std::string nestedToTheLimit = "<a><b><c><d><e><f/></e></d></c></b></a>";

    return {
        {"one value made of references", filled(value, "&amp;", valueEnd), false},
        {"one value made of numeric references", filled(value, "&#128512;", valueEnd), false},
        {"one value of text and references in turn", filled(value, "a&amp;", valueEnd), false},
        {"one long value that ends in as many references as a value may hold",
         filled(value, "x", references + valueEnd), true},
        {"values that each hold as many references as a value may",
         filled(oneElement, " a=\"" + references + "\"", "/>"), true},
        {"one long value", filled(value, "x", valueEnd), true},
        {"text made of references", filled("<a>", "&amp;", "</a>"), true},
        {"text and references in turn", filled("<a>", "a&amp;", "</a>"), true},
        {"attributes of one element", filled(oneElement, " a=\"1\"", "/>"), true},
        {"empty elements", filled("", "<a/>", ""), false},
        {"as many empty elements as may be", filled("", "<a/>", "", nodes), true},
        {"elements and text in turn", filled("", "<a/>x", ""), false},
        {"as many elements and runs of text as may be", filled("", "<a/>x", "", nodes / 2), true},
        {"as many CDATA sections as may be", filled("", "<![CDATA[]]>", "", nodes), true},
        {"elements nested as deep as may be, as many as may be", filled("", nestedToTheLimit, "", nodes / 6), true},
    };
}

std::vector<HostileText> hostileXmlTexts(const std::string& root)
{
    // Seven levels, each made of 10 references to the level below, so lol7 stands for 10^7 copies
    // of "lol".
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n<!ENTITY lol \"lol\">\n";
    for (int level = 1; level <= 7; ++level)
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"" +
                  repeated("&lol" + (level > 1 ? std::to_string(level - 1) : std::string()) + ";", 10) + "\">\n";
    laughs += "]>\n<" + root + "><MODULE type=\"&lol7;\"/></" + root + ">\n";

    const std::string open = "<" + root + ">";
    const std::string close = "</" + root + ">";
    // 40000 openers, each padded as in the nesting cases of the check's own test, then 40000 real
    // closers.
    const auto hiddenNesting = [&](const std::string& level) {
        return open + repeated(level, 40000) + repeated("</a>", 40000) + close;
    };

    return {
        {"recursive entity",
         "<!DOCTYPE " + root + " [<!ENTITY a \"&xa;\">]><" + root + "><MODULE type=\"&a;\"/></" + root + ">"},
        {"entity expansion", "<!DOCTYPE " + root +
                                 " [<!ENTITY lol \"lol\">\n<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;\">]><" + root +
                                 "><MODULE type=\"&lol1;\"/></" + root + ">"},
        {"billion laughs", laughs},
        {"nesting behind text", hiddenNesting("<a>/>")},
        {"nesting behind attribute values", hiddenNesting("<a x=\"/>\">")},
        {"nesting behind comments", hiddenNesting("<a><!--</a>-->")},
    };
}

sg::PatchData largestPatch()
{
    // The numbers sit at the int32 extremes; the first is chosen so that maxModules consecutive
    // values end exactly at INT32_MAX.
    const FullPatchNumbers numbers{INT32_MAX - sg::Engine::maxModules + 1, INT32_MAX, INT32_MAX, INT32_MIN};
    std::string longestKind;
    size_t longest = 0;
    // System modules are skipped. Each other kind is measured as a one-module patch in its held
    // form, and the first kind with the longest saved text is used to fill the engine to
    // maxModules.
    for (const auto& spec : sg::registry())
    {
        if (spec.category == sg::Category::system)
            continue;
        const size_t length = savedTextLength(heldForm(fullPatch(spec.id, 1, numbers)));
        if (length > longest)
        {
            longest = length;
            longestKind = spec.id;
        }
    }
    return heldForm(fullPatch(longestKind, sg::Engine::maxModules, numbers));
}

// The threadsafe style runs the child in a fresh process. SIGXFSZ is put back to its default, so
// writing beyond the lowered soft limit ends the child by a signal and the exit-code-0 expectation
// fails. Otherwise the save's own result is printed to stderr and must match `verdict`. _Exit ends
// the child without running destructors or exit handlers.
void expectUnderFileSizeLimit(size_t bytes, const std::function<std::string()>& save, const std::string& verdict)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(bytes);
            setrlimit(RLIMIT_FSIZE, &limit);
            std::fprintf(stderr, "%s\n", save().c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), verdict);
}

} // namespace sgtest

// gtest prints WriteResult through this in failure messages; a value outside the three names is
// printed as its number.
void PrintTo(WriteResult result, std::ostream* out)
{
    switch (result)
    {
    case WriteResult::written:
        *out << "written";
        return;
    case WriteResult::failed:
        *out << "failed";
        return;
    case WriteResult::writeProtected:
        *out << "writeProtected";
        return;
    }
    *out << static_cast<int>(result);
}
