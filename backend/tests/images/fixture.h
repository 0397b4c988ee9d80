// Shared test scaffolding for the image store: an isolated home, data, config
// and working folder, file helpers and a .cimg writer with chosen salt and nonce.
#pragma once

#include "catalog/catalog.h"
#include "common/cimg_writer.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "platform/env_overlay.h"
#include "util/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace images_test {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::make_cimg;
using test_support::read_file;
using test_support::write_file;

// A valid PNG signature followed by some bytes: enough for type detection.
inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the working folder in a fresh
// temporary folder; the key variables and the overlay cleared. Restored after.
class IsolatedEnv : public ::testing::Test {
protected:
    void SetUp() override {
        folders = std::make_unique<test_support::IsolatedFolders>(
            "images-test-", test_support::EnvChanges{{"DESCRYPT_KEY", std::nullopt}, {"DECRYPT_KEY", std::nullopt}});
        platform::env_overlay_clear_for_tests();
        root = folders->root();
        home = folders->home();
        data_home = folders->data_home();
        config_home = folders->config_home();
        work = folders->work();

        paths.data_dir = data_home / util::config::kAppIdentifier;
        paths.images_dir = paths.data_dir / "images";
        paths.db_path = paths.data_dir / "catalog.db";
        fs::create_directories(paths.images_dir);
    }

    void TearDown() override {
        folders.reset();
        platform::env_overlay_clear_for_tests();
    }

    std::unique_ptr<test_support::IsolatedFolders> folders;
    fs::path root, home, data_home, config_home, work;
    catalog::AppPaths paths;
};

}  // namespace images_test
