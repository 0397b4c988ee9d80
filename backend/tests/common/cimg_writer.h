// Writes the encrypted photograph format (.cimg) with a chosen salt and nonce, so
// that tests and benchmarks can make files the reader must open.
#pragma once

#include "images/cimg.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The .cimg form of `plain` under `key`: every salt byte `salt_byte`, every nonce byte `nonce_byte`.
inline Bytes make_cimg(const Bytes& plain, std::string_view key, std::uint8_t salt_byte = 0x11,
                       std::uint8_t nonce_byte = 0x22) {
    std::array<std::uint8_t, images::kCimgSaltBytes> salt{};
    std::array<std::uint8_t, images::kCimgNonceBytes> nonce{};
    salt.fill(salt_byte);
    nonce.fill(nonce_byte);
    const auto aes = images::derive_cimg_key(key, salt);
    Bytes out = {'C', 'I', 'M', 'G', 1};
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), nonce.begin(), nonce.end());
    Bytes body(plain.size());
    std::array<std::uint8_t, images::kCimgTagBytes> tag{};
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    int len = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aes.data(), nonce.data());
    if (!plain.empty()) EVP_EncryptUpdate(ctx.get(), body.data(), &len, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), body.data() + body.size(), &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

}  // namespace test_support
