/*
 * Acquires the exclusive flock for FileLock::acquire by repeating a non-blocking attempt with
 * growing sleeps until the deadline. The open descriptor then moves into the returned FileLock.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds limit,
                                          std::error_code& error) {
    error.clear();
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        error = {errno, std::generic_category()};
        return std::nullopt;
    }
    // flock has no timed wait: try, and sleep a little longer each time, up to the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(5);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // An interrupted attempt is retried at once, without a sleep.
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = {errno, std::generic_category()};
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            error = std::make_error_code(std::errc::timed_out);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // Pauses run 5, 10, 20, 40, 80, then 100 ms, each cut to what is left. With a 30 ms limit
        // it sleeps 5, 10, then 15 ms, and the next failure times out.
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    return FileLock(std::move(fd));
}

}  // namespace platform
