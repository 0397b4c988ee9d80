// The process environment as the program sees it: the real environment with an
// in-process overlay of values loaded from .env files on top. Loading never
// calls setenv, so other threads can read the environment safely at any time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The overlay's value for the name, else the real environment's; empty when unset.
std::optional<std::string> env_get(std::string_view name);

// Sets the name in the overlay unless it is already set (in the overlay or the
// real environment). Returns true when the value was taken.
bool env_set_if_absent(std::string_view name, std::string value);

// The whole effective environment (real, then overlay entries), for child processes.
std::map<std::string, std::string> env_snapshot();

// Test hook: drops every overlay entry.
void env_overlay_clear_for_tests();

}  // namespace platform
