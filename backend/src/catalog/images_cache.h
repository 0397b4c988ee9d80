// The images_cache table (schema.cpp creates it): the SHA-256 of each photograph
// this machine holds, by its manifest file name, so an unchanged one is not fetched again;
// and, around a run that replaces photographs, the recorded manifest hash that says
// whether the photographs are those of the last applied manifest.
#pragma once

#include "util/result.h"
#include "util/sqlite.h"

#include <functional>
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
// Whether a row's file name leads to a photograph about to be replaced, whatever its spelling.
using ReplacedFile = std::function<bool(std::string_view file)>;

// The checksum recorded for `file`; none when there is no row, the value is NULL or the lookup fails.
std::optional<std::string> cached_image_checksum(util::sql::Connection& db, std::string_view file);

// Before photographs are replaced, in one transaction that is on disk when this returns:
// removes every row whose file name `replaced` accepts, whatever manifest wrote it, and puts
// `marker` (a text no manifest hash equals) in place of the recorded manifest hash, so that
// no row outlives the bytes it was written for and, until the run records its end, every
// synchronisation counts its manifest as changed. Answers the hash it replaced. A table
// the database lacks is left alone; any other failure changes nothing.
util::Result<std::optional<std::string>> begin_image_replacement(util::sql::Connection& db,
                                                                 const ReplacedFile& replaced, std::string_view marker);

// After the photographs, in one transaction (without one when it cannot begin): records each
// checksum (a row that cannot be written is skipped) and, when the recorded manifest hash is
// still `expected`, puts `applied` in its place (none: no hash).
void end_image_replacement(util::sql::Connection& db, ImageChecksums checksums,
                           const std::optional<std::string>& expected, const std::optional<std::string>& applied);

// Every row, or none when any read fails.
std::optional<ImageCacheRows> read_image_cache(util::sql::Connection& db);

// Makes the table hold exactly `rows`, in the caller's transaction; the first failure stops it.
util::Status replace_image_cache(util::sql::Connection& db, const ImageCacheRows& rows);

}  // namespace catalog
