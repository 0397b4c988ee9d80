// The folder where one photograph run writes its bodies before they are renamed into
// images/, beside catalog.db under images-download.tmp/. The run locks a file inside
// it for as long as it lives, so a later run can tell a live run's folder from one
// that a killed run left behind (a process id in the name proves nothing: ids are
// reused).
#pragma once

#include "platform/file_lock.h"
#include "sync/catalog_hold.h"
#include "util/result.h"

#include <filesystem>
#include <utility>

namespace catalog_sync {

class StagingFolder {
public:
    // Removes every staging folder beside db_path whose lock no live run holds, then
    // makes and locks this run's. The caller holds the hold on db_path, given as proof,
    // so no other run is between making its folder and locking it.
    static util::Result<StagingFolder> create(const std::filesystem::path& db_path, const CatalogHold& held);

    StagingFolder(StagingFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    // Removes the folder, and images-download.tmp/ when no other run uses it.
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    StagingFolder(std::filesystem::path path, platform::FileLock lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}
    std::filesystem::path path_;  // empty once moved from
    platform::FileLock lock_;
};

// Removes the staging folders beside db_path that no live run holds (what create() does
// first); the caller holds the hold on db_path, given as proof.
void remove_abandoned_staging(const std::filesystem::path& db_path, const CatalogHold& held);

}  // namespace catalog_sync
