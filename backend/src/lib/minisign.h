// Verifying minisign signatures (Ed25519; "Ed" signs the file itself, "ED" its
// BLAKE2b-512 digest), with the key id and the signed trusted comment checked.
#pragma once

#include "util/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lib::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// From the text of a public-key file (an optional "untrusted comment:" line, then
// the Base64 key line), or from the Base64 of that whole text.
util::Result<PublicKey> parse_public_key(std::string_view text_or_base64);

// Checks the signature file text (four lines: untrusted comment, signature,
// trusted comment, global signature) against the data. Returns the trusted comment.
util::Result<std::string> verify(const PublicKey& key, std::string_view signature_file, std::string_view data);

}  // namespace lib::minisign
