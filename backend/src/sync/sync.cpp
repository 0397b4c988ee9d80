#include "sync/sync.h"

#include "catalog/catalog.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "sync/catalog_hold.h"
#include "sync/catalog_install.h"
#include "sync/diagnostics.h"
#include "sync/file_download.h"
#include "sync/http_clients.h"
#include "sync/image_download.h"
#include "sync/manifest_fetch.h"

#include <set>
#include <utility>
#include <vector>

namespace catalog_sync {
namespace {

// Written beside and renamed over, so a reader never sees half a file. A copy
// that is lost is fetched again, so it is not flushed.
void write_manifest_copy(const std::filesystem::path& target, const CatalogManifest& manifest) {
    if (platform::file_io::create_parent_folders(target)) return;
    (void)platform::file_io::replace_file(target, write_catalog_manifest(manifest));
}

// The shipped seed is a publisher's catalogue: its checksum rows and manifest hash
// describe the publisher's machine, not the photographs here, so the copy loses them
// before it takes the place of catalog.db.
util::Status without_publishers_records(const std::filesystem::path& copy) {
    auto written = write_local_records(copy, {});
    if (!written) (void)util::sql::remove_side_files(copy);
    return written;
}

std::int64_t version_or_zero(util::sql::Connection& db) {
    auto version = catalog::read_db_version(db);
    return version ? *version : 0;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const SyncResult& r) {
    out = nlohmann::ordered_json::object();
    out["updated_db"] = r.updated_db;
    out["downloaded_images"] = r.downloaded_images;
    out["db_version"] = r.db_version;
}

void to_json(nlohmann::ordered_json& out, const CleanupResult& r) {
    out = nlohmann::ordered_json::object();
    out["removed_files"] = r.removed_files;
    out["kept_files"] = r.kept_files;
    out["total_scanned"] = r.total_scanned;
    out["manifest_files"] = r.manifest_files;
}

util::Result<SyncResult> sync_from_manifest(const platform::ShellHandle& app, const std::string& manifest_url,
                                            std::optional<bool> skip_images) {
    UTIL_ASSIGN_OR_RETURN(auto client, make_client());
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    UTIL_ASSIGN_OR_RETURN(auto fetched, fetch_manifest(app, *client, manifest_url));
    const CatalogManifest& manifest = fetched.manifest;
    // One synchronisation at a time, in this process or another on the same data folder,
    // to the end of the run: across the catalogue download and the inline photographs.
    // Background downloads take it for their database work. Every decision below is
    // taken under it, so a run that waited finds the other's install and answers as a
    // run on a current catalogue does.
    UTIL_ASSIGN_OR_RETURN(auto hold, CatalogHold::take(paths.db_path));

    const bool db_valid = validate_catalog_db(paths.db_path).ok();
    bool changed = true;
    std::int64_t local_version = 0;
    // The checksum cache describes the photographs on this machine, so it is carried
    // over from the catalogue being replaced rather than taken from the published file.
    std::optional<catalog::ImageCacheRows> cache;
    if (db_valid) {
        // Closed at the end of the block: the install below replaces the file.
        UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
        UTIL_TRY(catalog::ensure_schema(db));
        local_version = version_or_zero(db);
        auto stored = catalog::read_manifest_hash(db);
        changed = !(stored && *stored && **stored == fetched.hash);
        if (local_version < manifest.db.version) cache = catalog::read_image_cache(db);
    }
    // The bundled seed only stands in for an unreachable manifest: it never overrides
    // what a catalogue at least as new has recorded, and it removes nothing.
    const bool keep_recorded = fetched.from_seed && db_valid && local_version >= manifest.db.version;
    if (keep_recorded) changed = false;

    SyncResult result;
    if (!db_valid || local_version < manifest.db.version) {
        const LocalRecords records{.image_cache = cache.value_or(catalog::ImageCacheRows{}),
                                   .version = manifest.db.version};
        auto installed = install_catalog_db(*client, manifest.db, paths.db_path, records, hold);
        if (!installed) {
            if (!db_valid) (void)catalog::seed_catalog_db(app, paths.db_path, without_publishers_records);
            return util::make_error(scrub_credentials("Falha ao baixar catalog.db do manifest (versao remota " +
                                                      std::to_string(manifest.db.version) + ", url " + manifest.db.url +
                                                      "): " + installed.error()));
        }
        remove_launch_folders(paths.images_dir);
        UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
        UTIL_TRY(catalog::ensure_schema(db));
        if (version_or_zero(db) < manifest.db.version) (void)catalog::write_db_version(db, manifest.db.version);
        result.updated_db = true;
    } else if (changed) {
        remove_launch_folders(paths.images_dir);
    }

    // The manifest counts as applied once its photographs are in place: a background run
    // records its hash itself when it ends, so that a run killed before then leaves the
    // next one forced.
    const bool in_background = manifest.images && skip_images.value_or(false);
    if (manifest.images) {
        ImageRunInputs inputs{.images_dir = paths.images_dir,
                              .db_path = paths.db_path,
                              .client = client,
                              .images = *manifest.images,
                              .force = changed,
                              .manifest_hash = keep_recorded ? std::nullopt : std::optional(fetched.hash)};
        if (in_background) {
            start_background_image_download(app, runtime_for(app), std::move(inputs));
        } else {
            result.downloaded_images = download_manifest_images(inputs, *runtime_for(app), hold).downloaded;
        }
    }

    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
    (void)catalog::rebuild_brand_groups(db);
    if (!keep_recorded) {
        if (!in_background) (void)catalog::write_manifest_hash(db, fetched.hash);
        const auto copy = paths.data_dir / "manifest.json";
        std::error_code ec;
        if (changed || !std::filesystem::exists(copy, ec)) write_manifest_copy(copy, manifest);
    }
    result.db_version = version_or_zero(db);
    return result;
}

util::Result<images::ImageIndexResult> index_images_from_manifest(const platform::ShellHandle& app,
                                                                  const std::string& manifest_url) {
    UTIL_ASSIGN_OR_RETURN(auto client, make_client());
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    UTIL_ASSIGN_OR_RETURN(auto fetched, fetch_manifest(app, *client, manifest_url));
    // The seed's list describes the seed's catalogue, not the photographs of whatever
    // catalogue is installed here (an older one kept after a failed download included).
    if (fetched.from_seed)
        return util::make_error(
            "Manifest remoto indisponível; índice de imagens mantido como estava (a cópia local do manifest não "
            "substitui a lista publicada)");
    UTIL_ASSIGN_OR_RETURN(auto hold, CatalogHold::take(paths.db_path));
    std::vector<std::string> files;
    if (fetched.manifest.images)
        for (const auto& item : fetched.manifest.images->files) files.push_back(stored_file_text(item.file));
    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
    UTIL_TRY(catalog::ensure_schema(db));
    return images::rebuild_images_table(db, files);
}

util::Result<CleanupResult> cleanup_images_from_manifest(const platform::ShellHandle& app,
                                                         const std::string& manifest_url) {
    UTIL_ASSIGN_OR_RETURN(auto client, make_client());
    UTIL_ASSIGN_OR_RETURN(auto fetched, fetch_manifest(app, *client, manifest_url));
    if (fetched.from_seed)
        return util::make_error(
            "Manifest remoto indisponível; limpeza de imagens cancelada (a cópia local do manifest não é usada para "
            "remover fotos)");
    const auto& images = fetched.manifest.images;
    if (!images) return util::make_error("Manifest não possui bloco de imagens");
    std::set<std::string> keys;
    for (const auto& item : images->files)
        if (check_manifest_path(item.file)) keys.insert(normalize_manifest_path(stored_file_text(item.file)));
    if (keys.empty())
        return util::make_error("Manifest sem arquivos de imagens; abortando limpeza para evitar remoção total");
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));

    CleanupResult result;
    result.manifest_files = keys.size();
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(paths.images_dir,
                                                     std::filesystem::directory_options::skip_permission_denied, ec);
    for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_directory(entry_ec)) continue;
        ++result.total_scanned;
        const auto relative = catalog::path_text(it->path().lexically_relative(paths.images_dir));
        if (keys.count(normalize_manifest_path(relative))) {
            ++result.kept_files;
            continue;
        }
        if (std::filesystem::remove(it->path(), entry_ec)) {
            ++result.removed_files;
        } else if (entry_ec) {
            diagnostic("cleanup_images_from_manifest: falha ao remover " + catalog::path_text(it->path()) + ": " +
                       platform::os_error_text(entry_ec.value()));
        }
    }
    return result;
}

}  // namespace catalog_sync
