/*
 * Converts single hexadecimal digits to their values, and bytes to lowercase hexadecimal text.
 */
#include "util/hex.h"

namespace util::hex {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // The byte is read as unsigned, so c >> 4 is always 0 to 15; for example, 0xA7 gives "a7".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

}  // namespace util::hex
