/*
 * Reads and writes the catalogue manifest. Parsing goes through the strict reader's read_record:
 * each callback gets the index of the field it met in its own fields table and fills the matching
 * member, so `db`, `images` and each `files` entry have one reader function apiece. Each record is
 * built in a local and moved into its parent only once it reads without error. Writing builds
 * ordered JSON objects, so the keys come out in the order they are set here, and an absent
 * `images` block is written as null, which parsing reads back as none.
 */
#include "sync/manifest.h"

#include "lib/strict_json.h"
#include "util/wire_json.h"

#include <nlohmann/json.hpp>

#include <array>

namespace catalog_sync {
namespace {

using lib::strict_json::Field;
using lib::strict_json::Reader;

// JSON null clears `out`, so an earlier value does not survive; any other value must be a string,
// or read_string's error is returned.
util::Status read_optional_string(Reader& reader, std::optional<std::string>& out) {
    UTIL_ASSIGN_OR_RETURN(auto is_null, reader.read_null());
    if (is_null) {
        out.reset();
        return {};
    }
    UTIL_ASSIGN_OR_RETURN(auto text, reader.read_string());
    out = std::move(text);
    return {};
}

util::Status read_string(Reader& reader, std::string& out) {
    UTIL_ASSIGN_OR_RETURN(auto text, reader.read_string());
    out = std::move(text);
    return {};
}

util::Status read_db(Reader& reader, ManifestDb& db) {
    // The callback's index follows this table: 0 is version, 1 is url, and every other index falls
    // to sha256.
    static constexpr std::array<Field, 3> fields{{{"version"}, {"url"}, {"sha256", false}}};
    return reader.read_record("ManifestDb", fields, [&](std::size_t index, Reader& r) -> util::Status {
        switch (index) {
            case 0: {
                UTIL_ASSIGN_OR_RETURN(auto version, r.read_i64());
                db.version = version;
                return {};
            }
            case 1: return read_string(r, db.url);
            default: return read_optional_string(r, db.sha256);
        }
    });
}

util::Status read_item(Reader& reader, ManifestImageItem& item) {
    static constexpr std::array<Field, 2> fields{{{"file"}, {"sha256", false}}};
    return reader.read_record("ManifestImageItem", fields, [&](std::size_t index, Reader& r) -> util::Status {
        if (index == 0) return read_string(r, item.file);
        return read_optional_string(r, item.sha256);
    });
}

util::Status read_images(Reader& reader, ManifestImages& images) {
    static constexpr std::array<Field, 2> fields{{{"base_url"}, {"files"}}};
    return reader.read_record("ManifestImages", fields, [&](std::size_t index, Reader& r) -> util::Status {
        if (index == 0) return read_string(r, images.base_url);
        // The list starts empty before the array's elements are appended one by one.
        images.files.clear();
        return r.read_array([&](Reader& element) -> util::Status {
            ManifestImageItem item;
            // An element that fails ends the array read with its error; the partly filled `images`
            // is a local in parse_catalog_manifest and is dropped there.
            UTIL_TRY(read_item(element, item));
            images.files.push_back(std::move(item));
            return util::Status{};
        });
    });
}

}  // namespace

util::Result<CatalogManifest> parse_catalog_manifest(std::string_view text) {
    Reader reader(text);
    CatalogManifest manifest;
    static constexpr std::array<Field, 2> fields{{{"db"}, {"images", false}}};
    UTIL_TRY(reader.read_record("CatalogManifest", fields, [&](std::size_t index, Reader& r) -> util::Status {
        if (index == 0) return read_db(r, manifest.db);
        // `images` may be null, which leaves the manifest without a photograph block.
        UTIL_ASSIGN_OR_RETURN(auto is_null, r.read_null());
        if (is_null) {
            manifest.images.reset();
            return {};
        }
        ManifestImages images;
        UTIL_TRY(read_images(r, images));
        manifest.images = std::move(images);
        return {};
    }));
    // Even after the root record reads cleanly, the reader's finish check must pass before any
    // manifest is returned.
    UTIL_TRY(reader.finish());
    return manifest;
}

std::string write_catalog_manifest(const CatalogManifest& manifest) {
    nlohmann::ordered_json db;
    db["version"] = manifest.db.version;
    db["url"] = manifest.db.url;
    db["sha256"] = util::json_or_null(manifest.db.sha256);
    nlohmann::ordered_json root;
    root["db"] = std::move(db);
    if (manifest.images) {
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const auto& item : manifest.images->files) {
            nlohmann::ordered_json entry;
            entry["file"] = item.file;
            entry["sha256"] = util::json_or_null(item.sha256);
            files.push_back(std::move(entry));
        }
        nlohmann::ordered_json images;
        images["base_url"] = manifest.images->base_url;
        images["files"] = std::move(files);
        root["images"] = std::move(images);
    } else {
        root["images"] = nullptr;
    }
    // Non-ASCII characters are kept as UTF-8 rather than escaped, and the replace handler
    // substitutes bytes that are not valid UTF-8 instead of throwing.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace catalog_sync
