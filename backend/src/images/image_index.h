// Linking a folder of photographs to the products whose codes their names carry.
#pragma once

#include "catalog/catalog.h"
#include "images/images.h"

#include <filesystem>
#include <string>

namespace images {

// Walks root and links every jpg/jpeg/png/webp/bmp file whose name keys find a
// product; the `images` table keeps its other rows.
util::Result<ImageIndexResult> index_images(const platform::ShellHandle& app, const std::string& root);
util::Result<ImageIndexResult> index_images_into(util::sql::Connection& db, const std::filesystem::path& root);

}  // namespace images
