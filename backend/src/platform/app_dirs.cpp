/*
 * Finds per-user folders by the XDG rules, falling back to $HOME, and also finds the running
 * program's folder and the project folder. Each lookup stands alone and shares no state.
 */
#include "platform/app_dirs.h"

#include "platform/env_overlay.h"

#include <system_error>

namespace platform {
namespace {

// A set, absolute variable wins, while an empty or relative one falls through to $HOME. For
// example, XDG_DATA_HOME=data with HOME=/home/u gives /home/u/.local/share.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_suffix) {
    if (auto value = env_get(variable); value && !value->empty()) {
        std::filesystem::path dir(*value);
        if (dir.is_absolute()) return dir;
    }
    if (auto home = env_get("HOME"); home && !home->empty()) return std::filesystem::path(*home) / home_suffix;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> local_data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    // Linux resolves this link to the executable's path; any failure, such as a missing /proc,
    // answers empty.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

util::Result<std::filesystem::path> project_folder() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return util::make_error(ec.message());
    // The working folder never ends in a separator (but for the root, which has no name).
    if (cwd.filename() == "backend") return cwd.parent_path();
    return cwd;
}

}  // namespace platform
