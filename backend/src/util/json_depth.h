// A guard for JSON text that comes from outside the program. The JSON library
// copies, prints and frees nested values recursively, so a text nested a hundred
// thousand levels deep would overflow the stack; every entry point that hands
// outside text to the library checks it here first.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <string_view>

namespace util::json_depth {

// Far above anything the program writes or reads itself (a call is at most a
// handful of levels deep), far below what the stack can take.
inline constexpr std::size_t kMaxNesting = 256;

// Refuses text whose arrays and objects nest deeper than `max_nesting` levels
// ("JSON nested deeper than 256 levels"), counting the outermost as level 1.
// Reads the raw bytes once, without recursion, and ignores brackets inside
// strings. It does not validate: malformed text is left to the parser.
Status check(std::string_view text, std::size_t max_nesting = kMaxNesting);

}  // namespace util::json_depth
