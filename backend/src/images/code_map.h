// The print catalogue's view of the images folder: the product-code image map
// and whether a print row's image text names a usable file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace images {

// Product-code key -> image path relative to the images folder ("/" separators).
using CodeImageMap = std::map<std::string, std::string>;

// Walks the whole images folder once; a missing folder gives an empty map.
CodeImageMap build_code_image_map(const std::filesystem::path& images_dir);
// Whether an image text of a print row names a usable file (or its .cimg variant)
// outside the launch folders.
bool print_image_exists(const std::filesystem::path& images_dir, std::string_view image);

}  // namespace images
