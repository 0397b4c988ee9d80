/*
 * Keeps the images_cache table of per-file photograph checksums and brackets a run that replaces
 * photographs. begin_image_replacement first drops every row for a file about to be replaced. In
 * the same durable transaction it swaps the recorded manifest hash for a marker and hands back the
 * old hash. end_image_replacement later writes the new checksums and puts a hash back only if the
 * recorded one still equals what the caller expects. read_image_cache and replace_image_cache copy
 * the whole table out and back. The state shared between calls lives in the images_cache and meta
 * tables.
 */
#include "catalog/images_cache.h"

#include "catalog/meta.h"

namespace catalog {
namespace {

// filename is the table's primary key, so writing a file again overwrites its checksum instead of
// failing; both end_image_replacement and replace_image_cache use this statement.
constexpr std::string_view kInsert = "INSERT OR REPLACE INTO images_cache(filename, sha256) VALUES(?1, ?2)";

// The rows whose file name `replaced` accepts, read whole before any is removed.
util::Status forget_replaced_rows(util::sql::Connection& db, const ReplacedFile& replaced) {
    // The names are collected first, and the inner scope ends the SELECT before the first DELETE
    // runs, so rows are never removed while the same table is still being stepped.
    std::vector<std::string> names;
    {
        util::sql::Prepared select(db, "SELECT filename FROM images_cache");
        // A failure to prepare returns before any row is deleted.
        if (!select) return select.take_error();
        while (true) {
            UTIL_ASSIGN_OR_RETURN(bool row, select->step());
            if (!row) break;
            auto name = select->column_text(0);
            // The callback alone decides which spellings count, so two rows naming the same
            // photograph differently can both be dropped.
            if (replaced(name)) names.push_back(std::move(name));
        }
    }
    for (const auto& name : names) {
        // Each name gets its own prepared DELETE; the first failure returns its error and the
        // remaining names stay in the table.
        util::sql::Prepared remove(db, "DELETE FROM images_cache WHERE filename=?1");
        if (!remove) return remove.take_error();
        remove->bind(1, std::string_view(name));
        UTIL_TRY(remove->run());
    }
    return {};
}

}  // namespace

// Every failure (prepare, step, no row, NULL value) answers none, so callers cannot tell a lookup
// error from a missing checksum.
std::optional<std::string> cached_image_checksum(util::sql::Connection& db, std::string_view file) {
    util::sql::Prepared lookup(db, "SELECT sha256 FROM images_cache WHERE filename=?1");
    if (!lookup) return std::nullopt;
    lookup->bind(1, file);
    auto row = lookup->step();
    // `row` is a result holding a bool: an error fails the first test, and "no row" fails the
    // second.
    if (!row || !*row) return std::nullopt;
    return lookup->column_optional_text(0);
}

util::Result<std::optional<std::string>> begin_image_replacement(util::sql::Connection& db,
                                                                 const ReplacedFile& replaced,
                                                                 std::string_view marker) {
    // Both tables are probed before the transaction begins; a missing table skips its step rather
    // than failing the whole call.
    UTIL_ASSIGN_OR_RETURN(bool cache, util::sql::has_table(db, "images_cache"));
    UTIL_ASSIGN_OR_RETURN(bool meta, util::sql::has_table(db, "meta"));
    // The photographs are flushed as they are put in place; this transaction must reach
    // the disk before any of them does.
    UTIL_TRY(db.exec("PRAGMA synchronous=FULL"));
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so no other writer can slip in between
    // reading the old hash and writing the marker.
    UTIL_ASSIGN_OR_RETURN(auto transaction, util::sql::Transaction::begin(db, "BEGIN IMMEDIATE"));
    // Only the rows are removed here; the photograph files themselves are replaced by the caller
    // after this returns.
    if (cache) UTIL_TRY(forget_replaced_rows(db, replaced));
    std::optional<std::string> found;
    if (meta) {
        // found stays none when the meta table is missing or has no manifest_hash row.
        UTIL_ASSIGN_OR_RETURN(found, read_manifest_hash(db));
        UTIL_TRY(write_manifest_hash(db, std::string(marker)));
    }
    // Any earlier UTIL_TRY returns before this line, so a failed step never commits.
    UTIL_TRY(transaction.commit());
    return found;
}

// Best effort throughout: failures are discarded and nothing is reported to the caller.
void end_image_replacement(util::sql::Connection& db, ImageChecksums checksums,
                           const std::optional<std::string>& expected, const std::optional<std::string>& applied) {
    // If the transaction cannot begin, the inserts still run, each as its own statement, and no
    // commit is attempted.
    auto transaction = util::sql::Transaction::begin(db, "BEGIN IMMEDIATE");
    for (const auto& [file, sha256] : checksums) {
        // A statement that cannot be prepared skips only that one pair.
        auto insert = db.prepare(kInsert);
        if (!insert) continue;
        (*insert)->bind(1, std::string_view(file)).bind(2, std::string_view(sha256));
        (void)(*insert)->run();
    }
    // The optionals are compared whole, so none equals none. Example: recorded "m", expected "m",
    // applied "abc" writes "abc". If another run has since recorded "xyz", nothing is written. If
    // expected equals applied, the write is skipped.
    if (auto recorded = read_manifest_hash(db); recorded && *recorded == expected && expected != applied)
        (void)write_manifest_hash(db, applied);
    if (transaction) (void)transaction->commit();
}

// A stepping error discards the rows already read and answers none.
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

// The DELETE and inserts rely on the caller's transaction; the first failure returns at once and
// leaves the table partly refilled within it.
util::Status replace_image_cache(util::sql::Connection& db, const ImageCacheRows& rows) {
    UTIL_TRY(db.exec("DELETE FROM images_cache"));
    for (const auto& [file, sha256] : rows) {
        UTIL_ASSIGN_OR_RETURN(auto insert, db.prepare(kInsert));
        insert->bind(1, std::string_view(file)).bind(2, sha256);
        UTIL_TRY(insert->run());
    }
    return {};
}

}  // namespace catalog
