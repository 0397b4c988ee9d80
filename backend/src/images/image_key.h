// The image key as the rest of the program sees it.
#pragma once

#include <filesystem>

#include "platform/shell_handle.h"

namespace images {

// init_app's share: runs the one-time key search (resource folder and data
// folder) and, when a key was found and data_dir has no image-key.protected
// yet, writes the protected copy there. Failures are ignored.
void prepare_image_key(const platform::ShellHandle& app, const std::filesystem::path& data_dir);

}  // namespace images
