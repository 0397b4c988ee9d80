// Where the platform keeps per-user data and where the running program lives.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share; empty when neither.
std::optional<std::filesystem::path> local_data_home();
// $XDG_CONFIG_HOME when set and absolute, else $HOME/.config; empty when neither.
std::optional<std::filesystem::path> config_home();
// The folder of the running executable (from /proc/self/exe); empty when unknown.
std::optional<std::filesystem::path> executable_dir();

}  // namespace platform
