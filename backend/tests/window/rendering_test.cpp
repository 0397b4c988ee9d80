#include "window/rendering.h"

#include "common/assert_ok.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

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

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// The child's view of the variable: its value, or "unset".
constexpr const char* kShowVariable = "printf %s \"${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}\"";

std::string seen_by_waited_child() {
    auto outcome = platform::run_process({{"/bin/sh", "-c", kShowVariable}, std::nullopt, {}, true});
    if (!outcome.ok()) return "not started: " + outcome.error();
    return outcome->stdout_bytes;
}

// The opener's way: started detached, its output into a file.
std::string seen_by_detached_child(const std::filesystem::path& folder) {
    const auto out = folder / "seen", done = folder / "done";
    const std::string script = std::string(kShowVariable) + " >'" + out.string() + "'; : >'" + done.string() + "'";
    if (auto started = platform::spawn_detached({"/bin/sh", "-c", script}); !started.ok())
        return "not started: " + started.error();
    for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test_support::read_file(out);
}

TEST(RenderingChoice, TheCpuRasteriserIsOursAloneUnlessTheUserSetIt) {
    const test_support::TempDir dri("dri-");  // no render node: the CPU rasteriser is chosen
    // Each case stands for a start of its own; the one where the window sets the variable
    // comes last, as this process keeps what it set for its children to the end.
    const std::optional<std::string> user_values[] = {"0", "1", "", std::nullopt};
    for (const auto& user : user_values) {
        SCOPED_TRACE(user ? "the user set \"" + *user + "\"" : std::string("the user set nothing"));
        const test_support::ScopedEnv env({{kVariable, user}});
        window::choose_rendering(dri.path());
        const char* ours = std::getenv(kVariable);
        ASSERT_NE(ours, nullptr);  // the engine's web process inherits this
        EXPECT_EQ(ours, user.value_or("1"));
        const test_support::TempDir scratch("child-");
        EXPECT_EQ(seen_by_waited_child(), user.value_or("unset"));
        EXPECT_EQ(seen_by_detached_child(scratch.path()), user.value_or("unset"));
    }
}

}  // namespace
