// What other subsystems may use of the catalogue database: its paths and
// connections, the schema routine, the meta values, the brand-groups rebuild,
// seeding, the years module and the project-folder rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace catalog {

inline constexpr const char* kAppIdentifier = "com.catalogo-tamvik";

struct AppPaths {
    std::filesystem::path data_dir;
    std::filesystem::path db_path;
    std::filesystem::path images_dir;
};

// Data folder and images folder are created on demand; catalog.db is not.
util::Result<AppPaths> resolve_app_paths(const platform::ShellHandle& app);
// The path of catalog.db; nothing is created or looked at.
util::Result<std::filesystem::path> catalog_db_path(const platform::ShellHandle& app);
// Read-write, create, URI names, no mutex, busy timeout 30 s, foreign keys on.
util::Result<util::sql::Connection> open_catalog_db(const std::filesystem::path& db_path);

// WAL journal, the ten tables, tolerated migrations, back-fills, brand groups.
util::Status ensure_schema(util::sql::Connection& db);
util::Result<std::int64_t> read_db_version(util::sql::Connection& db);
util::Status write_db_version(util::sql::Connection& db, std::int64_t version);
util::Result<std::optional<std::string>> read_manifest_hash(util::sql::Connection& db);
util::Status rebuild_brand_groups(util::sql::Connection& db);

// Copies the first seed found onto db_path; the seed's path, or none when no seed exists.
util::Result<std::optional<std::filesystem::path>> seed_catalog_db(const platform::ShellHandle& app,
                                                                   const std::filesystem::path& db_path);

// The working folder, or its parent when the working folder is named exactly "backend".
util::Result<std::filesystem::path> project_folder();

// Paths rendered as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace catalog
