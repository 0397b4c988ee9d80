// Standard Base64 (RFC 4648 alphabet, with padding).
#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(const std::vector<std::uint8_t>& bytes);
// Appends the Base64 of `bytes` to `out`, growing it once.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
// Empty when the text is not valid standard Base64. White space is not accepted.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// Only the canonical form: exactly the padding the data needs and zero unused bits;
// any other character fails. The error text says what is wrong and where.
Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

// The strict decoding in blocks, for a document too large to hold twice: the whole
// text is checked first (with base64_decode_strict's error texts), so no block is
// ever decoded from a text that turns out invalid. Refers to the text, which must
// outlive it.
class StrictBase64Decoder {
public:
    static Result<StrictBase64Decoder> open(std::string_view text);

    // The bytes the whole text decodes to.
    std::size_t decoded_size() const;
    bool done() const { return decoded_symbols_ == symbols_.size(); }

    // Decodes the next bytes into `buffer`, which takes at least 3: as many as fit in
    // whole groups of three (the last, shorter group once it fits). Returns the part
    // of `buffer` written, empty once done.
    std::span<const std::uint8_t> next(std::span<std::uint8_t> buffer);

private:
    explicit StrictBase64Decoder(std::string_view symbols) : symbols_(symbols) {}

    std::string_view symbols_;  // the text without its padding
    std::size_t decoded_symbols_ = 0;
};

}  // namespace util
