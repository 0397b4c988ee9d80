// The launches carousel's list of photographs.
#pragma once

#include "catalog/catalog.h"
#include "platform/shell_handle.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace images {

// Absolute paths of the photographs below the images folder's launch folder,
// sorted by bytes; empty when there is no launch folder.
util::Result<std::vector<std::string>> list_launch_images(const platform::ShellHandle& app);
util::Result<std::vector<std::string>> list_launch_images_in(const std::filesystem::path& images_dir);

}  // namespace images
