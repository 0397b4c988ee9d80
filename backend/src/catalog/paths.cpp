#include "catalog/paths.h"

#include "util/config.h"
#include "util/text.h"

#include <sqlite3.h>

#include <system_error>

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Creates the folder unless something of that name is there already.
util::Status ensure_folder(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(fs::status(dir, ec))) return {};
    fs::create_directories(dir, ec);
    if (ec) return util::make_error(ec.message());
    return {};
}

util::Result<fs::path> data_folder(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto base, app.local_data_dir());
    return base / util::config::kAppIdentifier;
}

}  // namespace

util::Result<AppPaths> resolve_app_paths(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto data_dir, data_folder(app));
    UTIL_TRY(ensure_folder(data_dir));
    AppPaths paths{data_dir, data_dir / "catalog.db", data_dir / "images"};
    UTIL_TRY(ensure_folder(paths.images_dir));
    return paths;
}

util::Result<fs::path> catalog_db_path(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto data_dir, data_folder(app));
    return data_dir / "catalog.db";
}

util::Result<util::sql::Connection> open_catalog_db(const fs::path& db_path) {
    if (!util::text::is_valid_utf8(db_path.native()))
        return util::make_error("unable to open database file: the path is not valid UTF-8: " + path_text(db_path));
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    auto db = util::sql::Connection::open(db_path, flags, util::config::kCatalogBusyTimeoutMs);
    // Every command starts with a cold page cache; memory-mapped reads take the
    // pages straight from the system's file cache instead of copying each one in.
    if (db) (void)db->exec("PRAGMA mmap_size=268435456");
    return db;
}

util::Result<util::sql::Connection> open_catalog_for_query(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto path, catalog_db_path(app));
    return open_catalog_db(path);
}

std::string path_text(const fs::path& path) { return util::text::to_valid_utf8(path.native()); }

}  // namespace catalog
