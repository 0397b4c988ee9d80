/*
 * Implements the shared file helpers over POSIX calls and the platform's file_io layer. Reads open
 * the file with close-on-exec, read all of it, and refuse text that is not valid UTF-8. Writes
 * first go through write_target, which follows a link, refuses a folder or a file without write
 * access, and records the current permission bits; file_io::replace_file then does the write with
 * flushing on. The line helpers split on LF, dropping a CR just before it, and rejoin using the
 * ending style found in the original. parse_json lets the strict reader validate before nlohmann
 * parses.
 */
#include "tools/text_files.h"

#include "lib/strict_json.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "util/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tools {

namespace fs = std::filesystem;

namespace {

// Errors carry the platform's text for an errno value; os_error passes on only the error_code's
// value, not its category.
util::Error errno_error(int code) { return util::make_error(platform::errno_text(code)); }
util::Error os_error(const std::error_code& error) { return errno_error(error.value()); }

using platform::UniqueFd;

// The file a write to `path` lands in (links followed), and the mode it already has.
struct WriteTarget {
    fs::path path;
    std::optional<mode_t> mode;
};

util::Result<WriteTarget> write_target(const fs::path& path) {
    WriteTarget target{path, std::nullopt};
    std::error_code ec;
    // symlink_status does not follow the link. If it fails, ec is set, the test is false, and the
    // path is used as given.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        // weakly_canonical resolves the whole chain of links, so the write lands in the final file
        // and the link itself stays in place.
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (ec) return util::make_error(ec.message());
        target.path = resolved;
    }
    struct stat info {};
    // A failed stat, such as for a file not made yet, is not an error: the target simply carries
    // no mode.
    if (::stat(target.path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
        // A file the user made read-only stays unchanged, as a write in place would.
        if (::access(target.path.c_str(), W_OK) != 0) return errno_error(errno);
        // Only the permission, setuid, setgid and sticky bits are kept; the file-type bits are
        // masked off.
        target.mode = info.st_mode & 07777;
    }
    return target;
}

// The publisher's files are flushed before they replace the old ones.
platform::file_io::ReplaceOptions durable_with_mode(std::optional<mode_t> mode) {
    platform::file_io::ReplaceOptions options;
    options.flush = true;
    options.mode = mode;
    return options;
}

}  // namespace

std::string display(const fs::path& path) { return util::text::to_valid_utf8(path.native()); }

bool path_exists(const fs::path& path) {
    struct stat info {};
    // stat follows links, so a dangling link counts as absent. Every failure, including permission
    // denied, reads as false.
    return ::stat(path.c_str(), &info) == 0;
}

util::Result<std::string> read_utf8_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno_error(errno);
    std::string text;
    if (auto failed = platform::file_io::read_all(fd.get(), text)) return os_error(failed);
    // The UTF-8 check runs only after the whole read, so invalid text is read in full before it is
    // refused.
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
    // Only the error is rewrapped: the system text becomes the reason after the path.
    if (!text) return util::make_error(read_failure(path, text.error()));
    return text;
}

util::Status replace_file(const fs::path& path, std::string_view bytes) {
    UTIL_ASSIGN_OR_RETURN(auto target, write_target(path));
    if (auto failed = platform::file_io::replace_file(target.path, bytes, durable_with_mode(target.mode)))
        return os_error(failed);
    return {};
}

util::Status copy_replacing(const fs::path& source, const fs::path& target_path) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return errno_error(errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return errno_error(errno);
    if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
    // Devices, pipes and sockets are refused as sources.
    if (!S_ISREG(info.st_mode)) return util::make_error("the source path is not a regular file");
    // The source is opened and checked before the target is touched, so a bad source leaves the
    // target as it was.
    UTIL_ASSIGN_OR_RETURN(auto target, write_target(target_path));
    // Like a plain copy, the copy takes the source's permission bits.
    const platform::file_io::FillFd copy = [&](int out) { return platform::file_io::copy_all(in.get(), out); };
    // The source's mode is used, not target.mode, so an existing target's bits are replaced. A
    // target that cannot be written was already refused by write_target.
    if (auto failed = platform::file_io::replace_file(target.path, durable_with_mode(info.st_mode & 07777), copy))
        return os_error(failed);
    return {};
}

// For "a\r\nb\n" the result is {"a", "b"}, and for "a\n\nb" it is {"a", "", "b"}. A CR not
// followed by LF stays in its line, and empty text gives no lines.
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
    // A single CR LF anywhere makes every separator CR LF, so text with mixed endings comes back
    // uniform.
    const bool crlf = original.find("\r\n") != std::string_view::npos;
    const std::string_view separator = crlf ? "\r\n" : "\n";
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    // For example, lines {a, b} with original "x\n" give "a\nb\n". The number of lines need not
    // match the original's.
    if (original.ends_with("\r\n")) text += "\r\n";
    else if (original.ends_with('\n')) text += '\n';
    return text;
}

std::string_view trim_start(std::string_view text) {
    std::string_view trimmed = util::text::trim(text);
    // An all-blank line gives an empty view at the end of text, so leading_space returns the whole
    // line.
    if (trimmed.empty()) return text.substr(text.size());
    // The offset comes from a pointer difference, which relies on trim returning a view into text.
    // Trailing white space is kept.
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view leading_space(std::string_view text) { return text.substr(0, text.size() - trim_start(text).size()); }

std::optional<std::string> quoted_value(std::string_view line) {
    auto first = line.find('"');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = line.find('"', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // No escapes are handled. For example, version = "1.2.3" # "x" gives 1.2.3.
    return std::string(line.substr(first + 1, second - first - 1));
}

util::Result<nlohmann::json> parse_json(std::string_view text) {
    lib::strict_json::Reader reader(text);
    // The strict reader only validates, and its errors are the ones returned. nlohmann then parses
    // the same text, and its exceptions become errors too.
    UTIL_TRY(reader.skip_value());
    UTIL_TRY(reader.finish());
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return util::make_error(error.what());
    }
}

std::string render_json(const nlohmann::json& value) {
    // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing; passing
    // false for ensure_ascii leaves non-ASCII characters as they are.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tools
