// Names and limits that several modules must agree on, kept in one place so
// they cannot drift apart.
#pragma once

namespace util::config {

// The reverse-domain name under which per-user data, configuration and caches live.
inline constexpr const char* kAppIdentifier = "com.catalogo-tamvik";

}  // namespace util::config
