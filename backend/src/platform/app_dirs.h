// Where the platform keeps per-user data, where the running program lives and
// which project folder it runs in.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>

namespace platform {

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share; empty when neither.
std::optional<std::filesystem::path> local_data_home();
// $XDG_CONFIG_HOME when set and absolute, else $HOME/.config; empty when neither.
std::optional<std::filesystem::path> config_home();
// The folder of the running executable (from /proc/self/exe); empty when unknown.
std::optional<std::filesystem::path> executable_dir();

// The working folder, or its parent when the working folder is named exactly "backend".
util::Result<std::filesystem::path> project_folder();

}  // namespace platform
