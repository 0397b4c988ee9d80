// Text rules shared by the catalogue queries: Unicode white space, ASCII-only
// upper-casing (what the database's UPPER does) and UTF-8 checks.
#pragma once

#include <string>
#include <string_view>

namespace catalog::text {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes Unicode white space from both ends (the input must be UTF-8).
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
// a-z to A-Z; every other byte unchanged.
std::string ascii_upper(std::string_view text);
bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal ill-formed subpart.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace catalog::text
