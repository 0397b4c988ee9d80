// Loading `.env` files into the in-process environment overlay.
//
// Syntax: one `NAME=value` a line, optionally preceded by `export `; blank lines
// and lines starting with `#` are skipped; an unquoted value is trimmed and ends
// at ` #`; a single-quoted value is literal; a double-quoted value may span lines
// and understands \n \r \t \" \\ and \$. Names are letters, digits, `_` and `.`,
// not starting with a digit. No variable expansion.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace platform {

// Parses the text line by line and hands every variable to env_set_if_absent,
// so a variable that is already set keeps its value. Stops at the first faulty
// line; the variables before it stay set. The error names the line number.
util::Status load_env_text(std::string_view text);

// Reads the file and loads it as above; an unreadable file is an error and sets nothing.
util::Status load_env_file(const std::filesystem::path& file);

}  // namespace platform
