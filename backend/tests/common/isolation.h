// Isolation shared by the test suites: the whole test process runs with HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and the working folder in a temporary folder,
// and tests make fresh folders of their own with make_temp_dir.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(pattern);
}

class IsolatedProcess : public ::testing::Environment {
public:
    explicit IsolatedProcess(std::string prefix, std::vector<std::pair<std::string, std::string>> extra_env = {})
        : prefix_(std::move(prefix)), extra_env_(std::move(extra_env)) {}

    void SetUp() override {
        root_ = make_temp_dir(prefix_);
        for (const char* dir : {"home", "data", "config", "work"}) fs::create_directories(root_ / dir);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        for (const auto& [name, value] : extra_env_) ::setenv(name.c_str(), value.c_str(), 1);
        fs::current_path(root_ / "work");
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root_, ec);
    }

private:
    std::string prefix_;
    std::vector<std::pair<std::string, std::string>> extra_env_;
    fs::path root_;
};

}  // namespace test_support
