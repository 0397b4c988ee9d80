// Depth-first folder walk in directory-listing order. Links to folders are not
// entered; unreadable entries are skipped silently.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace images {

struct WalkEntry {
    std::filesystem::path path;                // the walked path (root joined with the names below it)
    std::filesystem::path relative;            // the names below the root
    std::filesystem::file_status link_status;  // the entry itself, links not followed
};

// Visits every entry below `root` (not the root itself).
void walk_tree(const std::filesystem::path& root, const std::function<void(const WalkEntry&)>& visit);

// The relative path as text with "/" separators; bad UTF-8 becomes U+FFFD.
std::string relative_text(const std::filesystem::path& relative);

// True when the path is a regular file, following links.
bool is_regular_following_links(const std::filesystem::path& path);

}  // namespace images
