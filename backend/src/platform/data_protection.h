// Per-user data protection: byte strings sealed with AES-256-GCM under a random
// 32-byte key that belongs to the current user and lives outside the data folder,
// in $XDG_CONFIG_HOME/com.catalogo-tamvik/ (folder 0700, key file 0600, both owned
// by the user; anything else is refused). The key is created on first use and
// never leaves this module: it is not logged and no error text carries it.
//
// Protected form: "CTDP", version 1, 12-byte nonce, ciphertext, 16-byte tag; the
// five header bytes are authenticated as associated data.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

util::Result<std::vector<std::uint8_t>> protect_for_user(std::string_view plain);
util::Result<std::string> unprotect_for_user(std::span<const std::uint8_t> sealed);

// Protects the bytes and writes them to a new file (mode 0600). Never replaces an
// existing file: the file appears complete under its name, or the call fails.
util::Status store_protected_file(const std::filesystem::path& file, std::string_view plain);
// Reads a file written by store_protected_file and unprotects it.
util::Result<std::string> read_protected_file(const std::filesystem::path& file);

}  // namespace platform
