// The images_cache table (schema.cpp creates it): the SHA-256 of each photograph
// this machine holds, by its manifest file name, so an unchanged one is not fetched again.
#pragma once

#include "util/sqlite.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace catalog {

// (file name, checksum) rows; a checksum may be NULL.
using ImageCacheRows = std::vector<std::pair<std::string, std::optional<std::string>>>;
// (file name, checksum) of photographs just downloaded.
using ImageChecksums = std::span<const std::pair<std::string, std::string>>;

// The checksum recorded for `file`; none when there is no row, the value is NULL or the lookup fails.
std::optional<std::string> cached_image_checksum(util::sql::Connection& db, std::string_view file);

// Removes the rows of `files` in one transaction that is on disk when this returns, so
// that no row outlives the bytes it was written for once a file of that name is replaced.
// A database without the table has nothing to remove; any other failure removes nothing.
util::Status forget_image_checksums(util::sql::Connection& db, std::span<const std::string> files);

// Records each checksum in one transaction (without one when it cannot begin); a row
// that cannot be written is skipped.
void record_image_checksums(util::sql::Connection& db, ImageChecksums checksums);

// Every row, or none when any read fails.
std::optional<ImageCacheRows> read_image_cache(util::sql::Connection& db);

// Makes the table hold exactly `rows`, all or nothing.
void replace_image_cache(util::sql::Connection& db, const ImageCacheRows& rows);

}  // namespace catalog
