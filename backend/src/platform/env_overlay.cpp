/*
 * Keeps variables loaded from .env files in a locked process-wide map that is consulted before the
 * real environment. Lookups take a shared lock and insertion an exclusive one; the real
 * environment is only read, never written.
 */
#include "platform/env_overlay.h"

#include "util/mutex.h"

#include <cstdlib>

extern char** environ;

namespace platform {
namespace {

struct Overlay {
    util::SharedMutex mutex;
    // std::less<> lets find and count take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values UTIL_GUARDED_BY(mutex);
};

// Callers name it once (auto& env = overlay()): the lock analysis follows a named object, not a call.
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
        auto& env = overlay();
        util::ReaderLock lock(env.mutex);
        if (auto it = env.values.find(name); it != env.values.end()) return it->second;
    }
    // The lock is already released before getenv; an overlay entry shadows the real variable.
    return real_env(name);
}

bool env_set_if_absent(std::string_view name, std::string value) {
    auto& env = overlay();
    util::WriterLock lock(env.mutex);
    // Check and insert run under one writer lock, so two loaders of the same name cannot both
    // succeed.
    if (env.values.count(name) || real_env(name)) return false;
    env.values.emplace(std::string(name), std::move(value));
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
    auto& env = overlay();
    util::ReaderLock lock(env.mutex);
    // Overlay entries overwrite real ones of the same name; among duplicate real entries, emplace
    // kept the first.
    for (const auto& [name, value] : env.values) all[name] = value;
    return all;
}

void env_overlay_clear_for_tests() {
    auto& env = overlay();
    util::WriterLock lock(env.mutex);
    env.values.clear();
}

}  // namespace platform
