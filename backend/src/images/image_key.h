// The image key: the password of .cimg files, supplied only at run time by the
// environment, .env files, descrypt.key files or the protected copy that
// init_app keeps in the data folder.
#pragma once

#include "platform/shell_handle.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace images {

using ImageKey = std::string;

// A once-only cell: the first get_or_compute runs the search while concurrent
// callers wait; afterwards everyone reads the stored result without locking.
class KeyCell {
public:
    const std::optional<ImageKey>& get_or_compute(const std::optional<std::filesystem::path>& resource_dir,
                                                  const std::filesystem::path& data_dir);

private:
    std::once_flag once_;
    std::optional<ImageKey> key_;
};

// The process-wide cell.
KeyCell& process_key_cell();

// The folders searched for .env files and descrypt.key, in order, existing ones
// only, adjacent repeats dropped.
std::vector<std::filesystem::path> key_search_folders(const std::optional<std::filesystem::path>& resource_dir,
                                                      const std::filesystem::path& data_dir);

// The search itself; loads the folders' .env files into the environment overlay.
std::optional<ImageKey> resolve_image_key(const std::optional<std::filesystem::path>& resource_dir,
                                          const std::filesystem::path& data_dir);

// The key to use now: the cell's key, else the protected copy in the data folder,
// else the data folder's descrypt.key. Never fails.
std::optional<ImageKey> load_image_key(const platform::ShellHandle& app, const std::filesystem::path& data_dir);
std::optional<ImageKey> load_image_key(KeyCell& cell, const std::optional<std::filesystem::path>& resource_dir,
                                       const std::filesystem::path& data_dir);

// init_app's share: runs the one-time key search (resource folder and data
// folder) and, when a key was found and data_dir has no image-key.protected
// yet, writes the protected copy there. Failures are ignored.
void prepare_image_key(const platform::ShellHandle& app, const std::filesystem::path& data_dir);
void prepare_image_key(KeyCell& cell, const std::optional<std::filesystem::path>& resource_dir,
                       const std::filesystem::path& data_dir);

}  // namespace images
