// Printable copies of photographs: the path of a file holding the plain
// photograph, decrypting an encrypted one into <data_dir>/print-cache.
#pragma once

#include "catalog/catalog.h"
#include "images/call_img.h"
#include "platform/shell_handle.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace images {

// The path of a file holding the plain photograph: the image's own file, or for an
// encrypted one a fresh decrypted copy in <data_dir>/print-cache. Safe to call from
// several threads at once.
util::Result<std::filesystem::path> resolve_print_image(const platform::ShellHandle& app, std::string_view image_path);
util::Result<std::filesystem::path> resolve_print_image(const catalog::AppPaths& paths, const KeySource& key,
                                                        std::string_view image_path);
// The copy's file name for a canonical source inside the canonical images folder.
std::string print_cache_name(const std::filesystem::path& source, const std::filesystem::path& images_dir);

}  // namespace images
