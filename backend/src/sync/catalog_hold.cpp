/*
 * Derives the lock file's place from the database path and takes it with one bounded wait. A
 * timeout becomes the text about another synchronisation still running; any other failure becomes
 * the lock path with the OS error.
 */
#include "sync/catalog_hold.h"

#include "catalog/catalog.h"
#include "platform/os_error.h"
#include "sync/http_clients.h"

#include <system_error>

namespace catalog_sync {

std::filesystem::path catalog_lock_path(const std::filesystem::path& db_path) {
    return db_path.parent_path() / "catalog.sync.lock";
}

// The request limit doubled: a 30 s request timeout, for example, gives a 60 s wait.
std::chrono::milliseconds catalog_hold_limit() { return 2 * request_timeout(); }

util::Result<CatalogHold> CatalogHold::take(const std::filesystem::path& db_path) {
    const auto path = catalog_lock_path(db_path);
    std::error_code error;
    auto file = platform::FileLock::acquire(path, catalog_hold_limit(), error);
    if (!file) {
        if (error == std::errc::timed_out)
            return util::make_error(
                "Outra sincronização do catálogo ainda está em andamento; tente novamente em instantes");
        return util::make_error("Falha ao bloquear " + catalog::path_text(path) + ": " +
                                platform::os_error_text(error.value()));
    }
    return CatalogHold(std::move(*file));
}

}  // namespace catalog_sync
