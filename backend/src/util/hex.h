// Hexadecimal digits: reading one, writing bytes as lowercase pairs.
#pragma once

#include <string>
#include <string_view>

namespace util::hex {

// 0-15 for 0-9, a-f and A-F; -1 for any other byte.
int digit_value(char c);
inline bool is_digit(char c) { return digit_value(c) >= 0; }
// Two lowercase digits per byte, high nibble first.
std::string lower(std::string_view bytes);

}  // namespace util::hex
