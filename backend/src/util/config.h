// Names and limits that several modules must agree on, kept in one place so
// they cannot drift apart.
#pragma once

#include <string>
#include <string_view>

namespace util::config {

// The reverse-domain name under which per-user data, configuration and caches live.
inline constexpr const char* kAppIdentifier = "com.catalogo-tamvik";

// How long a connection waits for another one's lock on the catalogue before
// giving up with "database is locked".
inline constexpr int kCatalogBusyTimeoutMs = 30'000;
// The wait when checking a freshly downloaded catalogue file, which nothing
// else should hold open.
inline constexpr int kCandidateBusyTimeoutMs = 5'000;

// Commands of the shell's plug-ins are named "plugin:group|command"; the page's
// own commands never carry the prefix.
inline constexpr std::string_view kPluginPrefix = "plugin:";

inline std::string plugin_command_name(std::string_view group, std::string_view command) {
    std::string name(kPluginPrefix);
    name.append(group).append("|").append(command);
    return name;
}

}  // namespace util::config
