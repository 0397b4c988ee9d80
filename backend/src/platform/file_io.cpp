/*
 * Writes files so a name shows either its old or its complete new content. The data goes to a
 * uniquely named temporary in the same folder, gets its mode and is optionally flushed. It is then
 * renamed over the name or, when exclusive, linked to it. replace_path resolves target and folder,
 * replace_in runs the steps, and Temporary removes the temporary on every early return. Reading
 * helpers stream 64 KiB chunks under a size cap.
 */
#include "platform/file_io.h"

#include "platform/os_error.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace platform::file_io {
namespace {

namespace fs = std::filesystem;

// Wraps an errno value in the generic category, so it compares equal to std::errc values.
std::error_code code(int value) { return {value, std::generic_category()}; }

std::error_code write_bytes(int fd, const char* data, std::size_t size) {
    // Repeats after partial writes and EINTR: if 4 of 10 bytes are written at first, the loop
    // continues with the last 6.
    while (size > 0) {
        const auto wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return {};
}

// Reads the descriptor to its end, handing each chunk on.
template <class Sink>
std::error_code read_chunks(int fd, Sink&& sink) {
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const auto got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) return {};
        // A sink error stops reading at once and is returned as is.
        if (auto failed = sink(chunk.data(), static_cast<std::size_t>(got))) return failed;
    }
}

// Longer names are cut so that the temporary's name stays within the folder's limit.
constexpr std::size_t kNameKept = 200;
// After 16 name collisions creation gives up with EEXIST. With kNameKept, a temporary's name is at
// most 1 + 200 + 21 = 222 bytes.
constexpr int kCreateAttempts = 16;

// The temporary beside the target: removed when it goes, unless it was put in place.
class Temporary {
public:
    // Does not own dirfd; the folder descriptor must outlive it.
    Temporary(int dirfd, std::string name) : dirfd_(dirfd), name_(std::move(name)) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!placed_) ::unlinkat(dirfd_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    void placed() { placed_ = true; }

private:
    int dirfd_;
    std::string name_;
    bool placed_ = false;
};

// Only one way of filling is used: made when the caller created the file by path, otherwise by_fd,
// which must then be non-null.
struct Fill {
    const FillFd* by_fd = nullptr;
    // Set when the caller has made the temporary itself, under this name.
    std::optional<std::string> made;
};

std::error_code set_mode(int dirfd, const std::string& temp, const std::string& name, const ReplaceOptions& options) {
    std::optional<mode_t> mode = options.mode;
    struct stat existing {};
    // An explicit mode wins. Otherwise the existing target's permission bits, setuid, setgid and
    // sticky included, are copied, and a missing target leaves the created mode.
    if (!mode && options.keep_target_mode && ::fstatat(dirfd, name.c_str(), &existing, 0) == 0)
        mode = existing.st_mode & 07777;
    if (mode && ::fchmodat(dirfd, temp.c_str(), *mode, 0) != 0) return last_os_error();
    return {};
}

// `dirfd` may be an O_PATH descriptor, which fsync refuses: the folder is opened anew through it.
std::error_code flush_folder_at(int dirfd) {
    UniqueFd folder(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened for reading is not flushed, and this counts as success.
    if (!folder) return errno == EACCES ? std::error_code() : last_os_error();
    if (::fsync(folder.get()) != 0) return last_os_error();
    return {};
}

std::error_code put_in_place(int dirfd, const std::string& temp, const std::string& name, bool exclusive) {
    if (exclusive) {
        // linkat fails with EEXIST when the name exists, so an exclusive write never replaces
        // anything; the temporary name is then dropped.
        if (::linkat(dirfd, temp.c_str(), dirfd, name.c_str(), 0) != 0) return last_os_error();
        ::unlinkat(dirfd, temp.c_str(), 0);
        return {};
    }
    // renameat swaps the name atomically, replacing any existing file.
    if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) return last_os_error();
    return {};
}

// Creates the temporary exclusively, under a fresh name when one is taken.
std::error_code create_temporary(int dirfd, const std::string& name, mode_t mode, std::string& temp, UniqueFd& fd) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        temp = temporary_name(name);
        fd = UniqueFd(::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) return {};
        // Only a taken name is retried, with a fresh random name; other errors end the attempt at
        // once.
        if (errno != EEXIST) return last_os_error();
    }
    return code(EEXIST);
}

