// The application version as the project's files hold it: where the project is,
// what each version file says, and whether they all agree with package.json.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// The publisher's project on the release host (a build-time setting).
inline constexpr std::string_view kReleaseBaseUrl = "https://forja.tamvik-pecas.example/tamvik/catalogo";
// The backend package's own name in its lock file.
inline constexpr std::string_view kBackendPackageName = "catalogo_tamvik";

struct VersionReport {
    std::string resolved_version;
    bool consistent = false;
    std::string package_json_version;
    std::string backend_manifest_version;
    std::string shell_config_version;
    std::optional<std::string> shell_config_bundle_version;
    std::optional<std::string> backend_lock_version;
    std::optional<std::string> env_production_version;
    std::optional<std::string> env_development_version;
    std::optional<std::string> env_example_version;
    std::optional<std::string> manifest_app_version;
    std::optional<std::string> manifest_download_url;
    std::string app_root;
};
void to_json(nlohmann::ordered_json& out, const VersionReport& report);

// The version files, relative to the project folder.
namespace version_files {
inline constexpr const char* package_json = "package.json";
inline constexpr const char* backend_manifest = "backend/package.toml";
inline constexpr const char* shell_config = "backend/shell.conf.json";
inline constexpr const char* backend_lock = "backend/package.lock";
inline constexpr const char* env_files[3] = {".env.production", ".env.development", ".env.example"};
inline constexpr const char* manifest = "manifest.json";
}  // namespace version_files

// The command body: reads every version file of the project; writes nothing.
util::Result<VersionReport> get_app_version_config();

// The nearest of `start` and up to eight ancestors holding package.json,
// backend/package.toml and backend/shell.conf.json.
std::optional<std::filesystem::path> find_app_root(const std::filesystem::path& start);
// The working folder and the project folder found from it, or the command's error text.
util::Result<std::filesystem::path> app_root_from_working_folder();

util::Result<std::string> read_json_version(const std::filesystem::path& path);
util::Result<std::string> read_backend_manifest_version(const std::filesystem::path& path);
util::Result<std::optional<std::string>> read_json_string_field(const std::filesystem::path& path,
                                                                std::string_view key);
util::Result<std::optional<std::string>> read_backend_lock_version(const std::filesystem::path& path);
util::Result<std::optional<std::string>> read_env_app_version(const std::filesystem::path& path);

std::uint64_t version_part(std::optional<std::string_view> piece);
// major * 10000 + minor * 100 + patch of the first three numeric pieces, as decimal text.
std::string build_number(std::string_view version);
// Where the installer of a version is downloaded from.
std::string release_download_url(std::string_view version);

}  // namespace tools
