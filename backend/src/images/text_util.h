// Small text helpers of the image store: UTF-8 checks, trimming by the Unicode
// White_Space property, ASCII case handling.
#pragma once

#include <string>
#include <string_view>

namespace images::text {

bool valid_utf8(std::string_view text);
// Removes White_Space characters at both ends; invalid UTF-8 is left in place.
std::string_view trim_unicode(std::string_view text);
inline bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::string ascii_lower(std::string_view text);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);

// The text after the last "." of a file name; empty when the name has no "." or
// only a leading one.
std::string_view extension_of(std::string_view file_name);

}  // namespace images::text
