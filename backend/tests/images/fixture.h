// Shared test scaffolding for the image store: an isolated home, data, config
// and working folder, file helpers and a .cimg writer with chosen salt and nonce.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "catalog/catalog.h"
#include "images/cimg.h"
#include "platform/env_overlay.h"

namespace images_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}
inline void write_file(const fs::path& path, const Bytes& content) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A valid PNG signature followed by some bytes: enough for type detection.
inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";

// The .cimg form of `plain` under `key`, with the given salt and nonce.
inline Bytes make_cimg(const Bytes& plain, std::string_view key, std::uint8_t salt_byte = 0x11,
                       std::uint8_t nonce_byte = 0x22) {
    std::array<std::uint8_t, images::kCimgSaltBytes> salt{};
    std::array<std::uint8_t, images::kCimgNonceBytes> nonce{};
    salt.fill(salt_byte);
    nonce.fill(nonce_byte);
    auto aes = images::derive_cimg_key(key, salt);
    Bytes out = {'C', 'I', 'M', 'G', 1};
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), nonce.begin(), nonce.end());
    Bytes body(plain.size());
    std::array<std::uint8_t, images::kCimgTagBytes> tag{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, aes.data(), nonce.data());
    if (!plain.empty()) EVP_EncryptUpdate(ctx, body.data(), &len, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, body.data() + body.size(), &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data());
    EVP_CIPHER_CTX_free(ctx);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the working folder in a fresh
// temporary folder; the key variables and the overlay cleared. Restored after.
class IsolatedEnv : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "images-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = fs::canonical(pattern);
        home = root / "home";
        data_home = root / "data";
        config_home = root / "config";
        work = root / "work";
        for (const auto& dir : {home, data_home, config_home, work}) fs::create_directories(dir);
        saved_cwd = fs::current_path();
        for (const char* name : kSaved) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        ::unsetenv("DESCRYPT_KEY");
        ::unsetenv("DECRYPT_KEY");
        platform::env_overlay_clear_for_tests();
        fs::current_path(work);

        paths.data_dir = data_home / catalog::kAppIdentifier;
        paths.images_dir = paths.data_dir / "images";
        paths.db_path = paths.data_dir / "catalog.db";
        fs::create_directories(paths.images_dir);
    }

    void TearDown() override {
        fs::current_path(saved_cwd);
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        platform::env_overlay_clear_for_tests();
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    static constexpr const char* kSaved[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DESCRYPT_KEY", "DECRYPT_KEY"};
    fs::path root, home, data_home, config_home, work, saved_cwd;
    catalog::AppPaths paths;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace images_test
