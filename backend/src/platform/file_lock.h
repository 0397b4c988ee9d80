// An advisory exclusive lock on a file (flock), for work that two processes of the
// program must not do at once on the same folder. Every acquisition opens the file
// anew, so two holders within one process exclude each other as two processes do.
// The lock goes with its owner, or with the process when that ends first; the file
// itself stays (removing it would let a waiter lock a name no one else sees).
#pragma once

#include "platform/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

namespace platform {

class FileLock {
public:
    // The lock on `path` (created when missing), waited for up to `limit`. None when
    // the time passed first (`error` is std::errc::timed_out) or the file cannot be
    // opened or locked (`error` is the system's code).
    static std::optional<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds limit,
                                           std::error_code& error);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() = default;  // closing the descriptor gives the lock back

private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace platform
