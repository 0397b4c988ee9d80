// Decrypted copies of encrypted photographs for printing, in <data_dir>/print-cache.
#pragma once

#include "catalog/catalog.h"
#include "images/call_img.h"
#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace images {

util::Result<std::filesystem::path> resolve_print_image(const catalog::AppPaths& paths, const KeySource& key,
                                                        std::string_view image_path);

}  // namespace images
