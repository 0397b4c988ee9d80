// Writing a whole output file so that a failure never leaves it torn: the bytes
// go to a temporary file beside it, which replaces the destination only once
// everything is written.
#pragma once

#include "platform/file_io.h"
#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace print {

// Creates the parent folder of `path` and its missing ancestors (nothing for a
// bare file name); fails with the I/O error's text.
util::Status create_parent_folders(const std::filesystem::path& path);

// Replaces `path` (through a link, its target) with `bytes`; an existing file
// keeps its permissions. Fails with the I/O error's text, leaving the old file.
util::Status replace_file(const std::filesystem::path& path, std::string_view bytes);
// The same, with the content written by `fill` into the open temporary; its error
// code stops the replacement and is worded like the I/O errors.
util::Status replace_file(const std::filesystem::path& path, const platform::file_io::FillFd& fill);

}  // namespace print
