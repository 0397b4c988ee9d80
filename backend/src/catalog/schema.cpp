/*
 * Brings any catalog.db to the current schema. ensure_schema runs the table scripts, which must
 * succeed, and writes db_version 0 only when none can be read. It then attempts every column
 * migration, the make back-fills and the years back-fill, and rebuilds brand_groups, ignoring
 * failures in all of these. The order matters: back-fills use columns the migrations add, and each
 * make statement uses what the previous one wrote.
 */
#include "catalog/schema.h"

#include "catalog/meta.h"
#include "catalog/years.h"
#include "util/rows.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace catalog {
namespace {

// The journal mode and the tables in their order, in three parts so that the checksum
// cache table can be made on its own.
constexpr const char* kSchemaScript = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS brands (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS makes (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS vehicles (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    make TEXT,
    make_id INTEGER,
    category TEXT,
    years TEXT,
    FOREIGN KEY(make_id) REFERENCES makes(id)
);
CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY,
    brand_id INTEGER NOT NULL,
    code TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL,
    application TEXT,
    details TEXT,
    oem TEXT,
    similar TEXT,
    pgroup TEXT,
    ean_gtin TEXT,
    altura TEXT,
    largura TEXT,
    comprimento TEXT,
    FOREIGN KEY(brand_id) REFERENCES brands(id)
);
CREATE TABLE IF NOT EXISTS vehicle_makes (
    vehicle_id INTEGER NOT NULL,
    make_id INTEGER NOT NULL,
    PRIMARY KEY (vehicle_id, make_id),
    FOREIGN KEY(vehicle_id) REFERENCES vehicles(id),
    FOREIGN KEY(make_id) REFERENCES makes(id)
);
CREATE TABLE IF NOT EXISTS product_vehicles (
    product_id INTEGER NOT NULL,
    vehicle_id INTEGER NOT NULL,
    PRIMARY KEY (product_id, vehicle_id)
);
CREATE TABLE IF NOT EXISTS images (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL,
    filename TEXT NOT NULL,
    UNIQUE(product_id, filename)
);
)sql";

// filename is the primary key, so each file holds at most one checksum; sha256 may be NULL.
constexpr const char* kImagesCacheTable = R"sql(
CREATE TABLE IF NOT EXISTS images_cache (
    filename TEXT PRIMARY KEY,
    sha256 TEXT
);
)sql";

// The composite key keeps each (brand, group) pair once.
constexpr const char* kBrandGroupsTable = R"sql(
CREATE TABLE IF NOT EXISTS brand_groups (
    brand_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (brand_id, name),
    FOREIGN KEY(brand_id) REFERENCES brands(id)
);
)sql";

// Older catalogues lack these columns; on a current one each statement fails, as expected.
constexpr const char* kColumnMigrations[] = {
    "ALTER TABLE products ADD COLUMN details TEXT",  "ALTER TABLE products ADD COLUMN oem TEXT",
    "ALTER TABLE products ADD COLUMN similar TEXT",  "ALTER TABLE products ADD COLUMN pgroup TEXT",
    "ALTER TABLE products ADD COLUMN ean_gtin TEXT", "ALTER TABLE products ADD COLUMN altura TEXT",
    "ALTER TABLE products ADD COLUMN largura TEXT",  "ALTER TABLE products ADD COLUMN comprimento TEXT",
    "ALTER TABLE vehicles ADD COLUMN make TEXT",     "ALTER TABLE vehicles ADD COLUMN make_id INTEGER",
    "ALTER TABLE vehicles ADD COLUMN category TEXT", "ALTER TABLE vehicles ADD COLUMN years TEXT",
};

// In order: fill a blank make with the name's first word ("Fiat Uno" gives "FIAT"), add each
// distinct make to makes, point make_id at it, then link vehicle and make in vehicle_makes. Each
// statement needs the rows written by the one before.
constexpr const char* kMakeBackfills[] = {
    "UPDATE vehicles SET make = UPPER(TRIM(CASE WHEN INSTR(name,' ')>0 THEN SUBSTR(name,1,INSTR(name,' ')-1) "
    "ELSE name END)) WHERE make IS NULL OR TRIM(COALESCE(make,''))=''",
    "INSERT OR IGNORE INTO makes(name) SELECT DISTINCT UPPER(TRIM(COALESCE(make,''))) FROM vehicles "
    "WHERE TRIM(COALESCE(make,'')) <> ''",
    "UPDATE vehicles SET make_id = (SELECT id FROM makes m WHERE UPPER(TRIM(m.name)) = "
    "UPPER(TRIM(COALESCE(vehicles.make,'')))) WHERE make_id IS NULL AND TRIM(COALESCE(make,'')) <> ''",
    "INSERT OR IGNORE INTO vehicle_makes(vehicle_id, make_id) SELECT v.id, m.id FROM vehicles v JOIN makes m "
    "ON UPPER(TRIM(m.name)) = UPPER(TRIM(COALESCE(v.make,''))) WHERE TRIM(COALESCE(v.make,'')) <> ''",
};

// Fills vehicles.years where it is blank. All rows are read before the first
// write; a failed read writes nothing, a failed write stops the rest.
void backfill_years(util::sql::Connection& db) {
    // The year is read once, so every row in one pass is judged against the same year.
    const std::int32_t year = years::current_year();
    std::vector<std::pair<std::int64_t, std::string>> pending;
    {
        // The reading statement lives in its own scope and is finished before any update runs on
        // the same table.
        util::sql::Prepared stmt(db, "SELECT id, name FROM vehicles WHERE TRIM(COALESCE(years,'')) = ''");
        if (!stmt) return;
        for (;;) {
            auto row = stmt->step();
            // A stepping error returns before any write, leaving every row as it was.
            if (!row) return;
            if (!*row) break;
            auto id = util::rows::integer(*stmt, 0);
            auto name = util::rows::text(*stmt, 1);
            // One unreadable id or name abandons the whole back-fill, including rows already
            // collected.
            if (!id || !name) return;
            std::string text = years::years_from_name(*name, year);
            // An empty answer leaves the row blank; the same WHERE matches it again on the next
            // call.
            if (!text.empty()) pending.emplace_back(*id, std::move(text));
        }
    }
    if (pending.empty()) return;
    for (const auto& [id, text] : pending) {
        util::sql::Prepared update(db, "UPDATE vehicles SET years = ?1 WHERE id = ?2");
        if (!update) return;
        update->bind(1, std::string_view(text)).bind(2, id);
        // The first failed update stops the loop; rows already updated keep their years.
        if (!update->run()) return;
    }
}

}  // namespace

// A view over the static array, which lives as long as the program.
std::span<const char* const> column_migrations() { return kColumnMigrations; }

util::Status ensure_image_cache_table(util::sql::Connection& db) { return db.exec(kImagesCacheTable); }

util::Status ensure_schema(util::sql::Connection& db) {
    // Only failures in these three scripts make ensure_schema fail.
    for (const char* part : {kSchemaScript, kImagesCacheTable, kBrandGroupsTable}) UTIL_TRY(db.exec(part));
    // An existing version is never overwritten; 0 is written only when reading fails, including
    // when there is no row.
    if (!read_db_version(db)) UTIL_TRY(write_db_version(db, 0));
    // Failures are ignored because on a current catalogue each column already exists.
    for (const char* sql : kColumnMigrations) (void)db.exec(sql);
    for (const char* sql : kMakeBackfills) (void)db.exec(sql);
    // Runs after the migrations so the years column exists.
    backfill_years(db);
    (void)rebuild_brand_groups(db);
    return {};
}

}  // namespace catalog
