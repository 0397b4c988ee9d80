#include "print/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace print {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

util::Status write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return util::make_error(last_error().message());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

util::Status create_parent_folders(const fs::path& path) {
    const auto parent = path.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return util::make_error(ec.message());
    return {};
}

util::Status replace_file(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        target = fs::weakly_canonical(path, ec);
        if (ec) return util::make_error(ec.message());
    }

    static std::atomic<unsigned> counter{0};
    // Cut long names so the temporary name stays within the folder's name limit.
    const std::string stem = target.filename().native().substr(0, 200);
    const fs::path temp = target.parent_path() / ("." + stem + "." + std::to_string(::getpid()) + "-" +
                                                  std::to_string(counter.fetch_add(1)) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return util::make_error(last_error().message());

    util::Status status = write_all(fd, bytes);
    struct stat existing {};
    if (status && ::stat(target.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
        status = util::make_error(last_error().message());
    if (status && ::fsync(fd) != 0) status = util::make_error(last_error().message());
    if (::close(fd) != 0 && status) status = util::make_error(last_error().message());
    if (status) {
        fs::rename(temp, target, ec);
        if (ec) status = util::make_error(ec.message());
    }
    if (!status) fs::remove(temp, ec);
    return status;
}

}  // namespace print
