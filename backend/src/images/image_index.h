// Linking photographs to products: the product-code keys a photograph's name
// carries, the rebuild of the whole `images` table from a list of image texts,
// and the linking of a folder of photographs.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace images {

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

// Walks root and links every jpg/jpeg/png/webp/bmp file whose name keys find a
// product; the `images` table keeps its other rows.
util::Result<ImageIndexResult> index_images(const platform::ShellHandle& app, const std::string& root);
util::Result<ImageIndexResult> index_images_into(util::sql::Connection& db, const std::filesystem::path& root);

}  // namespace images
