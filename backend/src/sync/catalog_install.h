// Checking a catalogue file before it is used or installed, and installing a
// downloaded catalogue in place of catalog.db.
#pragma once

#include "catalog/catalog.h"
#include "lib/http_client.h"
#include "sync/catalog_hold.h"
#include "sync/manifest.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace catalog_sync {

// At least 4,096 bytes, the SQLite header, opens read-only, quick_check "ok",
// at least one product.
util::Status validate_catalog_db(const std::filesystem::path& path);

// catalog.db -> catalog.download.tmp beside it.
std::filesystem::path download_temp_path(const std::filesystem::path& db_path);

// What this machine records in the catalogue it installs, written into the checked
// download before it replaces catalog.db, so that the new catalogue arrives in one step
// with them: the published file's own records describe the publisher's machine.
struct LocalRecords {
    catalog::ImageCacheRows image_cache;  // carried over from the replaced catalogue; none on a first install
    std::int64_t version = 0;             // db_version is raised to it when lower
};

// Writes `records` into the catalogue file at `path`, no connection being open on it:
// the checksum cache made to hold exactly theirs, no manifest hash, and db_version raised
// to theirs when lower, in one transaction. The file is left in the rollback journal with
// everything in it and on disk, so that it can be renamed; the schema routine brings the
// write-ahead log back.
util::Status write_local_records(const std::filesystem::path& path, const LocalRecords& records);

// Downloads db.url beside catalog.db, checks its checksum (when given) and the file as
// published, writes `records` into it (the checksum cache made to hold exactly theirs, no
// manifest hash, so the next run is forced until this one records its own, and the version
// raised), then puts it in place; the live file is untouched until the checked file
// replaces it. The download stays beside catalog.db only after it failed its checks; one
// that fails while it is written or given the records, or that cannot be put in place, is
// removed. The download is on disk before it is renamed, and the rename before this returns.
// The caller holds the hold on db_path, given as proof, and has no connection open on it.
util::Status install_catalog_db(const lib::http::Client& client, const ManifestDb& db,
                                const std::filesystem::path& db_path, const LocalRecords& records,
                                const CatalogHold& held);

// Removes the direct sub-folders whose names are launch-folder names; failures are ignored.
void remove_launch_folders(const std::filesystem::path& folder);

}  // namespace catalog_sync
