// What other subsystems may use of the image store: the launch-folder rule,
// the product-code keys of a photograph's name, the rebuild of the `images`
// table, the product-code image map, printable copies of photographs and the
// image key; and what the commands call (reading a photograph for the page,
// linking a folder of photographs, the launches list).
#pragma once

#include "images/image_key.h"
#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace images {

// --- Launch-folder rule ---------------------------------------------------------------

// True when the name, fully lower-cased with ã á â à ä folded to "a" and ç to "c",
// is exactly "lancamentos". The name is not trimmed.
bool is_launch_folder_name(std::string_view name);
// True when some piece of the path ("/" and "\" both separate) is a launch-folder name.
bool in_launch_folder(std::string_view path);

// --- Linking photographs to products -------------------------------------------------

struct ImageIndexResult {
    std::uint64_t scanned = 0;
    std::uint64_t matched = 0;
    std::uint64_t inserted = 0;
};
void to_json(nlohmann::ordered_json& out, const ImageIndexResult& result);

// The product-code keys of a name (usually a file stem): duplicate-free, sorted by bytes.
std::vector<std::string> image_name_keys(std::string_view text);
std::string ascii_alnum_only(std::string_view text);
// The run of ASCII digits at the start of the text.
std::string leading_digits(std::string_view text);

// Replaces every row of `images` with the links the texts yield, in one deferred
// transaction on the caller's connection (the caller has run the schema routine).
util::Result<ImageIndexResult> rebuild_images_table(util::sql::Connection& db, const std::vector<std::string>& texts);

// --- Print catalogue ------------------------------------------------------------------

// Product-code key -> image path relative to the images folder ("/" separators).
using CodeImageMap = std::map<std::string, std::string>;

// Walks the whole images folder once; a missing folder gives an empty map.
CodeImageMap build_code_image_map(const std::filesystem::path& images_dir);
// Whether an image text of a print row names a usable file (or its .cimg variant)
// outside the launch folders.
bool print_image_exists(const std::filesystem::path& images_dir, std::string_view image);

// The path of a file holding the plain photograph: the image's own file, or for an
// encrypted one a fresh decrypted copy in <data_dir>/print-cache. Safe to call from
// several threads at once.
util::Result<std::filesystem::path> resolve_print_image(const platform::ShellHandle& app, std::string_view image_path);
// The copy's file name for a canonical source inside the canonical images folder.
std::string print_cache_name(const std::filesystem::path& source, const std::filesystem::path& images_dir);

}  // namespace images

// Last, because image_index.h builds on the declarations above.
#include "images/call_img.h"
#include "images/image_index.h"
#include "images/launch_images.h"
