// Only in the real-time sanitizer's build: proof that the checked render path really is checked, so
// that a passing run of the allocation tests there means something.
#if defined(SG_REALTIME_CHECKS)

#include "engine/engine.h"
#include "engine/probe_modules.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace
{

class AllocatingModule final : public sg::Module
{
public:
    void process(const sg::ProcessContext&) override
    {
        void* p = ::operator new(64);
        ::operator delete(p);
    }
};

const sg::ModuleSpec& allocatingSpec()
{
    static const sg::ModuleSpec spec = {
        .id = "allocating",
        .name = "Allocating",
        .help = "",
        .category = sg::Category::tools,
        .widthHp = 4,
        .outputs = {{.id = "out"}},
        .factory = [] { return std::make_unique<AllocatingModule>(); },
    };
    return spec;
}

} // namespace

TEST(RealTimeSanitizer, StopsOnAnAllocationInsideAModule)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            sg::Engine engine;
            sgtest::insertModule(engine, allocatingSpec(), 1);
            float left[64];
            float right[64];
            engine.process(left, right, 64, nullptr, 0, {});
        },
        "RealtimeSanitizer");
}

#endif
