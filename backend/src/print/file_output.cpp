/*
 * Wraps the platform file calls with fixed replace options and turns their failures into error
 * texts for the print commands.
 */
#include "print/file_output.h"

#include "platform/file_io.h"
#include "platform/os_error.h"

#include <string>
#include <system_error>

namespace print {

namespace fs = std::filesystem;

util::Status create_parent_folders(const fs::path& path) {
    if (auto failed = platform::file_io::create_parent_folders(path)) return util::make_error(failed.message());
    return {};
}

util::Status replace_file(const fs::path& path, std::string_view bytes) {
    // The fill only runs inside this replace_file call, so the captured view's bytes stay alive
    // for as long as it writes.
    return replace_file(path, [bytes](int fd) { return platform::file_io::write_all(fd, bytes); });
}

util::Status replace_file(const fs::path& path, const platform::file_io::FillFd& fill) {
    // Saved documents are flushed before they replace the old file, whose mode they keep.
    platform::file_io::ReplaceOptions options;
    options.flush = true;
    options.keep_target_mode = true;
    options.follow_link = true;
    if (auto failed = platform::file_io::replace_file(path, options, fill))
        return util::make_error(platform::errno_text(failed.value()));
    return {};
}

}  // namespace print
