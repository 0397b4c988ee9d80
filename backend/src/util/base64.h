// Standard Base64 (RFC 4648 alphabet, with padding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace util {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(const std::vector<std::uint8_t>& bytes);
// Empty when the text is not valid standard Base64. White space is not accepted.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// Only the canonical form: exactly the padding the data needs and zero unused bits;
// any other character fails. The error text says what is wrong and where.
Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace util
