// Makes minisign key pairs and signatures for tests (Ed25519 with OpenSSL).
#pragma once

#include "util/base64.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_minisign {

// A generated Ed25519 key with the minisign public-key file for it. The shared_ptr frees the key
// with EVP_PKEY_free, and copies of a pair share that one key.
struct KeyPair {
    std::shared_ptr<EVP_PKEY> key;
    std::string key_id;       // 8 bytes
    std::string public_file;  // the two-line public-key file

    // The two-line file base64-encoded once more: the form the updater settings carry as pubkey.
    std::string public_base64() const { return util::base64_encode(public_file); }
};

// Ed25519 is signed without a named digest, so the message goes in whole. The result is always 64
// bytes, and any OpenSSL failure throws.
inline std::string raw_sign(EVP_PKEY* key, const std::string& message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("signing failed");
    return signature;
}

// key_id is used as given, so it must be 8 bytes for the file layout to hold.
inline KeyPair make_key(const std::string& key_id = "\x01\x02\x03\x04\x05\x06\x07\x08") {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw std::runtime_error("keygen failed");
    KeyPair pair{std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free), key_id, {}};
    std::string pk(32, '\0');
    std::size_t size = pk.size();
    EVP_PKEY_get_raw_public_key(raw, reinterpret_cast<unsigned char*>(pk.data()), &size);
    // The second line encodes 42 bytes ("Ed", the 8-byte id, the 32-byte key) as 56 base64
    // characters, the length app_context_test reads back.
    pair.public_file = "untrusted comment: minisign public key test\n" + util::base64_encode("Ed" + key_id + pk) + "\n";
    return pair;
}

// The four-line signature file; `prehashed` signs the BLAKE2b-512 digest ("ED").
inline std::string sign(const KeyPair& pair, const std::string& data, bool prehashed,
                        const std::string& trusted_comment = "timestamp:1700000000\tfile:package.deb") {
    std::string message = data;
    // Prehashed mode signs the 64-byte BLAKE2b-512 digest of the data instead of the data itself.
    if (prehashed) {
        unsigned char digest[64];
        unsigned int length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
        message.assign(reinterpret_cast<char*>(digest), length);
    }
    const std::string signature = raw_sign(pair.key.get(), message);
    // The global signature covers the file signature followed by the trusted comment. An edited
    // trusted comment then fails even when the file signature holds.
    const std::string global = raw_sign(pair.key.get(), signature + trusted_comment);
    // The tag matches the mode, and the second line carries tag, id and signature: 2+8+64 = 74
    // bytes.
    return "untrusted comment: signature from test key\n" +
           util::base64_encode((prehashed ? "ED" : "Ed") + pair.key_id + signature) +
           "\ntrusted comment: " + trusted_comment + "\n" + util::base64_encode(global) + "\n";
}

}  // namespace test_minisign
