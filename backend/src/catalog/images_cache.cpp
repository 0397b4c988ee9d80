#include "catalog/images_cache.h"

namespace catalog {
namespace {

constexpr std::string_view kInsert = "INSERT OR REPLACE INTO images_cache(filename, sha256) VALUES(?1, ?2)";

}  // namespace

std::optional<std::string> cached_image_checksum(util::sql::Connection& db, std::string_view file) {
    util::sql::Prepared lookup(db, "SELECT sha256 FROM images_cache WHERE filename=?1");
    if (!lookup) return std::nullopt;
    lookup->bind(1, file);
    auto row = lookup->step();
    if (!row || !*row) return std::nullopt;
    return lookup->column_optional_text(0);
}

util::Status forget_image_checksums(util::sql::Connection& db, std::span<const std::string> files) {
    {
        util::sql::Prepared table(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='images_cache'");
        if (!table) return table.take_error();
        UTIL_ASSIGN_OR_RETURN(bool found, table->step());
        if (!found) return {};
    }
    // The photographs are flushed as they are put in place; this removal must reach the
    // disk before any of them does.
    UTIL_TRY(db.exec("PRAGMA synchronous=FULL"));
    UTIL_ASSIGN_OR_RETURN(auto transaction, util::sql::Transaction::begin(db, "BEGIN IMMEDIATE"));
    for (const auto& file : files) {
        UTIL_ASSIGN_OR_RETURN(auto remove, db.prepare("DELETE FROM images_cache WHERE filename=?1"));
        remove->bind(1, std::string_view(file));
        UTIL_TRY(remove->run());
    }
    return transaction.commit();
}

void record_image_checksums(util::sql::Connection& db, ImageChecksums checksums) {
    auto transaction = util::sql::Transaction::begin(db);
    for (const auto& [file, sha256] : checksums) {
        auto insert = db.prepare(kInsert);
        if (!insert) continue;
        (*insert)->bind(1, std::string_view(file)).bind(2, std::string_view(sha256));
        (void)(*insert)->run();
    }
    if (transaction) (void)transaction->commit();
}

std::optional<ImageCacheRows> read_image_cache(util::sql::Connection& db) {
    util::sql::Prepared select(db, "SELECT filename, sha256 FROM images_cache");
    if (!select) return std::nullopt;
    ImageCacheRows rows;
    while (true) {
        auto row = select->step();
        if (!row) return std::nullopt;
        if (!*row) break;
        rows.emplace_back(select->column_text(0), select->column_optional_text(1));
    }
    return rows;
}

void replace_image_cache(util::sql::Connection& db, const ImageCacheRows& rows) {
    auto transaction = util::sql::Transaction::begin(db);
    if (!transaction) return;
    if (!db.exec("DELETE FROM images_cache")) return;
    for (const auto& [file, sha256] : rows) {
        auto insert = db.prepare(kInsert);
        if (!insert) return;
        (*insert)->bind(1, std::string_view(file)).bind(2, sha256);
        if (!(*insert)->run()) return;
    }
    (void)transaction->commit();
}

}  // namespace catalog