std::error_code replace_in(int dirfd, const std::string& name, const ReplaceOptions& options, const Fill& fill) {
    if (fill.made) {
        Temporary temp(dirfd, *fill.made);
        if (auto failed = set_mode(dirfd, temp.name(), name, options)) return failed;
        if (options.flush) {
            // The caller wrote the file by path, so it is reopened to flush its data before the
            // name points to it.
            UniqueFd fd(::openat(dirfd, temp.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd || ::fsync(fd.get()) != 0) return last_os_error();
        }
        if (auto failed = put_in_place(dirfd, temp.name(), name, options.exclusive)) return failed;
        temp.placed();
        return options.flush ? flush_folder_at(dirfd) : std::error_code();
    }
    std::string temp_name;
    UniqueFd fd;
    if (auto failed = create_temporary(dirfd, name, options.create_mode, temp_name, fd)) return failed;
    Temporary temp(dirfd, temp_name);
    if (auto failed = (*fill.by_fd)(fd.get())) return failed;
    // The mode is set before the file is put in place, so the name never shows it with a wrong
    // mode.
    if (auto failed = set_mode(dirfd, temp.name(), name, options)) return failed;
    if (options.flush && ::fsync(fd.get()) != 0) return last_os_error();
    // close may report a late write error, so its result is checked; release keeps UniqueFd from
    // closing the descriptor again.
    if (::close(fd.release()) != 0) return last_os_error();
    if (auto failed = put_in_place(dirfd, temp.name(), name, options.exclusive)) return failed;
    temp.placed();
    // Flushing the folder after the rename or link makes the new name itself durable.
    return options.flush ? flush_folder_at(dirfd) : std::error_code();
}

std::error_code replace_path(const fs::path& given, const ReplaceOptions& options, const FillFd* by_fd,
                             const FillPath* by_path) {
    fs::path target = given;
    std::error_code ec;
    // With follow_link, a symlink's target is replaced and the link stays; otherwise the link
    // itself is replaced by a regular file.
    if (options.follow_link && fs::is_symlink(fs::symlink_status(given, ec))) {
        target = fs::weakly_canonical(given, ec);
        if (ec) return ec;
    }
    const fs::path folder = target.parent_path();
    const std::string name = target.filename().native();
    Fill fill{by_fd, std::nullopt};
    // The maker runs first and reports its own failures, a missing folder among them.
    if (by_path) {
        std::string temp = temporary_name(name);
        if (auto failed = (*by_path)(folder / temp)) {
            ::unlink((folder / temp).c_str());
            return failed;
        }
        fill.made = std::move(temp);
    }
    // O_PATH: a folder one may write in but not list still takes the file.
    UniqueFd dirfd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd) {
        const auto failed = last_os_error();
        if (fill.made) ::unlink((folder / *fill.made).c_str());
        return failed;
    }
    return replace_in(dirfd.get(), name, options, fill);
}

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) { return write_bytes(fd, bytes.data(), bytes.size()); }

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_bytes(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::error_code read_all(int fd, std::string& out, std::size_t limit) {
    std::size_t taken = 0;
    return read_chunks(fd, [&](const char* data, std::size_t size) {
        taken += size;
        // The cap counts every chunk. With limit 100 and two 64-byte chunks, the second brings the
        // total to 128 and fails with EFBIG, leaving the first 64 bytes appended.
        if (taken > limit) return code(EFBIG);
        out.append(data, size);
        return std::error_code();
    });
}

std::error_code read_all(int fd, std::vector<std::uint8_t>& out, std::size_t limit) {
    std::size_t taken = 0;
    return read_chunks(fd, [&](const char* data, std::size_t size) {
        taken += size;
        if (taken > limit) return code(EFBIG);
        out.insert(out.end(), data, data + size);
        return std::error_code();
    });
}

std::error_code copy_all(int in, int out) {
    return read_chunks(in, [&](const char* data, std::size_t size) { return write_bytes(out, data, size); });
}

FileRead read_file(const fs::path& path, std::size_t limit) {
    FileRead read;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        read.error = last_os_error();
        return read;
    }
    read.opened = true;
    read.error = read_all(fd.get(), read.bytes, limit);
    // No partial content is returned; opened tells an open failure from a read failure.
    if (read.error) read.bytes.clear();
    return read;
}

util::Result<std::string> read_file_bytes(const fs::path& path) {
    auto read = read_file(path);
    if (read.error) return util::make_error(os_error_text(read.error.value()));
    return std::move(read.bytes);
}

std::error_code flush_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return last_os_error();
    return flush_folder_at(fd.get());
}

std::string temporary_name(std::string_view name) {
    // One generator per thread, so no lock is needed; data.json becomes a hidden name of the form
    // .data.json.<16 hex digits>.tmp.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return "." + std::string(name.substr(0, kNameKept)) + suffix;
}

std::error_code replace_file(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
    const FillFd fill = [&](int fd) { return write_all(fd, bytes); };
    return replace_file(target, options, fill);
}

std::error_code replace_file(const fs::path& target, const ReplaceOptions& options, const FillFd& fill) {
    return replace_path(target, options, &fill, nullptr);
}

std::error_code replace_file_made(const fs::path& target, const ReplaceOptions& options, const FillPath& make) {
    return replace_path(target, options, nullptr, &make);
}

std::error_code replace_file_at(int dirfd, const std::string& name, std::string_view bytes,
                                const ReplaceOptions& options) {
    const FillFd fill = [&](int fd) { return write_all(fd, bytes); };
    // Works in the caller's folder descriptor with no link resolution; the options apply as in
    // replace_file.
    return replace_in(dirfd, name, options, Fill{&fill, std::nullopt});
}

}  // namespace platform::file_io
