// The synchronisation's hold on catalog.db, taken by whatever opens or replaces it
// on the synchronisation's behalf: a replacement never happens under another run's
// connection, and two synchronisations never interleave, whether they run in this
// process or in another one of the program on the same data folder.
#pragma once

#include "platform/file_lock.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <mutex>

namespace catalog_sync {

// catalog.db -> catalog.sync.lock beside it: the file the processes lock.
std::filesystem::path catalog_lock_path(const std::filesystem::path& db_path);

// How long a run waits for another process's hold: twice the request limit, one
// for the holder's database download and one for its checks and records.
std::chrono::milliseconds catalog_hold_limit();

class CatalogHold {
public:
    // This process's catalog_file_mutex(), then the lock on catalog_lock_path(db_path),
    // waited for up to catalog_hold_limit(); a wait that runs out fails with a text
    // saying another synchronisation is still going on.
    static util::Result<CatalogHold> take(const std::filesystem::path& db_path);

private:
    CatalogHold(std::unique_lock<std::mutex> mutex, platform::FileLock file)
        : mutex_(std::move(mutex)), file_(std::move(file)) {}
    // In this order, so the file lock is given back before the mutex.
    std::unique_lock<std::mutex> mutex_;
    platform::FileLock file_;
};

}  // namespace catalog_sync
