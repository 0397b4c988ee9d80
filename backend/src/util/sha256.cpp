/*
 * Computes SHA-256 through OpenSSL's EVP digest interface, either in one call over bytes held
 * whole or piece by piece through a Sha256 object. That object hides an EVP_MD_CTX in its Context:
 * the constructor sets the context up for SHA-256, update feeds it bytes, and finish writes the
 * 32-byte digest. The hex forms pass those bytes to hex::lower.
 */
#include "util/sha256.h"

#include "util/hex.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace util {

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Only allocation can fail here; there is no digest to give without a context.
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
}

// Defined here, where Context is a complete type, because destroying the unique_ptr<Context> needs
// the full type.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md.get(), digest.data(), &length);
    return digest;
}

std::string Sha256::finish_hex() { return hex::lower(digest_bytes(finish())); }

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
    return digest;
}

std::string sha256_hex(std::string_view bytes) { return hex::lower(digest_bytes(sha256(bytes))); }

}  // namespace util
