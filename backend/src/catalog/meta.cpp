/*
 * Reads and writes single keyed values in the meta table, namely the data version and the manifest
 * hash. It also rebuilds brand_groups from products. Each function prepares and runs its own
 * statements on the caller's connection, with no transaction of its own.
 */
#include "catalog/meta.h"

#include "util/rows.h"

namespace catalog {
namespace {

// key is the primary key, so writing an existing key replaces its value.
constexpr const char* kUpsertMeta = "INSERT OR REPLACE INTO meta(key,value) VALUES(?1, ?2)";

}  // namespace

util::Result<std::int64_t> read_db_version(util::sql::Connection& db) {
    // CAST turns the stored text into an integer; SQLite casts non-numeric text to 0 rather than
    // failing.
    util::sql::Prepared stmt(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = ?1");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view("db_version"));
    UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
    // A missing row is an error here, not a zero; ensure_schema relies on that to write the
    // default version.
    if (!row) return util::make_error(std::string(util::sql::kNoRowsText));
    return util::rows::integer(*stmt, 0);
}

util::Status write_db_version(util::sql::Connection& db, std::int64_t version) {
    util::sql::Prepared stmt(db, kUpsertMeta);
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view("db_version")).bind(2, std::string_view(std::to_string(version)));
    return stmt->run();
}

util::Result<std::optional<std::string>> read_manifest_hash(util::sql::Connection& db) {
    util::sql::Prepared stmt(db, "SELECT value FROM meta WHERE key = ?1");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view("manifest_hash"));
    UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
    // Unlike the version, a missing manifest hash is a normal none answer.
    if (!row) return std::optional<std::string>();
    UTIL_ASSIGN_OR_RETURN(auto hash, util::rows::text(*stmt, 0));
    return std::optional<std::string>(std::move(hash));
}

util::Status write_manifest_hash(util::sql::Connection& db, const std::optional<std::string>& hash) {
    // None deletes the row instead of storing NULL, so a later read answers none.
    if (!hash) {
        util::sql::Prepared remove(db, "DELETE FROM meta WHERE key = ?1");
        if (!remove) return remove.take_error();
        remove->bind(1, std::string_view("manifest_hash"));
        return remove->run();
    }
    util::sql::Prepared stmt(db, kUpsertMeta);
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view("manifest_hash")).bind(2, std::string_view(*hash));
    return stmt->run();
}

util::Status rebuild_brand_groups(util::sql::Connection& db) {
    // Delete then insert, with no transaction of its own; a failed insert leaves brand_groups
    // empty. A group " filtros " is stored as "FILTROS"; NULL or blank groups are left out.
    UTIL_TRY(db.exec("DELETE FROM brand_groups"));
    return db.exec(
        "INSERT INTO brand_groups(brand_id, name) SELECT DISTINCT brand_id, UPPER(TRIM(COALESCE(pgroup,''))) "
        "FROM products WHERE TRIM(UPPER(TRIM(COALESCE(pgroup,'')))) <> ''");
}

}  // namespace catalog
