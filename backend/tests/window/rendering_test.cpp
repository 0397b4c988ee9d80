#include "window/rendering.h"

#include "common/files.h"

#include <gtest/gtest.h>

namespace {

using window::GraphicsFacts;
using window::Rasteriser;

TEST(RenderingChoice, CpuOnlyWhereTheGlIsSoftwareAndTheUserHasNotChosen) {
    struct Case {
        GraphicsFacts facts;
        Rasteriser expected;
    };
    const Case cases[] = {
        {{.render_node = true}, Rasteriser::engine_default},  // a GPU: the engine's own choice
        {{.render_node = false}, Rasteriser::cpu},            // no GPU to reach: Mesa's software GL
        {{.render_node = true, .software_gl_forced = true}, Rasteriser::cpu},
        {{.render_node = false, .user_chose = true}, Rasteriser::engine_default},
        {{.render_node = true, .software_gl_forced = true, .user_chose = true}, Rasteriser::engine_default},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window::choose_rasteriser(c.facts), c.expected)
            << "render node " << c.facts.render_node << ", software forced " << c.facts.software_gl_forced
            << ", user chose " << c.facts.user_chose;
}

TEST(RenderingChoice, ARenderNodeIsARenderDEntryOfTheFolder) {
    const test_support::TempDir dri("dri-");
    EXPECT_FALSE(window::has_render_node(dri.path() / "missing"));
    test_support::write_file(dri.path() / "card0", "");
    EXPECT_FALSE(window::has_render_node(dri.path()));  // a display controller alone renders nothing
    test_support::write_file(dri.path() / "renderD128", "");
    EXPECT_TRUE(window::has_render_node(dri.path()));
}

}  // namespace
