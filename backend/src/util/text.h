// Small text rules used across the backend: Unicode white space, ASCII-only case
// mapping (what the database's UPPER does), file-name extensions, and the one home
// of the text encodings: UTF-8 read and written, UTF-16 read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util::text {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes Unicode white space from both ends (the input must be UTF-8).
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
// The non-empty pieces of UTF-8 text between code points for which is_separator
// holds; an ill-formed sequence is never a separator.
std::vector<std::string_view> split_pieces(std::string_view text, bool (*is_separator)(char32_t));
// a-z to A-Z; every other byte unchanged.
std::string ascii_upper(std::string_view text);
// A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// A-Z, a-z or 0-9 (unlike std::isalnum, the same in every locale).
bool is_ascii_alnum(char c);
// Equality with A-Z and a-z taken as the same letter; every other byte compared as is.
bool equals_ascii_ci(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);
// The text after the last "." of a file name; empty when the name has no "." or
// only a leading one.
std::string_view extension_of(std::string_view file_name);
bool is_valid_utf8(std::string_view bytes);

// How next_code_point reads bytes that are not well-formed UTF-8.
enum class Utf8Reading {
    // Well-formed UTF-8 only: an ill-formed sequence is nothing and is stepped over as
    // one maximal ill-formed subpart, the unit to_valid_utf8 replaces.
    strict,
    // By the lead byte's bit pattern alone, as spreadsheet headers are read: a sequence
    // whose continuation bytes are 10xxxxxx decodes to whatever it encodes, overlong
    // forms, surrogates and values past U+10FFFF included; a byte that starts no
    // sequence, a bad continuation or a sequence cut off by the end is nothing, and
    // only its lead byte is stepped over.
    by_lead_pattern,
};
// The code point starting at byte i (i < text.size()), or nothing for an ill-formed
// sequence; i advances past what was read.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i,
                                        Utf8Reading reading = Utf8Reading::strict);

// Whether every byte satisfies `accepts` (a test of one unsigned char). Whole strides
// are tested without a branch per byte, which the compiler turns into vector code; for
// texts of megabytes (a document in Base64) that is most of the work.
template <class ByteTest>
bool every_byte(std::string_view text, ByteTest accepts) {
    constexpr std::size_t kStride = 64;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + kStride <= text.size(); i += kStride) {
        unsigned char refused = 0;
        for (std::size_t j = 0; j < kStride; ++j) refused |= static_cast<unsigned char>(!accepts(bytes[i + j]));
        if (refused != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (!accepts(bytes[i])) return false;
    return true;
}
// Invalid sequences become U+FFFD, one per maximal ill-formed subpart.
std::string to_valid_utf8(std::string_view bytes);
// The code points of UTF-8 bytes, each maximal ill-formed subpart as one U+FFFD (as
// to_valid_utf8 replaces them).
std::u32string utf8_code_points(std::string_view bytes);

// Appends the UTF-8 form of a code point (a surrogate or a value beyond U+10FFFF as
// U+FFFD). Inline: the workbook readers write every character of a sheet through it.
inline void append_utf8(std::string& out, char32_t code_point) {
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = 0xFFFD;
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Reads UTF-16 code units one at a time, in whatever byte order and pieces the caller
// takes them, and appends their UTF-8: a surrogate pair as the code point it
// encodes, a lone surrogate as U+FFFD. A lead surrogate waits for the next unit.
class Utf16Decoder {
public:
    void add(char16_t unit, std::string& out) {
        if (lead_ != 0) {
            const char16_t lead = lead_;
            lead_ = 0;
            if (is_trail(unit)) {
                append_utf8(out, 0x10000 + ((char32_t{lead} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
                return;
            }
            append_utf8(out, 0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) lead_ = unit;
        else append_utf8(out, unit);  // a lone trail surrogate becomes U+FFFD there
    }
    // Whether a lead surrogate still waits for its trail.
    bool pending() const { return lead_ != 0; }
    // The end of the text: a lead surrogate still waiting is U+FFFD.
    void finish(std::string& out) {
        if (pending()) append_utf8(out, 0xFFFD);
        lead_ = 0;
    }

private:
    static bool is_trail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
    char16_t lead_ = 0;
};

}  // namespace util::text
