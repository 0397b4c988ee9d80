/*
 * Percent-decodes text in one pass, copying as it is every byte that does not start a valid
 * escape.
 */
#include "util/percent.h"

#include "util/hex.h"

namespace util {

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two bytes must follow the "%": in "%4" (size 2), 0 + 2 < 2 fails and the "%" is copied.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex::digit_value(text[i + 1]), low = hex::digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace util
