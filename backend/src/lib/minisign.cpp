/*
 * Parses minisign public keys and verifies signature files with OpenSSL's Ed25519.
 * parse_public_key yields the 8-byte key id and the 32-byte key. verify first checks the signature
 * line against that key id, then verifies the data (or its BLAKE2b-512 digest under "ED"), and
 * finally checks the global signature over the signature bytes and trusted comment before it
 * returns that comment.
 */
#include "lib/minisign.h"

#include "util/base64.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace lib::minisign {
namespace {

// Splits on '\n' and drops one trailing '\r' per line, so "a\r\nb\n" gives {"a", "b"}: a final
// newline adds no empty line, but blank lines inside are kept, and verify indexes lines by their
// position.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// signature must point to 64 bytes; Ed25519 takes no separate digest, so the init names none and
// the check is one-shot; any allocation or init failure reads as a mismatch.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message, const std::uint8_t* signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

util::Result<std::string> blake2b512(std::string_view data) {
    unsigned char digest[64];
    unsigned int length = 0;
    // A build without BLAKE2b, or a digest of another length, becomes an error instead of a short
    // message.
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1 || length != 64)
        return util::make_error("BLAKE2b-512 is not available");
    return std::string(reinterpret_cast<const char*>(digest), 64);
}

}  // namespace

util::Result<PublicKey> parse_public_key(std::string_view text) {
    std::string decoded_text;
    // A single line of exactly 56 characters is the key line itself (42 key bytes make 56 Base64
    // characters); any other single line is taken as the Base64 of the whole file text.
    if (text.find('\n') == std::string_view::npos && text.size() != 56) {
        auto whole = util::base64_decode(text);
        if (!whole) return util::make_error("the public key is not valid Base64");
        decoded_text.assign(whole->begin(), whole->end());
        text = decoded_text;
    }
    std::string_view key_line;
    for (auto line : lines_of(text))
        if (!line.empty() && !line.starts_with("untrusted comment:")) {
            key_line = line;
            break;
        }
    auto bytes = util::base64_decode(key_line);
    // 42 bytes: the two algorithm letters, the 8-byte key id, then the 32-byte key; with no key
    // line found, the empty view fails here.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return util::make_error("the public key is not a minisign Ed25519 key");
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

util::Result<std::string> verify(const PublicKey& key, std::string_view signature_file, std::string_view data) {
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:"))
        return util::make_error("the signature is not a minisign signature file");
    auto signature = util::base64_decode(lines[1]);
    // 74 bytes: 2 algorithm letters, the 8-byte key id, then the 64-byte signature at offset 10.
    if (!signature || signature->size() != 74) return util::make_error("the signature line is malformed");
    const std::string algorithm(signature->begin(), signature->begin() + 2);
    if (algorithm != "Ed" && algorithm != "ED") return util::make_error("unsupported signature algorithm");
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2))
        return util::make_error("the signature was made with another key");

    std::string message(data);
    if (algorithm == "ED") {
        UTIL_ASSIGN_OR_RETURN(auto digest, blake2b512(data));
        message = std::move(digest);
    }
    if (!ed25519_verify(key.key, message, signature->data() + 10))
        return util::make_error("the signature does not match the file");

    constexpr std::string_view prefix = "trusted comment: ";
    if (!lines[2].starts_with(prefix)) return util::make_error("the trusted comment is missing");
    const std::string comment(lines[2].substr(prefix.size()));
    auto global = util::base64_decode(lines[3]);
    if (!global || global->size() != 64) return util::make_error("the global signature is malformed");
    // The global signature covers the 64 signature bytes followed by the comment, so a trusted
    // comment cannot be moved onto another signature.
    std::string signed_comment(signature->begin() + 10, signature->end());
    signed_comment += comment;
    if (!ed25519_verify(key.key, signed_comment, global->data()))
        return util::make_error("the trusted comment signature does not match");
    return comment;
}

}  // namespace lib::minisign
