/*
 * Decrypts .cimg photographs, and lets files without the "CIMG" header through unchanged.
 * decrypt_cimg runs its checks in a fixed order: length, magic and version, blank key, then
 * minimum size. It then derives the AES key from the salt, decrypts the body in pieces, and
 * verifies the GCM tag last. Any failure wipes the output buffer, so callers get either fully
 * authenticated bytes or an error. decrypt_image adds the missing-key case and one diagnostic line
 * per failure.
 */
#include "images/cimg.h"

#include "platform/diagnostic_line.h"
#include "util/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace images {
namespace {

constexpr std::uint8_t kMagic[4] = {'C', 'I', 'M', 'G'};
constexpr const char* kCipherFailure = "decrypt fail: authentication failed";

bool has_magic(std::span<const std::uint8_t> data) {
    // The magic occupies bytes 0 to 3; the version byte at index 4 is checked separately by
    // decrypt_cimg.
    return data.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), data.begin());
}

struct CipherCtx {
    // The context pointer can be null if allocation fails; decrypt_cimg checks it before use.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::array<std::uint8_t, 32> derive_cimg_key(std::string_view password, std::span<const std::uint8_t> salt) {
    std::array<std::uint8_t, 32> key{};
    // The lengths are cast to int. decrypt_cimg rejects keys longer than INT_MAX first, and the
    // salt always has kCimgSaltBytes bytes.
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                      kCimgIterations, EVP_sha256(), static_cast<int>(key.size()), key.data());
    return key;
}

util::Result<Bytes> decrypt_cimg(std::span<const std::uint8_t> data, std::string_view key) {
    // Data of 32 bytes or fewer is called short before the format is looked at.
    if (data.size() <= 32) return util::make_error("arquivo curto");
    if (!has_magic(data) || data[4] != 1) return util::make_error("formato desconhecido");
    if (util::text::is_blank(key)) return util::make_error("senha de descriptografia ausente");
    // The minimum is the 33-byte header plus the 16-byte tag, 49 bytes. A 40-byte file with a
    // valid header passes the earlier checks but fails here with the cipher error.
    if (data.size() < kCimgHeaderBytes + kCimgTagBytes || key.size() > static_cast<std::size_t>(INT_MAX))
        return util::make_error(kCipherFailure);

    // Layout: salt at bytes 5 to 20, nonce at 21 to 32, body from 33 up to the last 16 bytes, and
    // the tag in those last 16.
    auto aes_key = derive_cimg_key(key, data.subspan(5, kCimgSaltBytes));
    auto nonce = data.subspan(5 + kCimgSaltBytes, kCimgNonceBytes);
    auto body = data.subspan(kCimgHeaderBytes, data.size() - kCimgHeaderBytes - kCimgTagBytes);
    auto tag = data.subspan(data.size() - kCimgTagBytes);

    // GCM output has the same length as its input, so the buffer is sized to the body.
    Bytes plain(body.size());
    CipherCtx c;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, aes_key.data(), nonce.data()) == 1;
    OPENSSL_cleanse(aes_key.data(), aes_key.size());
    // EVP takes int lengths: feed large bodies in pieces.
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    // Each piece must come back whole. A 2.5 GiB body goes through as 1 GiB, 1 GiB and 0.5 GiB.
    for (std::size_t done = 0; ok && done < body.size();) {
        auto piece = std::min(kChunk, body.size() - done);
        int len = 0;
        ok = EVP_DecryptUpdate(c.ctx, plain.data() + done, &len, body.data() + done, static_cast<int>(piece)) == 1 &&
             static_cast<std::size_t>(len) == piece;
        done += piece;
    }
    // The tag is copied into a local array because the control call takes a non-const pointer.
    std::uint8_t tag_copy[kCimgTagBytes];
    std::copy(tag.begin(), tag.end(), tag_copy);
    int final_len = 0;
    // The tag must be set before the final call, which is where GCM verifies it. For GCM the final
    // call writes no bytes, so final_len is not used.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kCimgTagBytes), tag_copy) == 1 &&
         EVP_DecryptFinal_ex(c.ctx, plain.data() + plain.size(), &final_len) == 1;
    if (!ok) {
        // Nothing unverified leaves this function.
        OPENSSL_cleanse(plain.data(), plain.size());
        return util::make_error(kCipherFailure);
    }
    return plain;
}

util::Result<Bytes> decrypt_image(Bytes data, const std::optional<std::string>& key, std::string_view path) {
    // Anything under 6 bytes or without the magic is treated as a plain image. A header-bearing
    // file of 6 to 32 bytes still reaches decrypt_cimg and fails there as short.
    if (data.size() < 6 || !has_magic(data)) return data;
    if (!key) {
        platform::write_diagnostic_line("decrypt_image: arquivo criptografado, mas DESCRYPT_KEY não encontrado");
        return util::make_error("Arquivo criptografado sem chave configurada.");
    }
    auto plain = decrypt_cimg(data, *key);
    if (!plain) {
        platform::write_diagnostic_line("decrypt_image: falha ao descriptografar " + std::string(path) + " (" +
                                        std::to_string(data.size()) + " bytes): " + plain.error());
        return util::make_error("Falha ao descriptografar: " + plain.error());
    }
    return plain;
}

}  // namespace images
