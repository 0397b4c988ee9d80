// Names and limits that several modules must agree on, kept in one place so
// they cannot drift apart.
#pragma once

#include <string>
#include <string_view>

namespace util::config {

// The reverse-domain name under which per-user data, configuration and caches live.
inline constexpr const char* kAppIdentifier = "com.catalogo-tamvik";

// Commands of the shell's plug-ins are named "plugin:group|command"; the page's
// own commands never carry the prefix.
inline constexpr std::string_view kPluginPrefix = "plugin:";

inline std::string plugin_command_name(std::string_view group, std::string_view command) {
    std::string name(kPluginPrefix);
    name.append(group).append("|").append(command);
    return name;
}

}  // namespace util::config
