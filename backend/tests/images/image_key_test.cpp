/*
 * Tests how images::resolve_image_key finds the decryption key. It checks DESCRYPT_KEY and then
 * DECRYPT_KEY, then keys set by .env files loaded into the environment overlay, then trimmed
 * descrypt.key files in images::key_search_folders order. KeyCell computes the key once and shares
 * it across threads. load_image_key still retries the data folder when nothing was found, and
 * prepare_image_key writes a protected copy that later loads read back. SetUp makes the working
 * folder a fresh work/inner, so that searches of the parent folder see only files the tests place.
 */
#include "images/image_key.h"

#include "fixture.h"
#include "platform/app_dirs.h"
#include "platform/env_overlay.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using images_test::write_file;

class ImageKeyTest : public images_test::IsolatedEnv {
protected:
    std::optional<std::string> resolve() { return images::resolve_image_key(resource, paths.data_dir); }
    std::optional<fs::path> resource;

    void SetUp() override {
        IsolatedEnv::SetUp();
        fs::create_directories(root / "resources-folder");
        resource = root / "resources-folder";
        // The working folder is a fresh sub-folder so its parent holds nothing else.
        fs::create_directories(root / "work" / "inner");
        fs::current_path(root / "work" / "inner");
    }
};

TEST_F(ImageKeyTest, SearchFoldersInOrderExistingOnly) {
    fs::path missing = root / "missing";
    // The missing resource folder is dropped. The expected order is the working folder, its
    // parent, the executable folder and its resources sub-folder if present, the executable's
    // parent and its Resources sub-folder if present, and finally the data folder.
    auto folders = images::key_search_folders(missing, paths.data_dir);
    auto exe = *platform::executable_dir();
    std::vector<fs::path> expected = {root / "work" / "inner", root / "work", exe};
    if (fs::exists(exe / "resources")) expected.push_back(exe / "resources");
    expected.push_back(exe.parent_path());
    if (fs::exists(exe.parent_path() / "Resources")) expected.push_back(exe.parent_path() / "Resources");
    expected.push_back(paths.data_dir);
    EXPECT_EQ(folders, expected);

    // A working folder inside the program folder: its parent and the program folder
    // are adjacent repeats, and the folder is searched once.
    fs::path inside = exe / ("key-search-test-" + std::to_string(::getpid()));
    fs::create_directories(inside);
    fs::current_path(inside);
    folders = images::key_search_folders(exe, paths.data_dir);
    fs::current_path(root);
    fs::remove_all(inside);
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], inside);
    EXPECT_EQ(folders[1], exe);
    EXPECT_NE(folders[2], exe);
    // The resource folder equal to the program folder is not adjacent to it: it stays.
    EXPECT_EQ(std::count(folders.begin(), folders.end(), exe), 2);
}

TEST_F(ImageKeyTest, EnvironmentVariablesAreUsedExactlyAsSet) {
    struct Case {
        std::optional<std::string> descrypt, decrypt;
        std::optional<std::string> expected;
    };
    // DESCRYPT_KEY is preferred and returned untrimmed. A blank value, or one that is not valid
    // UTF-8, falls through to DECRYPT_KEY.
    const Case cases[] = {
        {"  spaced key ", std::nullopt, "  spaced key "},
        {"   ", "second", "second"},
        {std::nullopt, "\tonly-second\n", "\tonly-second\n"},
        {"first", "second", "first"},
        {"bad\xff", "second", "second"},
    };
    for (const auto& c : cases) {
        if (c.descrypt) ::setenv("DESCRYPT_KEY", c.descrypt->c_str(), 1);
        else ::unsetenv("DESCRYPT_KEY");
        if (c.decrypt) ::setenv("DECRYPT_KEY", c.decrypt->c_str(), 1);
        else ::unsetenv("DECRYPT_KEY");
        EXPECT_EQ(resolve(), c.expected) << c.descrypt.value_or("<unset>");
    }
}

TEST_F(ImageKeyTest, EnvFilesLoadBeforeKeyFilesAndTheFirstSetterWins) {
    auto cwd = fs::current_path();
    // .env.production loads before .env, so its DESCRYPT_KEY stands, and a key set this way beats
    // descrypt.key. IMG_CONCURRENCY shows the working folder's file loading before the data
    // folder's. Variables that appear in only one file are still set.
    write_file(cwd / ".env.production", "DESCRYPT_KEY=from-production\nIMG_CONCURRENCY=3\n");
    write_file(cwd / ".env", "DESCRYPT_KEY=from-env\nONLY_IN_ENV=1\n");
    write_file(paths.data_dir / ".env", "IMG_CONCURRENCY=9\nFROM_DATA=yes\n");
    write_file(cwd / "descrypt.key", "from-file");
    EXPECT_EQ(resolve(), "from-production");
    EXPECT_EQ(platform::env_get("IMG_CONCURRENCY"), "3");
    EXPECT_EQ(platform::env_get("ONLY_IN_ENV"), "1");
    EXPECT_EQ(platform::env_get("FROM_DATA"), "yes");
}

