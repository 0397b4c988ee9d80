/*
 * Writes JSON for the page in the JSON library's compact form. wire_json dumps a whole tree, while
 * append_json_string escapes a text by hand into the same bytes that dump would give, so large
 * answers can be built by appending. Text that is not valid UTF-8 is handed to the library's
 * replace rule instead.
 */
#include "util/wire_json.h"

#include "util/text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <iterator>

namespace util {
namespace {

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            constexpr char kHex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escaped, sizeof escaped);
        }
    }
}

}  // namespace

std::string wire_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
    // Text of bytes below 0x80 alone is valid UTF-8 without decoding it.
    if (!text::every_byte(text, [](unsigned char b) { return b < 0x80; }) && !text::is_valid_utf8(text)) {
        // Rare: the library's own replacement rule decides the bytes.
        out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out.push_back('"');
    std::size_t plain = 0;  // where the run of bytes that need no escape began
    // Bytes from 0x80 up pass unchanged, since the text is valid UTF-8 at this point. Each run of
    // bytes that needs no escape is appended in one piece.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            out.append(text, plain, i - plain);
            append_escape(out, c);
            plain = i + 1;
        }
    }
    out.append(text, plain, text.size() - plain);
    out.push_back('"');
}

void append_json_string_or_null(std::string& out, const std::optional<std::string_view>& text) {
    if (text) append_json_string(out, *text);
    else out += "null";
}

void append_json_integer(std::string& out, std::int64_t value) {
    // 24 bytes hold the longest int64, -9223372036854775808, which is 20 characters, so to_chars
    // has room for every value.
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, written.ptr);
}

}  // namespace util
