#include "catalog/seed.h"

#include "platform/app_dirs.h"
#include "platform/file_io.h"
#include "util/sqlite.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace catalog {
namespace {

namespace fs = std::filesystem;

util::Error fs_error(const std::error_code& ec) { return util::make_error(ec.message()); }

}  // namespace

util::Status move_db_into_place(const fs::path& staged, const fs::path& target) {
    if (auto failed = util::sql::remove_side_files(target)) return fs_error(failed);
    std::error_code ec;
    fs::rename(staged, target, ec);
    if (ec) return fs_error(ec);
    return {};
}

util::Status copy_db_into_place(const fs::path& source, const fs::path& target, const PrepareSeed& prepare) {
    std::optional<util::Error> prepare_failed;
    // A catalogue copy that is lost is copied again at the next start, so it is not flushed.
    const platform::file_io::FillPath copy = [&](const fs::path& temp) {
        std::error_code ec;
        fs::copy_file(source, temp, ec);
        // The copy takes the source's mode; a read-only seed (an installed file)
        // would give a catalogue that every start fails to migrate.
        if (!ec) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        if (!ec && prepare) {
            if (auto prepared = prepare(temp); !prepared) {
                prepare_failed = std::move(prepared).take_error();
                return std::make_error_code(std::errc::io_error);
            }
        }
        // Logs of a former catalogue would be replayed into the new one.
        if (!ec) ec = util::sql::remove_side_files(target);
        return ec;
    };
    if (auto failed = platform::file_io::replace_file_made(target, {}, copy))
        return prepare_failed ? std::move(*prepare_failed) : fs_error(failed);
    return {};
}

util::Result<std::optional<fs::path>> seed_catalog_db(const platform::ShellHandle& app, const fs::path& db_path,
                                                      const PrepareSeed& prepare) {
    std::vector<fs::path> candidates;
    if (auto resources = app.resource_dir()) {
        candidates.push_back(*resources / "catalog.db");
        candidates.push_back(*resources / "data" / "catalog.db");
    }
    if (auto project = platform::project_folder()) candidates.push_back(*project / "data" / "catalog.db");

    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!fs::exists(fs::status(candidate, ec))) continue;
        if (auto failed = platform::file_io::create_parent_folders(db_path)) return fs_error(failed);
        UTIL_TRY(copy_db_into_place(candidate, db_path, prepare));
        return std::optional<fs::path>(candidate);
    }
    return std::optional<fs::path>();
}

}  // namespace catalog
