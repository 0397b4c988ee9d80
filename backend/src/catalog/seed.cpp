#include "catalog/seed.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

namespace catalog {
namespace {

namespace fs = std::filesystem;

util::Error fs_error(const std::error_code& ec) { return util::make_error(ec.message()); }

fs::path sibling(const fs::path& target, const std::string& suffix) {
    fs::path p = target;
    p += suffix;
    return p;
}

fs::path temporary_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return sibling(target, ".seed-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
}

}  // namespace

util::Result<fs::path> project_folder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return fs_error(ec);
    // The working folder never ends in a separator (but for the root, which has no name).
    if (cwd.filename() == "backend") return cwd.parent_path();
    return cwd;
}

util::Status move_db_into_place(const fs::path& staged, const fs::path& target) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::remove(sibling(target, suffix), ec);
        if (ec) return fs_error(ec);
    }
    fs::rename(staged, target, ec);
    if (ec) return fs_error(ec);
    return {};
}

util::Status copy_db_into_place(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::path temp = temporary_beside(target);
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    // The copy takes the source's mode; a read-only seed (an installed file)
    // would give a catalogue that every start fails to migrate.
    if (!ec) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    if (!ec) {
        auto installed = move_db_into_place(temp, target);
        if (installed) return {};
        fs::remove(temp, ec);
        return installed;
    }
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fs_error(ec);
}

util::Result<std::optional<fs::path>> seed_catalog_db(const platform::ShellHandle& app, const fs::path& db_path) {
    std::vector<fs::path> candidates;
    if (auto resources = app.resource_dir()) {
        candidates.push_back(*resources / "catalog.db");
        candidates.push_back(*resources / "data" / "catalog.db");
    }
    if (auto project = project_folder()) candidates.push_back(*project / "data" / "catalog.db");

    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!fs::exists(fs::status(candidate, ec))) continue;
        if (db_path.has_parent_path()) {
            fs::create_directories(db_path.parent_path(), ec);
            if (ec) return fs_error(ec);
        }
        UTIL_TRY(copy_db_into_place(candidate, db_path));
        return std::optional<fs::path>(candidate);
    }
    return std::optional<fs::path>();
}

}  // namespace catalog
