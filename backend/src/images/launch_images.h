// The launch folders, which hold the launches carousel's photographs: the rule
// that tells a launch-folder name, and the carousel's list of photographs.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace images {

// True when the name, fully lower-cased with ã á â à ä folded to "a" and ç to "c",
// is exactly "lancamentos". The name is not trimmed.
bool is_launch_folder_name(std::string_view name);
// True when some piece of the path ("/" and "\" both separate) is a launch-folder name.
bool in_launch_folder(std::string_view path);

// Absolute paths of the photographs below the images folder's launch folder,
// sorted by bytes; empty when there is no launch folder.
util::Result<std::vector<std::string>> list_launch_images(const platform::ShellHandle& app);
util::Result<std::vector<std::string>> list_launch_images_in(const std::filesystem::path& images_dir);

}  // namespace images
