// A test case with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the working folder in a
// fresh temporary folder, the image-key variables and the environment overlay cleared;
// everything put back afterwards.
#pragma once

#include "common/files.h"
#include "common/isolated_folders.h"
#include "platform/env_overlay.h"
#include "util/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace platform_test {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class IsolatedCase : public ::testing::Test {
protected:
    void SetUp() override {
        folders = std::make_unique<test_support::IsolatedFolders>(
            "platform-test-", test_support::EnvChanges{{"DESCRYPT_KEY", std::nullopt}, {"DECRYPT_KEY", std::nullopt}});
        platform::env_overlay_clear_for_tests();
        root = folders->root();
        config_home = folders->config_home();
        data_dir = folders->data_home() / util::config::kAppIdentifier;
        fs::create_directories(data_dir);
    }
    void TearDown() override {
        folders.reset();
        platform::env_overlay_clear_for_tests();
    }

    std::unique_ptr<test_support::IsolatedFolders> folders;
    fs::path root, config_home;
    fs::path data_dir;  // the application's data folder, made empty
};

}  // namespace platform_test
