/*
 * Checks how ensure_schema prepares catalog.db and how the meta accessors read and write it. An
 * empty file gets ten tables in a fixed order with WAL journaling and db_version 0. An older
 * three-table database gains the missing columns, with makes and year lists filled in from vehicle
 * names. A second run leaves the file unchanged, and the per-brand group table is rebuilt from
 * product groups. Results are inspected with plain SQL through rows_of, so every expectation is
 * text with "|" between columns and "<null>" for NULL.
 */
#include "catalog/catalog.h"
#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace catalog_test {
namespace {

using catalog::ensure_schema;

class SchemaTest : public CatalogTest {};

// The table name is pasted into the SQL, so callers pass only the fixed names used in these tests;
// the names come back in the table's column order.
std::vector<std::string> columns(util::sql::Connection& db, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : CatalogTest::rows_of(db, "SELECT name FROM pragma_table_info('" + table + "')"))
        names.push_back(row);
    return names;
}

// The whole database as text: the schema and every table's rows in a fixed order.
std::vector<std::string> dump(util::sql::Connection& db) {
    // The schema is listed by name, and each table is read ordered by its first two columns, so
    // two dumps compare equal whenever the content matches, whatever the insertion order.
    std::vector<std::string> out = CatalogTest::rows_of(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (const char* table : {"meta", "brands", "makes", "vehicles", "products", "vehicle_makes", "product_vehicles",
                              "images", "images_cache", "brand_groups"}) {
        // The header line keeps the rows of one table from running into the next, so an emptied
        // table still shows up as a difference.
        out.push_back(std::string("== ") + table);
        for (auto& row : CatalogTest::rows_of(db, std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"))
            out.push_back(row);
    }
    return out;
}

TEST_F(SchemaTest, EmptyFileGetsTheTenTablesAndVersionZero) {
    auto db = open_db();
    ASSERT_OK(ensure_schema(db));
    // Ordering by rowid in sqlite_master gives creation order, which is the order the schema
    // creates the tables in.
    EXPECT_EQ(rows_of(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"),
              (std::vector<std::string>{"meta", "brands", "makes", "vehicles", "products", "vehicle_makes",
                                        "product_vehicles", "images", "images_cache", "brand_groups"}));
    EXPECT_EQ(rows_of(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(rows_of(db, "SELECT key, value FROM meta"), std::vector<std::string>{"db_version|0"});
    EXPECT_EQ(*catalog::read_db_version(db), 0);
    // An absent manifest_hash row reads as an empty optional, not as an error.
    EXPECT_EQ(*catalog::read_manifest_hash(db), std::nullopt);
    EXPECT_TRUE(rows_of(db, "SELECT * FROM brand_groups").empty());
    EXPECT_EQ(columns(db, "products"),
              (std::vector<std::string>{"id", "brand_id", "code", "description", "application", "details", "oem",
                                        "similar", "pgroup", "ean_gtin", "altura", "largura", "comprimento"}));
}

TEST_F(SchemaTest, LegacyDatabaseIsMigratedAndBackFilled) {
    auto db = open_db();
    exec(db, R"(
        CREATE TABLE brands (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
        CREATE TABLE products (id INTEGER PRIMARY KEY, brand_id INTEGER NOT NULL, code TEXT NOT NULL UNIQUE,
                               description TEXT NOT NULL, application TEXT);
        CREATE TABLE vehicles (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
        INSERT INTO brands VALUES (1, 'ACME');
        INSERT INTO products VALUES (1, 1, 'P1', 'FILTRO DE AR', NULL);
        INSERT INTO vehicles VALUES (1, 'FIAT UNO 08/10'), (2, ' GOL 10/12'), (3, 'CARGO'), (4, 'CIVIC 2012/ATUAL'),
                                    (5, 'ONIX 2999/');
    )");
    ASSERT_OK(ensure_schema(db));
    // The new columns are appended after the existing ones, so the older columns keep their
    // positions.
    EXPECT_EQ(columns(db, "products"),
              (std::vector<std::string>{"id", "brand_id", "code", "description", "application", "details", "oem",
                                        "similar", "pgroup", "ean_gtin", "altura", "largura", "comprimento"}));
    EXPECT_EQ(columns(db, "vehicles"),
              (std::vector<std::string>{"id", "name", "make", "make_id", "category", "years"}));
    // A make is the first space-separated word of the name, listed once in makes and linked
    // through vehicle_makes. ' GOL 10/12' has an empty first word, so it gets no make and no link.
    EXPECT_EQ(rows_of(db, "SELECT name FROM makes ORDER BY name"),
              (std::vector<std::string>{"CARGO", "CIVIC", "FIAT", "ONIX"}));
    EXPECT_EQ(rows_of(db,
                      "SELECT vm.vehicle_id, m.name FROM vehicle_makes vm JOIN makes m ON m.id = vm.make_id "
                      "ORDER BY 1"),
              (std::vector<std::string>{"1|FIAT", "3|CARGO", "4|CIVIC", "5|ONIX"}));
    const int year = catalog::years::current_year();
    // A range such as '08/10' becomes both forms of each year, "08,09,10,2008,2009,2010". A name
    // with no range, like CARGO, gets NULL. The open-ended CIVIC range is worked out with
    // years_from_name for the current year, so the test does not depend on the date. ONIX starts
    // after this year and is left NULL.
    EXPECT_EQ(rows_of(db,
                      "SELECT v.id, v.make, m.name, v.years FROM vehicles v LEFT JOIN makes m ON m.id = v.make_id "
                      "ORDER BY v.id"),
              (std::vector<std::string>{
                  "1|FIAT|FIAT|08,09,10,2008,2009,2010",
                  "2||<null>|10,11,12,2010,2011,2012",  // a leading space makes the first word empty
                  "3|CARGO|CARGO|<null>", "4|CIVIC|CIVIC|" + catalog::years::years_from_name("CIVIC 2012/ATUAL", year),
                  "5|ONIX|ONIX|<null>",  // starts after the current year: left blank
              }));
    EXPECT_EQ(rows_of(db, "SELECT key, value FROM meta"), std::vector<std::string>{"db_version|0"});
}

TEST_F(SchemaTest, FilledYearsAreNotRecomputed) {
    auto db = open_db();
    ASSERT_OK(ensure_schema(db));
    // Years already present are kept on a later run even though the name would give a longer list.
    exec(db, "INSERT INTO vehicles(id, name, years) VALUES (1, 'CIVIC 2012/ATUAL', '12,2012')");
    ASSERT_OK(ensure_schema(db));
    EXPECT_EQ(rows_of(db, "SELECT years FROM vehicles"), std::vector<std::string>{"12,2012"});
}

TEST_F(SchemaTest, RunningTwiceLeavesTheSameDatabase) {
    auto db = open_db();
    ASSERT_OK(ensure_schema(db));
    exec(db, R"(
        INSERT INTO brands VALUES (1, 'ACME'), (2, 'ZETA');
        INSERT INTO vehicles(id, name) VALUES (1, 'FIAT UNO 08/10'), (2, 'VW GOL 1.0 12/.'), (3, 'CARGO');
        INSERT INTO products(id, brand_id, code, description, pgroup) VALUES
            (1, 1, 'A1', 'FILTRO', ' Filtros'), (2, 1, 'A2', 'BOMBA', 'BOMBAS'), (3, 2, 'Z1', 'JUNTA', NULL);
        INSERT INTO product_vehicles VALUES (1, 1), (2, 2);
    )");
    ASSERT_OK(ensure_schema(db));
    // The first dump is taken after the second run, so it already includes what the data inserted
    // before it produced.
    const auto first = dump(db);
    ASSERT_OK(ensure_schema(db));
    EXPECT_EQ(dump(db), first);
    // Groups are trimmed and upper-cased from pgroup: ' Filtros' gives FILTROS. Product 3 has a
    // NULL group, so brand 2 gets no row.
    EXPECT_EQ(rows_of(db, "SELECT brand_id, name FROM brand_groups ORDER BY 1, 2"),
              (std::vector<std::string>{"1|BOMBAS", "1|FILTROS"}));
}

TEST_F(SchemaTest, GarbageFileFailsWithTheLibraryText) {
    write_file(db_path, std::string(4096, 'x'));
    // Opening a file that is not a database still succeeds; the failure surfaces at the first
    // statement ensure_schema runs, carrying SQLite's own message.
    auto db = open_db();
    auto status = ensure_schema(db);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "file is not a database");
}

TEST_F(SchemaTest, VersionDefaultOnlyReplacesUnreadableValues) {
    struct Case {
        const char* setup;
        const char* stored_after;
        std::int64_t read;
    };
    // ensure_schema writes "0" only when the db_version value is NULL or the row is missing
    // ("SELECT 1" inserts nothing); unreadable text is left as stored. The reader takes the
    // leading integer: '12abc' gives 12, 'abc' gives 0 and '-7' gives -7.
    const Case cases[] = {
        {"INSERT INTO meta VALUES ('db_version', 'abc')", "abc", 0},
        {"INSERT INTO meta VALUES ('db_version', '12abc')", "12abc", 12},
        {"INSERT INTO meta VALUES ('db_version', NULL)", "0", 0},
        {"INSERT INTO meta VALUES ('db_version', '-7')", "-7", -7},
        {"SELECT 1", "0", 0},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Each case starts from an empty data folder; the error_code overload keeps a missing
        // folder from throwing.
        std::filesystem::remove_all(data_dir, ec);
        auto db = open_db();
        exec(db, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)");
        exec(db, c.setup);
        ASSERT_OK(ensure_schema(db)) << c.setup;
        EXPECT_EQ(rows_of(db, "SELECT value FROM meta WHERE key='db_version'"),
                  std::vector<std::string>{c.stored_after})
            << c.setup;
        EXPECT_EQ(*catalog::read_db_version(db), c.read) << c.setup;
    }
}

TEST_F(SchemaTest, MetaAccessors) {
    auto db = open_db();
    ASSERT_OK(ensure_schema(db));
    // Negative versions are stored and read back unchanged.
    ASSERT_OK(catalog::write_db_version(db, -1));
    EXPECT_EQ(rows_of(db, "SELECT value FROM meta WHERE key='db_version'"), std::vector<std::string>{"-1"});
    EXPECT_EQ(*catalog::read_db_version(db), -1);

    exec(db, "INSERT INTO meta VALUES ('manifest_hash', 'abc123')");
    EXPECT_EQ(*catalog::read_manifest_hash(db), std::optional<std::string>("abc123"));
    exec(db, "UPDATE meta SET value = NULL WHERE key = 'manifest_hash'");
    // A NULL manifest_hash is an error, unlike a missing row, which reads as empty.
    EXPECT_FALSE(catalog::read_manifest_hash(db).ok());

    exec(db, "DELETE FROM meta");
    auto missing = catalog::read_db_version(db);
    ASSERT_FALSE(missing.ok());
    // The strict reader fails on a missing row with the library's text, whereas ensure_schema
    // would put back "0".
    EXPECT_EQ(missing.error(), "Query returned no rows");
    exec(db, "INSERT INTO meta VALUES ('db_version', NULL)");
    EXPECT_FALSE(catalog::read_db_version(db).ok());
}

TEST_F(SchemaTest, BrandGroupsRebuild) {
    auto db = open_db();
    ASSERT_OK(ensure_schema(db));
    exec(db, R"(
        INSERT INTO brands VALUES (1, 'ACME'), (2, 'ZETA');
        INSERT INTO products(id, brand_id, code, description, pgroup) VALUES
            (1, 1, 'A1', 'X', 'FILTRO'), (2, 1, 'A2', 'X', 'Filtro'), (3, 1, 'A3', 'X', ' filtro '),
            (4, 1, 'A4', 'X', NULL), (5, 1, 'A5', 'X', '   '), (6, 2, 'Z1', 'X', 'Junta');
    )");
    ASSERT_OK(catalog::rebuild_brand_groups(db));
    // 'FILTRO', 'Filtro' and ' filtro ' fold into one FILTRO row, and NULL and blank groups add
    // nothing.
    EXPECT_EQ(rows_of(db, "SELECT brand_id, name FROM brand_groups ORDER BY 1, 2"),
              (std::vector<std::string>{"1|FILTRO", "2|JUNTA"}));

    // A product whose brand does not exist: the insert fails on the foreign key after the delete.
    exec(db, "PRAGMA foreign_keys=OFF");
    exec(db, "INSERT INTO products(id, brand_id, code, description, pgroup) VALUES (7, 99, 'Q', 'X', 'ORFAO')");
    exec(db, "PRAGMA foreign_keys=ON");
    auto status = catalog::rebuild_brand_groups(db);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "FOREIGN KEY constraint failed");
    // The rows deleted before the failing insert are not restored, so the table is left empty
    // rather than stale.
    EXPECT_TRUE(rows_of(db, "SELECT * FROM brand_groups").empty());
    // ensure_schema tolerates the same failure.
    EXPECT_OK(ensure_schema(db));
}

}  // namespace
}  // namespace catalog_test
