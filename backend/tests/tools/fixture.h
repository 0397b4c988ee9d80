// Set-up for the publisher-tool tests: the process runs with HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and the working folder in a temporary folder; each test gets a
// fresh project folder of its own and works inside it.
#pragma once

#include "common/app_handle.h"
#include "common/call_command.h"
#include "common/files.h"
#include "platform/env_overlay.h"
#include "platform/shell_handle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tools_test {

namespace fs = std::filesystem;
using test_support::make_temp_dir;
using test_support::read_file;
using test_support::write_file;

// An executable shell script (a stand-in for an external program).
inline void write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class ToolsTest : public ::testing::Test {
public:
    void SetUp() override {
        previous_cwd = fs::current_path();
        dir = make_temp_dir("tools-case-");
        project = dir / "proj";
        fs::create_directories(project);
        fs::current_path(project);
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(previous_cwd, ec);
        fs::remove_all(dir, ec);
        platform::env_overlay_clear_for_tests();
        if (saved_path) ::setenv("PATH", saved_path->c_str(), 1);
    }

    // The three required version files, and optionally the rest, all at `version`.
    void make_version_project(const fs::path& root, const std::string& version, bool with_optional_files) const {
        write_file(root / "package.json", "{\n  \"name\": \"catalogo-tamvik\",\n  \"version\": \"" + version +
                                              "\",\n  \"private\": true\n}\n");
        write_file(root / "backend/package.toml",
                   "[package]\nname = \"catalogo_tamvik\"\nversion = \"" + version + "\"\n\n[dependencies]\n");
        write_file(root / "backend/shell.conf.json",
                   "{\n  \"version\": \"" + version + "\",\n  \"identifier\": \"x\"\n}\n");
        if (!with_optional_files) return;
        write_file(root / "backend/package.lock",
                   "version = 1\n\n[[package]]\nname = \"catalogo_tamvik\"\nversion = \"" + version +
                       "\"\n\n[[package]]\nname = \"sqlite\"\nversion = \"3.53.2\"\n");
        for (const char* env : {".env.production", ".env.development", ".env.example"})
            write_file(root / env, "VITE_X=1\nUI_APP_VERSION=" + version + "\n");
    }

    // Puts a folder first on PATH for the rest of the test.
    void prepend_path(const fs::path& folder) {
        const char* old = std::getenv("PATH");
        if (!saved_path) saved_path = old ? old : "";
        ::setenv("PATH", (folder.string() + ":" + *saved_path).c_str(), 1);
    }

    static platform::ShellHandle handle(const fs::path& local_data,
                                        std::shared_ptr<platform::Runtime> runtime = nullptr) {
        return test_support::app_handle(local_data, std::nullopt, std::move(runtime));
    }

    // One call through the application's CommandTable, run on this thread.
    static shell::Reply call(const std::string& name, nlohmann::json payload, const platform::ShellHandle& app) {
        return test_support::call_command(name, std::move(payload), app);
    }
    shell::Reply call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) const {
        return call(name, std::move(payload), handle(dir / "local"));
    }

    fs::path previous_cwd, dir, project;
    std::optional<std::string> saved_path;
};

}  // namespace tools_test
