// The catalogue synchronisation as the command table sees it: bring catalog.db and
// the photographs up to date from the published manifest, then rebuild the images
// table and prune the images folder after it.
#pragma once

#include "images/images.h"
#include "platform/shell_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace catalog_sync {

struct SyncResult {
    bool updated_db = false;
    std::uint64_t downloaded_images = 0;
    std::int64_t db_version = 0;
};
void to_json(nlohmann::ordered_json& out, const SyncResult& result);

struct CleanupResult {
    std::uint64_t removed_files = 0;
    std::uint64_t kept_files = 0;
    std::uint64_t total_scanned = 0;
    std::uint64_t manifest_files = 0;
};
void to_json(nlohmann::ordered_json& out, const CleanupResult& result);

util::Result<SyncResult> sync_from_manifest(const platform::ShellHandle& app, const std::string& manifest_url,
                                            std::optional<bool> skip_images);
util::Result<images::ImageIndexResult> index_images_from_manifest(const platform::ShellHandle& app,
                                                                  const std::string& manifest_url);
util::Result<CleanupResult> cleanup_images_from_manifest(const platform::ShellHandle& app,
                                                         const std::string& manifest_url);

}  // namespace catalog_sync
