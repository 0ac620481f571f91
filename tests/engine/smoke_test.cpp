/*
 * A fresh engine holds just one module, the output, with id 0.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

TEST(Engine, StartsWithOnlyTheOutputModule)
{
    sg::Engine engine;
    ASSERT_EQ(engine.modules.size(), 1u);
    EXPECT_EQ(engine.modules[0]->id, 0);
}
