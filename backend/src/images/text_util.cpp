/*
 * UTF-8 helpers for the image store, with ICU decoding code points and judging the White_Space
 * property.
 */
#include "images/text_util.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace images::text {
namespace {

// Decodes the code point starting at `i`; negative when the bytes are not UTF-8.
UChar32 decode_at(std::string_view text, std::size_t& i) {
    UChar32 c = 0;
    auto offset = static_cast<int32_t>(i);
    // U8_NEXT moves the offset past the code point, or past the bad bytes with a negative result,
    // so the callers' loops keep moving forward.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(offset);
    return c;
}

}  // namespace

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (decode_at(text, i) < 0) return false;
    return true;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        UChar32 c = decode_at(text, next);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The last character is trimmed only when the bytes from its lead to the end decode as
        // exactly one White_Space code point; a stray continuation byte or a bad sequence stops
        // the trimming.
        std::size_t probe = start;
        UChar32 c = decode_at(text, probe);
        if (c < 0 || probe != end || !u_isUWhiteSpace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return ascii_lower(text.substr(text.size() - suffix.size())) == ascii_lower(suffix);
}

std::string_view extension_of(std::string_view file_name) {
    auto dot = file_name.rfind('.');
    // "photo.JPG" gives "JPG", ".env" and "a." give empty, and "a.b.cimg" gives "cimg".
    if (dot == std::string_view::npos || dot == 0) return {};
    return file_name.substr(dot + 1);
}

}  // namespace images::text
