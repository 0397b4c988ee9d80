// The test process isolated as a GoogleTest environment (see isolated_folders.h);
// tests make fresh folders of their own with make_temp_dir.
#pragma once

#include "common/files.h"
#include "common/isolated_folders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace test_support {

// The whole test process isolated, as a GoogleTest environment.
class IsolatedProcess : public ::testing::Environment {
public:
    explicit IsolatedProcess(std::string prefix, EnvChanges extra_env = {})
        : prefix_(std::move(prefix)), extra_env_(std::move(extra_env)) {}

    void SetUp() override { folders_ = std::make_unique<IsolatedFolders>(prefix_, extra_env_); }
    void TearDown() override { folders_.reset(); }

private:
    std::string prefix_;
    EnvChanges extra_env_;
    std::unique_ptr<IsolatedFolders> folders_;
};

}  // namespace test_support
