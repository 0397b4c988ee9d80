#include "util/base64.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>

namespace util {
namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string symbol_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    char buffer[32];
    if (byte >= 0x21 && byte < 0x7F) std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return buffer;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    int written =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // '=' may only close the text.
    if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return std::nullopt;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    std::size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') --data_length;
    const std::size_t padding = text.size() - data_length;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(data_length / 4 * 3 + 2);
    std::uint32_t group = 0;
    int filled = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        const int value = symbol_value(text[i]);
        if (value < 0) return make_error("invalid symbol " + symbol_text(text[i]) + " at offset " + std::to_string(i));
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++filled == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    if (filled == 1) return make_error("invalid length " + std::to_string(text.size()));
    const std::size_t needed = filled == 0 ? 0 : 4 - static_cast<std::size_t>(filled);
    if (padding != needed) return make_error("invalid padding");
    if (filled > 0) {
        // The unused low bits of the last symbol must be zero, so each text has one decoding.
        const std::uint32_t unused_mask = filled == 2 ? 0xF : 0x3;
        if ((group & unused_mask) != 0)
            return make_error("invalid last symbol " + symbol_text(text[data_length - 1]) + " at offset " +
                              std::to_string(data_length - 1));
        if (filled == 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 4));
        } else {
            bytes.push_back(static_cast<std::uint8_t>(group >> 10));
            bytes.push_back(static_cast<std::uint8_t>(group >> 2));
        }
    }
    return bytes;
}

}  // namespace util
