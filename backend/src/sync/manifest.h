// The catalogue manifest: the records read from the published manifest.json and
// the form in which the data folder's copy of the last applied one is written.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog_sync {

struct ManifestDb {
    std::int64_t version = 0;
    std::string url;
    std::optional<std::string> sha256;
};

struct ManifestImageItem {
    std::string file;
    std::optional<std::string> sha256;
};

struct ManifestImages {
    std::string base_url;
    std::vector<ManifestImageItem> files;
};

struct CatalogManifest {
    ManifestDb db;
    std::optional<ManifestImages> images;
};

// Strict reading: exact keys, unknown keys skipped, duplicates refused, records
// also as arrays of all their fields; errors end with " at line L column C".
util::Result<CatalogManifest> parse_catalog_manifest(std::string_view text);

// Pretty-printed with a two-space indent, every field in declaration order, absent
// optionals as null, no line break at the end.
std::string write_catalog_manifest(const CatalogManifest& manifest);

}  // namespace catalog_sync
