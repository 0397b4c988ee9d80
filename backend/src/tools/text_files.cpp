#include "tools/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/strict_json.h"
#include "platform/unique_fd.h"
#include "util/text.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

util::Error errno_error(int code) { return util::make_error(std::strerror(code)); }

using platform::UniqueFd;

// Reads the descriptor to its end, handing each chunk on.
template <class Sink>
util::Status read_chunks(int fd, Sink&& sink) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (got == 0) return {};
        UTIL_TRY(sink(std::string_view(buffer, static_cast<std::size_t>(got))));
    }
}

util::Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

// A temporary file beside the target, created exclusively, removed unless committed.
class TempBeside {
public:
    static util::Result<TempBeside> create(const fs::path& target) {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
            fs::path path = target;
            path += suffix;
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return TempBeside(std::move(path), fd);
            if (errno != EEXIST) return errno_error(errno);
        }
        return errno_error(EEXIST);
    }
    TempBeside(TempBeside&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::move(other.fd_)), committed_(other.committed_) {
        other.committed_ = true;
    }
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;
    TempBeside& operator=(TempBeside&&) = delete;
    ~TempBeside() {
        fd_.reset();
        if (!committed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }

    // Flushes, closes and renames the file over the target.
    util::Status commit(const fs::path& target, std::optional<mode_t> mode) {
        if (mode && ::fchmod(fd_.get(), *mode) != 0) return errno_error(errno);
        if (::fsync(fd_.get()) != 0) return errno_error(errno);
        if (::close(fd_.release()) != 0) return errno_error(errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno_error(errno);
        committed_ = true;
        return {};
    }

private:
    TempBeside(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    fs::path path_;
    UniqueFd fd_;
    bool committed_ = false;
};

// The file a write to `path` lands in (links followed), and the mode it already has.
struct WriteTarget {
    fs::path path;
    std::optional<mode_t> mode;
};

util::Result<WriteTarget> write_target(const fs::path& path) {
    WriteTarget target{path, std::nullopt};
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (ec) return util::make_error(ec.message());
        target.path = resolved;
    }
    struct stat info {};
    if (::stat(target.path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
        // A file the user made read-only stays unchanged, as a write in place would.
        if (::access(target.path.c_str(), W_OK) != 0) return errno_error(errno);
        target.mode = info.st_mode & 07777;
    }
    return target;
}

}  // namespace

std::string display(const fs::path& path) { return util::text::to_valid_utf8(path.native()); }

bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

util::Result<std::string> read_utf8_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno_error(errno);
    std::string text;
    UTIL_TRY(read_chunks(fd.get(), [&](std::string_view chunk) {
        text += chunk;
        return util::Status{};
    }));
    if (!util::text::is_valid_utf8(text)) return util::make_error("stream did not contain valid UTF-8");
    return text;
}

std::string read_failure(const fs::path& path, std::string_view reason) {
    return "Falha ao ler " + display(path) + ": " + std::string(reason);
}

std::string parse_failure(const fs::path& path, std::string_view reason) {
    return "Falha ao interpretar " + display(path) + ": " + std::string(reason);
}

util::Result<std::string> read_project_file(const fs::path& path) {
    auto text = read_utf8_file(path);
    if (!text) return util::make_error(read_failure(path, text.error()));
    return text;
}

util::Status replace_file(const fs::path& path, std::string_view bytes) {
    auto target = write_target(path);
    if (!target) return std::move(target).take_error();
    auto temp = TempBeside::create(target->path);
    if (!temp) return std::move(temp).take_error();
    UTIL_TRY(write_all(temp->fd(), bytes));
    return temp->commit(target->path, target->mode);
}

util::Status copy_replacing(const fs::path& source, const fs::path& target_path) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return errno_error(errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return errno_error(errno);
    if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
    if (!S_ISREG(info.st_mode)) return util::make_error("the source path is not a regular file");
    auto target = write_target(target_path);
    if (!target) return std::move(target).take_error();
    auto temp = TempBeside::create(target->path);
    if (!temp) return std::move(temp).take_error();
    UTIL_TRY(read_chunks(in.get(), [&](std::string_view chunk) { return write_all(temp->fd(), chunk); }));
    // Like a plain copy, the copy takes the source's permission bits.
    return temp->commit(target->path, info.st_mode & 07777);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string rejoin_lines(const std::vector<std::string>& lines, std::string_view original) {
    const bool crlf = original.find("\r\n") != std::string_view::npos;
    const std::string_view separator = crlf ? "\r\n" : "\n";
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    if (original.ends_with("\r\n")) text += "\r\n";
    else if (original.ends_with('\n')) text += '\n';
    return text;
}

std::string_view trim_start(std::string_view text) {
    std::string_view trimmed = util::text::trim(text);
    if (trimmed.empty()) return text.substr(text.size());
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view leading_space(std::string_view text) { return text.substr(0, text.size() - trim_start(text).size()); }

std::optional<std::string> quoted_value(std::string_view line) {
    auto first = line.find('"');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = line.find('"', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(first + 1, second - first - 1));
}

util::Result<nlohmann::json> parse_json(std::string_view text) {
    platform::strict_json::Reader reader(text);
    UTIL_TRY(reader.skip_value());
    UTIL_TRY(reader.finish());
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return util::make_error(error.what());
    }
}

std::string render_json(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tools
