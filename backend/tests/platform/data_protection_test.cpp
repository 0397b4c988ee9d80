#include "platform/data_protection.h"

#include "common/assert_ok.h"
#include "isolated_case.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class DataProtectionTest : public platform_test::IsolatedCase {
protected:
    fs::path key_folder() const { return config_home / "com.catalogo-tamvik"; }
    fs::path key_file() const { return key_folder() / "data-protection.key"; }
};

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST_F(DataProtectionTest, RoundTripWithAPrivateKeyOutsideTheDataFolder) {
    const std::string secret = "chave-secreta \u00e7";
    testing::internal::CaptureStderr();
    auto sealed = platform::protect_for_user(secret);
    ASSERT_OK(sealed);
    auto opened = platform::unprotect_for_user(*sealed);
    ASSERT_OK(opened);
    EXPECT_EQ(*opened, secret);

    auto file = data_dir / "image-key.protected";
    ASSERT_OK(platform::store_protected_file(file, secret));
    auto back = platform::read_protected_file(file);
    ASSERT_OK(back);
    EXPECT_EQ(*back, secret);
    auto logged = testing::internal::GetCapturedStderr();

    EXPECT_EQ(mode_of(key_folder()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(fs::file_size(key_file()), 32u);
    EXPECT_EQ(mode_of(file), 0600u);

    // Neither the secret nor the user's key appears in any file of the data
    // folder, the sealed bytes or standard error.
    auto user_key = platform_test::read_file(key_file());
    std::string sealed_text(sealed->begin(), sealed->end());
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path() == key_file()) continue;
        auto content = platform_test::read_file(entry.path());
        EXPECT_FALSE(contains(content, user_key)) << entry.path();
        EXPECT_FALSE(contains(content, secret)) << entry.path();
    }
    EXPECT_FALSE(contains(sealed_text, secret));
    EXPECT_FALSE(contains(sealed_text, user_key));
    EXPECT_FALSE(contains(logged, user_key));
    EXPECT_FALSE(contains(logged, secret));
}

TEST_F(DataProtectionTest, ACopySealedUnderAnotherUsersKeyIsRefused) {
    auto sealed = platform::protect_for_user("mine");
    ASSERT_OK(sealed);
    auto user_key = platform_test::read_file(key_file());

    auto other_config = root / "other-config";
    fs::create_directories(other_config);
    ::setenv("XDG_CONFIG_HOME", other_config.c_str(), 1);
    EXPECT_FALSE(platform::unprotect_for_user(*sealed).ok());  // no key there yet: nothing is created
    EXPECT_FALSE(fs::exists(other_config / "com.catalogo-tamvik"));
    ASSERT_OK(platform::protect_for_user("theirs"));  // now the other user has a key of their own
    auto foreign = platform::unprotect_for_user(*sealed);
    ASSERT_FALSE(foreign.ok());
    EXPECT_FALSE(contains(foreign.error(), user_key));
    EXPECT_FALSE(contains(foreign.error(), "mine"));
}

TEST_F(DataProtectionTest, DamagedBlobsAreRefused) {
    auto sealed = platform::protect_for_user("abc");
    ASSERT_OK(sealed);
    auto flip = [&](std::size_t at) {
        auto copy = *sealed;
        copy[at] ^= 1;
        return copy;
    };
    const std::vector<std::uint8_t> cases[] = {
        flip(0),  flip(4),
        flip(6),  flip(sealed->size() - 1),
        flip(18), std::vector<std::uint8_t>(sealed->begin(), sealed->end() - 1),
        {},
    };
    for (const auto& blob : cases) EXPECT_FALSE(platform::unprotect_for_user(blob).ok());
}

TEST_F(DataProtectionTest, UnsafeKeyFileOrFolderIsRefused) {
    ASSERT_OK(platform::protect_for_user("x"));
    fs::permissions(key_file(), fs::perms(0644));
    EXPECT_FALSE(platform::protect_for_user("x").ok());
    fs::permissions(key_file(), fs::perms(0600));
    fs::permissions(key_folder(), fs::perms(0755));
    EXPECT_FALSE(platform::protect_for_user("x").ok());
    fs::permissions(key_folder(), fs::perms(0700));
    ASSERT_OK(platform::protect_for_user("x"));

    // A link in place of the key file is not followed.
    auto elsewhere = root / "elsewhere.key";
    fs::rename(key_file(), elsewhere);
    fs::create_symlink(elsewhere, key_file());
    EXPECT_FALSE(platform::protect_for_user("x").ok());
}

TEST_F(DataProtectionTest, StoringNeverReplacesAnExistingFile) {
    auto file = data_dir / "image-key.protected";
    platform_test::write_file(file, "already here");
    EXPECT_FALSE(platform::store_protected_file(file, "new").ok());
    EXPECT_EQ(platform_test::read_file(file), "already here");
    // No temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data_dir)) ++entries;
    EXPECT_EQ(entries, 1u);  // the file alone
}

}  // namespace
