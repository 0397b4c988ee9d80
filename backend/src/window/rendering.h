// How the web engine rasterises the page, chosen once at start from what the machine
// offers. The engine paints on the GPU through GL by default. Where the only GL is
// Mesa's software renderer (no DRM render node: a virtual machine, a remote desktop,
// CI), that path costs over a CPU-second before the first frame, while the engine's
// own CPU rasteriser paints the same frame promptly; with a GPU the default stands.
#pragma once

#include <filesystem>

namespace window {

// What the platform tells of the GL the engine's web process would get.
struct GraphicsFacts {
    bool render_node = false;         // a DRM render node exists, so Mesa can reach a GPU
    bool software_gl_forced = false;  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software renderer
    bool user_chose = false;          // the user set the engine's rasteriser variable already
};

enum class Rasteriser { engine_default, cpu };

// The engine's CPU rasteriser where its GL would be a software one, unless the user chose.
Rasteriser choose_rasteriser(const GraphicsFacts& facts);

// Whether the folder (normally /dev/dri) holds a render node (renderD128, ...).
bool has_render_node(const std::filesystem::path& dri_folder);

// Reads the facts of this machine (its render nodes in `dri_folder`) and process,
// chooses, and applies the choice to the process environment, which the engine's web
// process inherits when it starts; the programs we start ourselves (the opener's, the
// publisher's runners) get the environment without it, as the user gave it. It may set
// a variable, so it must run before the process has a second thread.
void choose_rendering(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace window
