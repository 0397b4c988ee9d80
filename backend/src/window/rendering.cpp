#include "window/rendering.h"

#include "platform/env_overlay.h"
#include "platform/process.h"
#include "util/text.h"

#include <string>
#include <string_view>
#include <system_error>

namespace window {
namespace {

// The engine's switch between its GPU and CPU rasterisers, read by its web process.
constexpr const char* kCpuRasteriserVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Mesa reads its boolean variables this way: "1", "true", "y", "yes" in any case are true.
bool mesa_true(std::string_view value) {
    const std::string lower = util::text::ascii_lower(value);
    return lower == "1" || lower == "true" || lower == "y" || lower == "yes";
}

}  // namespace

Rasteriser choose_rasteriser(const GraphicsFacts& facts) {
    if (facts.user_chose) return Rasteriser::engine_default;
    if (!facts.render_node || facts.software_gl_forced) return Rasteriser::cpu;
    return Rasteriser::engine_default;
}

bool has_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

void choose_rendering(const std::filesystem::path& dri_folder) {
    GraphicsFacts facts;
    facts.render_node = has_render_node(dri_folder);
    facts.software_gl_forced = mesa_true(platform::env_get("LIBGL_ALWAYS_SOFTWARE").value_or(""));
    facts.user_chose = platform::env_get(kCpuRasteriserVariable).has_value();
    const Rasteriser choice = choose_rasteriser(facts);
    // The web process takes our environment when it starts; setenv is safe only because
    // no other thread exists yet to read the environment while it changes. A browser that
    // the opener starts is not ours to choose for.
    if (choice == Rasteriser::cpu) platform::set_env_for_this_process(kCpuRasteriserVariable, "1");
}

}  // namespace window
