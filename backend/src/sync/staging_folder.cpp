#include "sync/staging_folder.h"

#include "catalog/catalog.h"
#include "platform/os_error.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

namespace catalog_sync {
namespace {

constexpr const char* kOwnerLock = "owner.lock";

std::filesystem::path staging_root(const std::filesystem::path& db_path) {
    return db_path.parent_path() / "images-download.tmp";
}

std::filesystem::path fresh_name(const std::filesystem::path& root) {
    // Process-wide: two runs of the process that start in the same clock tick still get folders of their own;
    // the process id keeps them apart from another process's runs, whose counter also starts at 0.
    static std::atomic<std::uint64_t> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return root /
           (std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
}

}  // namespace

void remove_abandoned_staging(const std::filesystem::path& db_path, const CatalogHold& /*held*/) {
    std::error_code ec;
    std::filesystem::directory_iterator it(staging_root(db_path), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        // Not waited for: a lock that is taken belongs to a run still going. A folder
        // without the file (an older program's, or one made just before a kill) gets it here.
        std::error_code lock_error;
        auto lock = platform::FileLock::acquire(it->path() / kOwnerLock, std::chrono::milliseconds(0), lock_error);
        if (!lock) continue;
        std::filesystem::remove_all(it->path(), entry_ec);
    }
    std::filesystem::remove(staging_root(db_path), ec);  // only when no other run uses it
}

util::Result<StagingFolder> StagingFolder::create(const std::filesystem::path& db_path, const CatalogHold& held) {
    remove_abandoned_staging(db_path, held);
    auto folder = fresh_name(staging_root(db_path));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return util::make_error("Falha ao criar " + catalog::path_text(folder) + ": " +
                                platform::os_error_text(ec.value()));
    auto lock = platform::FileLock::acquire(folder / kOwnerLock, std::chrono::milliseconds(0), ec);
    if (!lock) {
        std::filesystem::remove_all(folder, ec);
        return util::make_error("Falha ao bloquear " + catalog::path_text(folder / kOwnerLock) + ": " +
                                platform::os_error_text(ec.value()));
    }
    return StagingFolder(std::move(folder), std::move(*lock));
}

StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);            // the lock file with it, while still locked
    std::filesystem::remove(path_.parent_path(), ec);  // only when no other run uses it
}

}  // namespace catalog_sync
