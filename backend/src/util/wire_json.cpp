#include "util/wire_json.h"

#include "util/text.h"

#include <nlohmann/json.hpp>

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

// Whether every byte is below 0x80: such text is valid UTF-8 without decoding it. Tested a
// stride at a time without a branch per byte, which the compiler turns into vector code.
bool is_ascii(std::string_view text) {
    constexpr std::size_t kStride = 32;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + kStride <= text.size(); i += kStride) {
        unsigned char high = 0;
        for (std::size_t j = 0; j < kStride; ++j) high |= bytes[i + j];
        if (high & 0x80) return false;
    }
    for (; i < text.size(); ++i)
        if (bytes[i] & 0x80) return false;
    return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (!is_ascii(text) && !text::is_valid_utf8(text)) {
        // Rare: the library's own replacement rule decides the bytes.
        out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out.push_back('"');
    std::size_t plain = 0;  // where the run of bytes that need no escape began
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

}  // namespace util
