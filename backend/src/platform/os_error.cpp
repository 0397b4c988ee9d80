/*
 * Builds error texts from the generic category's message; last_os_error must run right after the
 * failing call, before errno changes.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string errno_text(int code) { return std::generic_category().message(code); }

std::string os_error_text(int code) { return errno_text(code) + " (os error " + std::to_string(code) + ")"; }

std::error_code last_os_error() { return {errno, std::generic_category()}; }

}  // namespace platform
