// Reading JSON text at the byte level, for the checks that look at a whole text
// before the JSON library sees it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace util::json_scan {

// Where the string whose first content byte is at `from` closes: the index of its
// closing quote, or text.size() when it never closes. The quotes are found with
// memchr, so a long string costs little more than a copy; a quote closes the string
// when an even run of backslashes comes before it.
inline std::size_t closing_quote(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size();) {
        const auto* found = static_cast<const char*>(std::memchr(text.data() + at, '"', text.size() - at));
        if (found == nullptr) break;
        const auto quote = static_cast<std::size_t>(found - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        at = quote + 1;
    }
    return text.size();
}

}  // namespace util::json_scan
