// The synchronisation's hold on catalog.db, taken by whatever opens or replaces it
// on the synchronisation's behalf: a replacement never happens under another run's
// connection, and two synchronisations never interleave, whether they run in this
// process or in another one of the program on the same data folder.
//
// sync_from_manifest holds it from its decision to its records: across the catalogue
// download and, when skipImages is not true, across the photographs too, so a run that
// waited finds the other's catalogue and photographs in place and fetches nothing
// twice. The background photograph run and the image index take it for each of their
// database phases only.
#pragma once

#include "platform/file_lock.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>

namespace catalog_sync {

// catalog.db -> catalog.sync.lock beside it: the file the hold locks.
std::filesystem::path catalog_lock_path(const std::filesystem::path& db_path);

// How long a take waits: twice the request limit, room for a holder's database
// download and its checks. A holder that is also fetching photographs may keep it
// longer; the waiter then gives up with its text instead of leaving its caller
// waiting without end.
std::chrono::milliseconds catalog_hold_limit();

// Work that needs the hold takes it or, where its caller already holds it, is given
// the hold itself as proof: a second take in the same thread would wait the whole
// limit for itself.
class CatalogHold {
public:
    // The lock on catalog_lock_path(db_path), one wait of up to catalog_hold_limit().
    // Every take opens the file anew, so two takes in one process exclude each other
    // with the same bound as two processes do. A wait that runs out fails with a text
    // saying another synchronisation is still going on.
    static util::Result<CatalogHold> take(const std::filesystem::path& db_path);

private:
    explicit CatalogHold(platform::FileLock file) : file_(std::move(file)) {}
    platform::FileLock file_;
};

}  // namespace catalog_sync