TEST_F(ImageKeyTest, KeyFilesAreTrimmedAndTheEarlierFolderWins) {
    auto cwd = fs::current_path();
    // The data folder comes last in the search, so its key is used only when no earlier folder
    // supplies one.
    write_file(paths.data_dir / "descrypt.key", "data-key\n");
    EXPECT_EQ(resolve(), "data-key");

    write_file(*resource / "descrypt.key", " \n\t");             // blank: passed over
    write_file(cwd.parent_path() / "descrypt.key", "\xff\xfe");  // not UTF-8: passed over
    EXPECT_EQ(resolve(), "data-key");
    // Surrounding spaces and the CRLF are trimmed, and the working folder outranks the data
    // folder.
    write_file(cwd / "descrypt.key", "  work-key  \r\n");
    EXPECT_EQ(resolve(), "work-key");
}

TEST_F(ImageKeyTest, NothingFoundStillLoadsEveryEnvFile) {
    write_file(fs::current_path() / ".env.development", "DEV_ONLY=1\n");
    write_file(*resource / ".env", "RES_ONLY=1\n");
    // A malformed line stops loading of that file, so DATA_ONLY is set and AFTER_BROKEN is not.
    // Nothing is found, yet every file's earlier variables are still loaded.
    write_file(paths.data_dir / ".env.production", "DATA_ONLY=1\nbroken line\nAFTER_BROKEN=1\n");
    EXPECT_EQ(resolve(), std::nullopt);
    for (const char* name : {"DEV_ONLY", "RES_ONLY", "DATA_ONLY"}) EXPECT_TRUE(platform::env_get(name)) << name;
    EXPECT_FALSE(platform::env_get("AFTER_BROKEN"));
}

TEST_F(ImageKeyTest, CellComputesOnceAndCallersShareTheResult) {
    images::KeyCell cell;
    ::setenv("DESCRYPT_KEY", "first", 1);
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = cell.get_or_compute(resource, paths.data_dir); });
    for (auto& thread : threads) thread.join();
    for (const auto& key : seen) EXPECT_EQ(key, "first");
    ::setenv("DESCRYPT_KEY", "changed", 1);
    // Once computed, the cell ignores both the changed variable and the different arguments.
    EXPECT_EQ(cell.get_or_compute(std::nullopt, root), "first");
}

TEST_F(ImageKeyTest, LoadFallsBackToTheDataFolderOnEveryCall) {
    images::KeyCell cell;
    EXPECT_EQ(images::load_image_key(cell, resource, paths.data_dir), std::nullopt);
    // Placed while the program runs: seen from the next call on.
    write_file(paths.data_dir / "descrypt.key", "later\n");
    // An empty result does not block a later success, because each load falls back to reading the
    // data folder again.
    EXPECT_EQ(images::load_image_key(cell, resource, paths.data_dir), "later");
}

TEST_F(ImageKeyTest, PrepareWritesOneProtectedCopyThatLoadReadsBack) {
    const std::string key = " env key ";
    auto copy = paths.data_dir / "image-key.protected";
    {
        images::KeyCell none;
        images::prepare_image_key(none, resource, paths.data_dir);
        // With no key found, no protected copy is written.
        EXPECT_FALSE(fs::exists(copy));
    }
    ::setenv("DESCRYPT_KEY", key.c_str(), 1);
    images::KeyCell found;
    images::prepare_image_key(found, resource, paths.data_dir);
    ASSERT_TRUE(fs::exists(copy));
    // The copy does not contain the key text in readable form.
    EXPECT_EQ(images_test::read_file(copy).find("env key"), std::string::npos);
    auto first = images_test::read_file(copy);

    ::setenv("DESCRYPT_KEY", "another", 1);
    images::KeyCell other;
    images::prepare_image_key(other, resource, paths.data_dir);
    EXPECT_EQ(images_test::read_file(copy), first);  // never replaced

    // A later start without the variable opens photographs through the copy.
    ::unsetenv("DESCRYPT_KEY");
    images::KeyCell later;
    // The key comes back with its surrounding spaces, so the copy keeps the exact value.
    EXPECT_EQ(images::load_image_key(later, resource, paths.data_dir), key);
}

}  // namespace
