/*
 * Implements the text helpers over UTF-8 held in string_views. Code points are read either by
 * ICU's U8_NEXT, which accepts only well-formed sequences, or by a hand decoder that trusts the
 * lead byte's bit pattern. Trimming, splitting, validating and replacing all walk the text with
 * the strict reader, so an ill-formed sequence is never white space or a separator. The ASCII
 * helpers change or compare single bytes only and leave every byte at 0x80 or above as it is.
 */
#include "util/text.h"

#include <unicode/utf8.h>

namespace util::text {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

std::optional<char32_t> next_well_formed(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    // ICU works with int32_t offsets, so the index goes through pos and is written back after
    // U8_NEXT has advanced it. That also holds past an ill-formed subpart, for which U8_NEXT sets
    // c negative.
    const auto length = static_cast<std::int32_t>(s.size());
    auto pos = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(bytes, pos, length, c);
    i = static_cast<std::size_t>(pos);
    if (c < 0) return std::nullopt;
    return static_cast<char32_t>(c);
}

std::optional<char32_t> next_by_lead_pattern(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    // The length comes from the lead byte: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives
    // 4. A continuation byte 10xxxxxx, or any byte from 0xF8 up, gives 0.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return std::nullopt;
    }
    // 0x7F >> length keeps just the lead byte's payload bits; for the 3-byte lead 0xE2, 0xE2 &
    // 0x0F is 0x2.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC gives (0x2<<12)|(0x02<<6)|0x2C = 0x20AC.
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i, Utf8Reading reading) {
    return reading == Utf8Reading::strict ? next_well_formed(text, i) : next_by_lead_pattern(text, i);
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        const auto c = next_well_formed(s, next);
        // Stops at the first code point that is not white space, or at an ill-formed sequence, so
        // no byte of broken text is trimmed away.
        if (!c || !is_white_space(*c)) break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        auto pos = static_cast<std::int32_t>(end);
        UChar32 c;
        // U8_PREV steps back one code point from end without going below start, so the back scan
        // never crosses bytes the front scan kept.
        U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::int32_t>(start), pos, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = static_cast<std::size_t>(pos);
    }
    return s.substr(start, end - start);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::vector<std::string_view> split_pieces(std::string_view s, bool (*is_separator)(char32_t)) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const auto c = next_well_formed(s, i);
        const bool separator = c && is_separator(*c);
        // A separator closes an open piece, and a non-separator opens a piece when none is open.
        // Leading, trailing or repeated separators therefore give no empty pieces: ",a,,b" split
        // on commas gives "a" and "b".
        if (separator && start != std::string_view::npos) {
            pieces.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!separator && start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) pieces.push_back(s.substr(start));
    return pieces;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equals_ascii_ci(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view extension_of(std::string_view file_name) {
    auto dot = file_name.rfind('.');
    // dot == 0 gives a name such as ".profile" no extension, while a trailing dot gives an empty
    // one: "a." yields "".
    if (dot == std::string_view::npos || dot == 0) return {};
    return file_name.substr(dot + 1);
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!next_well_formed(s, i)) return false;
    return true;
}

std::u32string utf8_code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    // s.size() is an upper bound, because each code point or replacement consumes at least one
    // byte.
    for (std::size_t i = 0; i < s.size();) out.push_back(next_well_formed(s, i).value_or(0xFFFD));
    return out;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        // The three bytes are U+FFFD in UTF-8. A well-formed code point is copied byte for byte,
        // from start up to the advanced i.
        if (!next_well_formed(s, i)) out += "\xEF\xBF\xBD";
        else out.append(s.substr(start, i - start));
    }
    return out;
}

}  // namespace util::text
