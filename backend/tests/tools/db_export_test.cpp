/*
 * Checks export_db_to, which writes a full copy of the catalogue database to the destPath given in
 * the payload. Each test builds catalog.db under the local data folder the fixture hands to the
 * command. The tests then compare copies with dump_of, a text digest of brands, products,
 * db_version and the table count. They cover overwriting an existing file, names that look like
 * SQL or URIs, and refusal of folders, an empty path and the live catalogue itself. They also
 * check that a failed export leaves an earlier file and no leftovers.
 */
#include "tools/db_export.h"

#include "catalog/paths.h"
#include "catalog/schema.h"
#include "common/assert_ok.h"
#include "fixture.h"
#include "util/config.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

namespace tools_test {
namespace {

class DbExportTest : public ToolsTest {
public:
    // This is the file the command reads when given handle(dir / "local"), so the export copies
    // this catalogue.
    fs::path db_path() const { return dir / "local" / util::config::kAppIdentifier / "catalog.db"; }

    // Two brands, two products and db_version 42 give the digest distinct content to compare.
    void make_catalogue() const {
        fs::create_directories(db_path().parent_path());
        auto db = catalog::open_catalog_db(db_path());
        ASSERT_OK(db);
        ASSERT_OK(catalog::ensure_schema(*db));
        ASSERT_OK(
            db->exec("INSERT INTO brands(id, name) VALUES (1, 'ACME'), (2, 'Zeta');"
                     "INSERT INTO products(id, brand_id, code, description) VALUES (1, 1, 'A-1', 'FILTRO'),"
                     " (2, 2, 'Z-9', 'JUNTA');"
                     "INSERT OR REPLACE INTO meta(key, value) VALUES ('db_version', '42');"));
    }

    // Failures return readable text instead of asserting, so a broken copy shows up in the
    // EXPECT_EQ message.
    static std::string dump_of(const fs::path& path) {
        auto db = util::sql::Connection::open(path, SQLITE_OPEN_READONLY, -1);
        if (!db) return "cannot open: " + db.error();
        std::string text;
        // Each query yields one text cell, appended with a | separator; the table count makes a
        // copy that lacks a table differ.
        for (const char* sql : {"SELECT group_concat(name, ',') FROM (SELECT name FROM brands ORDER BY id)",
                                "SELECT group_concat(code || ':' || description, ',') FROM products",
                                "SELECT value FROM meta WHERE key = 'db_version'",
                                "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"}) {
            auto statement = db->prepare(sql);
            if (!statement || !(*statement)->step().ok()) return "query failed";
            text += (*statement)->column_text(0) + "|";
        }
        return text;
    }
};

TEST_F(DbExportTest, WritesACompleteCopyAndReplacesAnExistingFile) {
    make_catalogue();
    const std::string expected = dump_of(db_path());
    ASSERT_THAT(expected, ::testing::StartsWith("ACME,Zeta|A-1:FILTRO,Z-9:JUNTA|42|"));

    // Names that mean something to SQL or to URI parsing are plain file names here.
    for (const std::string& dest :
         {(dir / "copy.db").string(), std::string("o'neil \"x\"; DROP.db"), std::string("file:copy.db?mode=memory")}) {
        write_file(dest[0] == '/' ? fs::path(dest) : project / dest, "old content");
        auto reply = call("export_db_to", {{"destPath", dest}});
        ASSERT_TRUE(reply.ok) << dest << ": " << reply.error_text();
        // ordered_json pins the expected key order to ok, then output.
        EXPECT_EQ(reply.value.dump(), nlohmann::ordered_json({{"ok", true}, {"output", dest}}).dump());
        EXPECT_EQ(dump_of(dest[0] == '/' ? fs::path(dest) : project / dest), expected) << dest;
    }
    EXPECT_EQ(dump_of(db_path()), expected);
}

TEST_F(DbExportTest, RefusalsKeepWhatWasThere) {
    make_catalogue();
    fs::create_directories(dir / "folder");
    // A folder at the destination cannot be removed to make way for the copy, and it stays in
    // place.
    auto reply = call("export_db_to", {{"destPath", (dir / "folder").string()}});
    EXPECT_EQ(reply.error_text(), "Falha ao remover destino existente: Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    // A missing parent folder makes the copy itself fail.
    reply = call("export_db_to", {{"destPath", (dir / "no/such/folder/x.db").string()}});
    EXPECT_THAT(reply.error_text(), ::testing::StartsWith("Falha no VACUUM INTO: "));

    // The live catalogue is never the destination of its own export.
    const std::string before = dump_of(db_path());
    reply = call("export_db_to", {{"destPath", db_path().string()}});
    EXPECT_EQ(reply.error_text(), "O destino não pode ser o próprio catalog.db");
    EXPECT_EQ(dump_of(db_path()), before);
}

TEST_F(DbExportTest, ErrorsNameTheDestinationAsGiven) {
    make_catalogue();
    // The copy is made under a temporary name; the publisher only ever sees the name given.
    for (const std::string& dest : {(dir / "no/such/folder/x.db").string(), std::string("no_folder/x.db")}) {
        auto reply = call("export_db_to", {{"destPath", dest}});
        EXPECT_EQ(reply.error_text(), "Falha no VACUUM INTO: unable to open database: " + dest);
    }
    auto reply = call("export_db_to", {{"destPath", ""}});
    EXPECT_EQ(reply.error_text(), "O destino não pode ser vazio");
    // None of the failed calls created anything in the project folder.
    EXPECT_TRUE(fs::is_empty(project));
}

TEST_F(DbExportTest, AFailedExportKeepsTheOldCopy) {
    fs::create_directories(db_path().parent_path());
    // Using 4096 bytes of x as catalog.db makes the source unreadable as a database, so the copy
    // fails.
    write_file(db_path(), std::string(4096, 'x'));  // not a database
    write_file(dir / "export.db", "previous export");
    auto reply = call("export_db_to", {{"destPath", (dir / "export.db").string()}});
    EXPECT_THAT(reply.error_text(), ::testing::StartsWith("Falha no VACUUM INTO: "));
    EXPECT_EQ(read_file(dir / "export.db"), "previous export");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // proj, local, export.db
}

}  // namespace
}  // namespace tools_test
