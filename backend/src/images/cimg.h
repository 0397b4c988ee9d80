// Encrypted photographs (.cimg): "CIMG", version 1, 16-byte salt, 12-byte nonce,
// AES-256-GCM ciphertext of the whole image file, 16-byte tag. The AES key is
// PBKDF2-HMAC-SHA256 of the image key (as held, untrimmed), 200,000 iterations.
#pragma once

#include "util/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace images {

inline constexpr std::size_t kCimgSaltBytes = 16;
inline constexpr std::size_t kCimgNonceBytes = 12;
inline constexpr std::size_t kCimgTagBytes = 16;
inline constexpr std::size_t kCimgHeaderBytes = 5 + kCimgSaltBytes + kCimgNonceBytes;  // 33
inline constexpr int kCimgIterations = 200000;

using Bytes = std::vector<std::uint8_t>;

std::array<std::uint8_t, 32> derive_cimg_key(std::string_view password, std::span<const std::uint8_t> salt);

// The plain image bytes, or "arquivo curto", "formato desconhecido",
// "senha de descriptografia ausente" or "decrypt fail: ...".
util::Result<Bytes> decrypt_cimg(std::span<const std::uint8_t> data, std::string_view key);

// Plain files pass unchanged; encrypted ones are decrypted with the key. On a
// failure one diagnostic line naming `path` goes to standard error.
util::Result<Bytes> decrypt_image(Bytes data, const std::optional<std::string>& key, std::string_view path);

}  // namespace images
