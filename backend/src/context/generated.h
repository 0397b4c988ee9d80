// What the build generates for the context (build/generated/*.cpp, made by
// devtools/asset_packer from backend/shell.conf.json, the icons and dist/).
#pragma once

#include <cstdint>
#include <string_view>

namespace context::generated {

// backend/shell.conf.json, checked by the packer when it was embedded.
extern const std::string_view shell_config_json;
// The default window icon: 32 x 32, RGBA, rows top to bottom.
extern const std::uint8_t window_icon_rgba[32 * 32 * 4];

}  // namespace context::generated
