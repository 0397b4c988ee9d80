// Where the catalogue lives and how a command gets its own connection to it.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <filesystem>
#include <string>

namespace catalog {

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
// catalog_db_path then open_catalog_db: how the query commands get their connection.
util::Result<util::sql::Connection> open_catalog_for_query(const platform::ShellHandle& app);

// Paths rendered as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace catalog
