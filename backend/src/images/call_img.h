// Reading one photograph for the page as a data URL: containment in the images
// folder (and the print cache), the .cimg fallback, decryption, type detection.
#pragma once

#include "catalog/catalog.h"
#include "images/image_key.h"
#include "platform/shell_handle.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace images {

inline constexpr const char* kOutsideText = "Caminho de imagem fora da pasta permitida.";
inline constexpr const char* kPrintCacheFolder = "print-cache";

using KeySource = std::function<std::optional<ImageKey>()>;

std::string io_error_text(const std::error_code& error);

// The path of pathOrRel: absolute ones unchanged, relative ones ("/" or "\"
// separated) joined to the images folder.
std::filesystem::path image_candidate(std::string_view path_or_rel, const std::filesystem::path& images_dir);

// Whether `path` equals `folder` or lies below it, compared component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The canonical candidate (or its canonical parent joined with its file name when
// it does not exist) when it lies inside one of the canonical folders.
util::Result<std::filesystem::path> ensure_inside_folders(const std::filesystem::path& candidate,
                                                          std::span<const std::filesystem::path> canonical_folders);
util::Result<std::filesystem::path> ensure_inside_images_dir(const std::filesystem::path& candidate,
                                                             const std::filesystem::path& images_dir);

// Reads a regular file whole, checking that the file actually opened (links
// resolved at open time) lies inside one of the canonical folders.
struct ContainedRead {
    enum class Outcome { ok, unreadable, outside } outcome = Outcome::unreadable;
    std::vector<std::uint8_t> bytes;
    std::error_code error;
};
ContainedRead read_contained(const std::filesystem::path& file,
                             std::span<const std::filesystem::path> canonical_folders);

// "image/png", "image/jpeg", "image/webp", "image/bmp" by content, then by the
// used path's extension, else "application/octet-stream".
std::string media_type_for(std::span<const std::uint8_t> bytes, const std::filesystem::path& used_path);

// The photograph as "data:<media type>;base64,<bytes>", read under the given folders and key.
util::Result<std::string> read_image_data_url(const catalog::AppPaths& paths, const KeySource& key,
                                              std::string_view path_or_rel);
// The command: read_image_data_url under the application's folders and image key.
util::Result<std::string> read_image_base64(const platform::ShellHandle& app, std::string_view path_or_rel);

}  // namespace images
