// Isolation for tests and benchmarks: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the
// working folder in a temporary folder, no proxy variables (a request can only go
// where the test sends it), and everything put back afterwards.
#pragma once

#include "common/files.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// Variables to set (a value) or to remove (nullopt) besides the folders.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Sets and removes variables while it lives, and puts back what was there before.
class ScopedEnv {
public:
    explicit ScopedEnv(const EnvChanges& changes) {
        for (const auto& [name, value] : changes) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set_or_unset(name, value);
        }
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_or_unset(it->first, it->second);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

    EnvChanges saved_;
};

// The folders root/home, root/data, root/config and root/work; the process works
// in root/work while the object lives. One at a time per process.
class IsolatedFolders {
public:
    explicit IsolatedFolders(const std::string& prefix, const EnvChanges& extra_env = {})
        : root_(make_temp_dir(prefix)) {
        for (const char* dir : {"home", "data", "config", "work"}) fs::create_directories(root_ / dir);
        EnvChanges changes = {{"HOME", home().string()},
                              {"XDG_DATA_HOME", data_home().string()},
                              {"XDG_CONFIG_HOME", config_home().string()}};
        for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                                  "no_proxy", "NO_PROXY"})
            changes.emplace_back(proxy, std::nullopt);
        changes.insert(changes.end(), extra_env.begin(), extra_env.end());
        env_.emplace(changes);
        saved_cwd_ = fs::current_path();
        fs::current_path(work());
    }
    ~IsolatedFolders() {
        std::error_code ec;
        fs::current_path(saved_cwd_, ec);
        if (ec) fs::current_path(fs::temp_directory_path(), ec);
        env_.reset();
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    IsolatedFolders(const IsolatedFolders&) = delete;
    IsolatedFolders& operator=(const IsolatedFolders&) = delete;

    const fs::path& root() const { return root_; }
    fs::path home() const { return root_ / "home"; }
    fs::path data_home() const { return root_ / "data"; }
    fs::path config_home() const { return root_ / "config"; }
    fs::path work() const { return root_ / "work"; }

private:
    fs::path root_;
    fs::path saved_cwd_;
    std::optional<ScopedEnv> env_;
};

}  // namespace test_support
