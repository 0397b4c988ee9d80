#include "platform/env_overlay.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

extern char** environ;

namespace platform {
namespace {

struct Overlay {
    std::shared_mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};

Overlay& overlay() {
    static Overlay instance;
    return instance;
}

std::optional<std::string> real_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> env_get(std::string_view name) {
    {
        std::shared_lock lock(overlay().mutex);
        if (auto it = overlay().values.find(name); it != overlay().values.end()) return it->second;
    }
    return real_env(name);
}

bool env_set_if_absent(std::string_view name, std::string value) {
    std::unique_lock lock(overlay().mutex);
    if (overlay().values.count(name) || real_env(name)) return false;
    overlay().values.emplace(std::string(name), std::move(value));
    return true;
}

std::map<std::string, std::string> env_snapshot() {
    std::map<std::string, std::string> all;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        all.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    std::shared_lock lock(overlay().mutex);
    for (const auto& [name, value] : overlay().values) all[name] = value;
    return all;
}

void env_overlay_clear_for_tests() {
    std::unique_lock lock(overlay().mutex);
    overlay().values.clear();
}

}  // namespace platform
