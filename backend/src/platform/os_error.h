// The operating system's text for an errno value, the one wording every
// failure of a system call is reported in.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// "No such file or directory" for ENOENT: the C library's text for the code.
std::string errno_text(int code);

// "No such file or directory (os error 2)": that text with the number, as the
// synchronisation's failures show it.
std::string os_error_text(int code);

// The calling thread's errno as an error code.
std::error_code last_os_error();

}  // namespace platform
