// Whole-file reads and writes. A file that is written is never seen half
// done: it is filled under a temporary name beside the target and renamed
// (or linked) over it only when complete. Failures are errno codes, so each
// caller words them as it must; read_file_bytes words them as os_error_text.
#pragma once

#include "util/result.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::file_io {

// Writes every byte, past short writes and interruptions.
std::error_code write_all(int fd, std::string_view bytes);
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes);

// Appends what is left on the descriptor to `out`; more than `limit` bytes
// in all fail with EFBIG.
std::error_code read_all(int fd, std::string& out, std::size_t limit = SIZE_MAX);
std::error_code read_all(int fd, std::vector<std::uint8_t>& out, std::size_t limit = SIZE_MAX);

// Copies what is left on `in` to `out`.
std::error_code copy_all(int in, int out);

struct FileRead {
    std::string bytes;
    std::error_code error;  // empty when the whole file was read
    bool opened = false;    // false when the open itself failed
};
// The whole file; see read_all for the limit.
FileRead read_file(const std::filesystem::path& path, std::size_t limit = SIZE_MAX);
// The whole file; the error is os_error_text of the failure.
util::Result<std::string> read_file_bytes(const std::filesystem::path& path);

// A C stream closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Puts a folder's entries (names created, renamed or removed in it) on disk, so a
// rename that was flushed stays done after a power loss. A folder one may write in
// but not list cannot be opened to be flushed: it is left as it is.
std::error_code flush_folder(const std::filesystem::path& folder);

struct ReplaceOptions {
    // fsync before the rename and the folder's after it: the new content is on disk
    // before it is visible, and the new name stays after a power loss.
    bool flush = false;
    // The temporary's mode at creation, before the umask.
    mode_t create_mode = 0666;
    // Given: the new file gets exactly this mode.
    std::optional<mode_t> mode;
    // The new file takes the mode of the one it replaces (when there is one and no `mode` is given).
    bool keep_target_mode = false;
    // A target that is a symbolic link: the file it names is replaced, the link stays.
    bool follow_link = false;
    // Never replace: linked into place, failing with EEXIST when the target exists.
    bool exclusive = false;
};

// Fills the open temporary; a nonzero code stops the replacement.
using FillFd = std::function<std::error_code(int fd)>;
// Makes the file itself at the temporary path (a database's VACUUM INTO); the
// path does not exist yet. A nonzero code stops the replacement.
using FillPath = std::function<std::error_code(const std::filesystem::path& temp)>;

std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes,
                             const ReplaceOptions& options = {});
std::error_code replace_file(const std::filesystem::path& target, const ReplaceOptions& options, const FillFd& fill);
std::error_code replace_file_made(const std::filesystem::path& target, const ReplaceOptions& options,
                                  const FillPath& make);
// The same within an open folder, by name; nothing outside the folder's descriptor is looked up.
std::error_code replace_file_at(int dirfd, const std::string& name, std::string_view bytes,
                                const ReplaceOptions& options = {});

// The name a temporary for `name` takes in the same folder: hidden, unique and
// within the folder's name limit.
std::string temporary_name(std::string_view name);

}  // namespace platform::file_io
