// Texts that are handed to the operating system: file paths, file names,
// program arguments and environment values. The C library takes them as
// NUL-terminated strings, so one that holds U+0000 would silently be cut short
// there and name another file or argument than the caller gave. Such texts are
// refused instead, wherever they come from (a call's arguments, a file, .env).
#pragma once

#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace util {

// Fails with "{what} contains a NUL character (U+0000)" when the text holds one.
Status require_os_text(std::string_view text, std::string_view what = "the text");
// The same for every text of a list, the first faulty one named "element {index}".
Status require_os_texts(const std::vector<std::string>& texts);

}  // namespace util
