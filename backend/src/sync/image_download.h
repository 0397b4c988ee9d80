// Downloading a manifest's photographs many at a time, with the checksum cache in
// images_cache, and the background run that reports through "images_downloaded".
#pragma once

#include "lib/http_client.h"
#include "platform/runtime.h"
#include "platform/shell_handle.h"
#include "sync/catalog_hold.h"
#include "sync/manifest.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace catalog_sync {

// A manifest `file` as a path relative to the images folder ("/" separators), or
// the reason it is refused (blank, absolute, "..", a leading ".", control characters).
util::Result<std::string> check_manifest_path(std::string_view text);

// The photograph a manifest `file` leads to, compared without regard to its spelling:
// "\" as "/", empty and "." segments dropped, ASCII lower-cased. The clean-up compares
// the images folder's files with the manifest by it, and a photograph run removes by it
// the records of every name of a file it replaces.
std::string normalize_manifest_path(std::string_view text);

// A manifest `file` as this machine keeps it (folder names, link paths, clean-up keys):
// an address loses its user name and password, which would otherwise sit in a folder name.
std::string stored_file_text(std::string_view file);

// IMG_CONCURRENCY: "+"? digits, fitting 64 bits and not 0; otherwise 16.
std::uint64_t image_concurrency(const std::optional<std::string>& value);

struct DownloadTotals {
    std::uint64_t downloaded = 0;
    std::uint64_t errors = 0;
};

struct ImageRunInputs {
    std::filesystem::path images_dir;
    std::filesystem::path db_path;
    std::shared_ptr<lib::http::Client> client;
    ManifestImages images;
    bool force = false;
    // The hash of the manifest the photographs come from, recorded once the run has put
    // them in place (unless another run has recorded another since); none: the run
    // leaves the recorded hash as it found it.
    std::optional<std::string> manifest_hash = std::nullopt;
};

// Plans the downloads from the manifest and the cache, runs them on the runtime's
// blocking pool (the caller may be a worker task), then records the checksums.
// A photograph whose manifest gives a sha256 is installed only when its bytes have
// it (blanks around it ignored, in either letter case); otherwise it counts as a failed
// download, an old file of that name keeps its bytes and the next run tries again.
// A checksum of blanks only counts as none. Before the first download starts, the cache
// rows of every photograph to fetch, under any name that leads to its file, are removed
// and the recorded manifest hash is set to say that the next run must be forced, both on
// disk; rows are written again only for photographs installed with a checksum, and the
// hash when the run ends. Each photograph is on disk before its rename, and its folder
// before its cache row is written.
// This form takes the CatalogHold for each of its two database phases.
DownloadTotals download_manifest_images(const ImageRunInputs& inputs, platform::Runtime& runtime);
// The same for a caller that holds the hold on inputs.db_path for the whole run.
DownloadTotals download_manifest_images(const ImageRunInputs& inputs, platform::Runtime& runtime,
                                        const CatalogHold& held);

// Starts a detached run on the runtime that ends with one "images_downloaded" event.
void start_background_image_download(const platform::ShellHandle& app, std::shared_ptr<platform::Runtime> runtime,
                                     ImageRunInputs inputs);

// The runtime of the shell, or one of the synchronisation's own when the handle has none.
std::shared_ptr<platform::Runtime> runtime_for(const platform::ShellHandle& app);

}  // namespace catalog_sync
