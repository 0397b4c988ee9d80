// The program's diagnostic lines on standard error, all written one way.
#pragma once

#include <string_view>

namespace platform {

// Writes `line` and its line break to standard error in one piece, under a process-wide
// lock, so lines of concurrent threads never interleave. Control characters are written
// as \xNN: no text a line carries (a file name, a server's message) can break it in two.
void write_diagnostic_line(std::string_view line);

}  // namespace platform
