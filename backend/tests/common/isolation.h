// The test process isolated as a GoogleTest environment (see isolated_folders.h);
// tests make fresh folders of their own with make_temp_dir. Every suite's main
// (test_main.cpp) registers IsolatedProcess; a suite that needs more variables for
// the whole process registers a ProcessEnv of its own.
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

// Variables set (or removed) for the whole test process, put back at its end.
class ProcessEnv : public ::testing::Environment {
public:
    explicit ProcessEnv(EnvChanges changes) : changes_(std::move(changes)) {}

    void SetUp() override { env_ = std::make_unique<ScopedEnv>(changes_); }
    void TearDown() override { env_.reset(); }

private:
    EnvChanges changes_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace test_support
