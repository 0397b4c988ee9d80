/*
 * Encodes Base64 with EVP_EncodeBlock from OpenSSL and decodes it in two ways. The lenient way
 * decodes the whole text with EVP_DecodeBlock. The strict way accepts only the canonical form:
 * open checks the whole text, then next decodes it in caller-sized blocks using its own symbol
 * table. kSymbolValues maps each byte to its 6-bit value or to kNotASymbol, and both decoders find
 * foreign bytes by that high bit. The strict decoder keeps only the text without its padding and a
 * count of the symbols already decoded.
 */
#include "util/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cassert>
#include <cstdio>

namespace util {
namespace {

// Above every 6-bit value (0 to 63), so a single bit test separates symbols from other bytes.
constexpr std::uint8_t kNotASymbol = 0x80;

// The value of each byte as a symbol, or kNotASymbol.
constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
    // Built at compile time; '=' is not in the alphabet, so the table marks it as a non-symbol
    // too.
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotASymbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

std::uint32_t symbol_value(char c) { return kSymbolValues[static_cast<unsigned char>(c)]; }

// Where the first byte that is not a symbol is (text.size() when there is none). Whole
// strides are tested by arithmetic without a branch per byte, which the compiler turns
// into vector code; only a stride that fails is searched byte by byte.
std::size_t first_non_symbol(std::string_view text) {
    // b | 0x20 folds upper case onto lower case, and the unsigned subtraction wraps for bytes
    // below 'a'. 'Q' (0x51) becomes 'q', minus 'a' gives 16, which is below 26, so it counts as a
    // letter. '@' (0x40) becomes 0x60, minus 'a' wraps to 0xFF, so it does not.
    constexpr std::size_t kStride = 64;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + kStride <= text.size(); i += kStride) {
        unsigned char other = 0;
        for (std::size_t j = 0; j < kStride; ++j) {
            const unsigned char b = bytes[i + j];
            const bool letter = static_cast<unsigned char>((b | 0x20) - 'a') < 26;
            const bool digit = static_cast<unsigned char>(b - '0') < 10;
            other |= static_cast<unsigned char>(!(letter || digit || b == '+' || b == '/'));
        }
        // Breaking leaves i at the start of the failing stride, so the byte loop below rescans it
        // and reports the exact offset.
        if (other != 0) break;
    }
    for (; i < text.size(); ++i)
        if ((symbol_value(text[i]) & kNotASymbol) != 0) return i;
    return text.size();
}

// Printable ASCII other than space is shown quoted, like 'x'; any other byte, space included, is
// shown in hex, like 0x20.
std::string symbol_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    char buffer[32];
    if (byte >= 0x21 && byte < 0x7F) std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return buffer;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    append_base64(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return out;
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    const auto at = out.size();
    // Four symbols for each three bytes, rounded up: 5 bytes take 4 * ((5 + 2) / 3) = 8
    // characters. The string is then cut to the length EVP_EncodeBlock reports.
    out.resize(at + 4 * ((bytes.size() + 2) / 3));
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(at + static_cast<std::size_t>(written));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // '=' passes this loop; where it may stand is checked after decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    for (char c : text)
        if ((symbol_value(c) & kNotASymbol) != 0 && c != '=') return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    // EVP_DecodeBlock decodes each padded group to three bytes, zeros included, so the padding
    // count is subtracted below. "TWE=" yields 3 bytes, minus 1 pad, leaving 2.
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

// The buffer holds the whole output, so a single call to next decodes everything. Empty text gives
// an empty result.
Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    UTIL_ASSIGN_OR_RETURN(auto decoder, StrictBase64Decoder::open(text));
    std::vector<std::uint8_t> bytes(decoder.decoded_size());
    decoder.next(bytes);
    return bytes;
}

// Strips every trailing '=' first, then checks what remains. For "TWE=": 3 symbols, padding 1,
// needed 1; 'E' is 4, and 4 & 0x3 is 0, so it is accepted. "TWF=" fails because 'F' is 5, and 5 &
// 0x3 is 1. A single leftover symbol carries only 6 bits, less than a byte, so that length is
// refused.
Result<StrictBase64Decoder> StrictBase64Decoder::open(std::string_view text) {
    std::size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') --data_length;
    const std::size_t padding = text.size() - data_length;
    const std::string_view symbols = text.substr(0, data_length);

    if (const auto bad = first_non_symbol(symbols); bad < data_length)
        return make_error("invalid symbol " + symbol_text(text[bad]) + " at offset " + std::to_string(bad));
    const std::size_t filled = data_length % 4;
    if (filled == 1) return make_error("invalid length " + std::to_string(text.size()));
    const std::size_t needed = filled == 0 ? 0 : 4 - filled;
    if (padding != needed) return make_error("invalid padding");
    // The unused low bits of the last symbol must be zero, so each text has one decoding.
    const std::uint32_t unused_mask = filled == 2 ? 0xF : 0x3;
    if (filled > 0 && (symbol_value(symbols.back()) & unused_mask) != 0)
        return make_error("invalid last symbol " + symbol_text(symbols.back()) + " at offset " +
                          std::to_string(data_length - 1));
    return StrictBase64Decoder(symbols);
}

std::size_t StrictBase64Decoder::decoded_size() const {
    // Three bytes per full group, plus one byte for 2 leftover symbols or two for 3; for example,
    // 7 symbols give 3 + 2 = 5.
    const std::size_t filled = symbols_.size() % 4;
    return symbols_.size() / 4 * 3 + (filled == 0 ? 0 : filled - 1);
}

std::span<const std::uint8_t> StrictBase64Decoder::next(std::span<std::uint8_t> buffer) {
    assert(buffer.size() >= 3 || symbols_.size() - decoded_symbols_ < 4);
    const char* in = symbols_.data() + decoded_symbols_;
    std::uint8_t* out = buffer.data();
    // Decodes only whole groups, bounded both by the groups left and by the room in the buffer.
    const std::size_t groups = std::min((symbols_.size() - decoded_symbols_) / 4, buffer.size() / 3);
    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const std::uint32_t group =
            symbol_value(in[0]) << 18 | symbol_value(in[1]) << 12 | symbol_value(in[2]) << 6 | symbol_value(in[3]);
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
    }
    decoded_symbols_ += groups * 4;

    // The short last group is decoded only once all full groups are done and the buffer has room
    // for it; otherwise it waits for the next call.
    const std::size_t last = symbols_.size() - decoded_symbols_;
    const auto room = static_cast<std::size_t>(buffer.data() + buffer.size() - out);
    if (last == 2 && room >= 1) {
        *out++ = static_cast<std::uint8_t>((symbol_value(in[0]) << 6 | symbol_value(in[1])) >> 4);
        decoded_symbols_ += 2;
    } else if (last == 3 && room >= 2) {
        const std::uint32_t group = symbol_value(in[0]) << 12 | symbol_value(in[1]) << 6 | symbol_value(in[2]);
        *out++ = static_cast<std::uint8_t>(group >> 10);
        *out++ = static_cast<std::uint8_t>(group >> 2);
        decoded_symbols_ += 3;
    }
    // Only the part actually written is returned, which is empty once done.
    return buffer.first(static_cast<std::size_t>(out - buffer.data()));
}

}  // namespace util
