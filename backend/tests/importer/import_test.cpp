/*
 * End-to-end tests of the `import_excel` command and `importer::import_workbook`. Each test writes
 * or picks a workbook and calls the command through a shell handle whose data folder holds
 * `catalog.db`, then reads the tables back with raw SQLite. They check how rows become brands,
 * products, makes, vehicles and their links. They also check that a refused or failing import
 * leaves the catalogue as it was, how `db_version` is raised or refused, and that `BrandIds`
 * answers exactly as the SQL brand lookup does.
 */
#include "catalog/catalog.h"
#include "common/app_handle.h"
#include "common/assert_ok.h"
#include "common/call_command.h"
#include "importer/brand_ids.h"
#include "importer/importer.h"
#include "lib/spreadsheet/zip_fixture.h"
#include "shell/call.h"
#include "util/config.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// The fifteen headers in field order. `row_of` indexes into this list, so in the tests column 0 is
// the code, 7 the vehicles and 14 the details.
const std::vector<std::string> kHeader = {
    "Código", "Descrição", "Marca", "Grupo",       "Linha",        "Aplicação",        "Montadora",  "Veículos",
    "OEM",    "Similares", "EAN",   "Altura (cm)", "Largura (cm)", "Comprimento (cm)", "Observações"};

class ImportExcel : public ::testing::Test {
protected:
    // The handle is rooted at `dir/local`. The command keeps its data below that in the
    // app-identifier folder, which is where `db_path` points.
    platform::ShellHandle handle() const { return test_support::app_handle(dir / "local"); }

    shell::Reply import(const fs::path& workbook) const {
        return test_support::call_command("import_excel", nlohmann::json{{"path", workbook.string()}}, handle());
    }

    fs::path xlsx(const Rows& rows, const std::string& name = "catalogo.xlsx") const {
        sheet_test::write_xlsx(dir / name, rows);
        return dir / name;
    }

    // Creates the data folder first so the catalogue can be opened before any import has run. It
    // throws because helpers that return values cannot use `ASSERT`.
    util::sql::Connection db() const {
        fs::create_directories(data_dir);
        auto connection = catalog::open_catalog_db(db_path);
        if (!connection) throw std::runtime_error(connection.error());
        return std::move(connection).value();
    }

    // Every row of a query, columns joined with "|", NULL as "~".
    Lines query(const std::string& sql) const {
        auto connection = db();
        sqlite3_stmt* stmt = nullptr;
        // A bad statement throws with SQLite's message. A step error simply ends the loop, giving
        // fewer lines.
        if (sqlite3_prepare_v2(connection.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(connection.handle()));
        Lines out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string line;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = sqlite3_column_text(stmt, c);
                // The first column gets no separator. A NULL column text becomes `~`, so an empty
                // string and NULL stay distinguishable.
                line += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "~");
            }
            out.push_back(line);
        }
        sqlite3_finalize(stmt);
        return out;
    }

    void exec(const std::string& sql) const {
        auto connection = db();
        auto status = connection.exec(sql);
        if (!status) throw std::runtime_error(status.error());
    }

    // A catalogue with one product, one vehicle link, an image row and version 7.
    void make_old_catalog() const {
        // The schema is created first so the inserts have their tables. Every row uses id 1, so
        // after an import a row with id 1 belongs to the new data only if the old rows were wiped.
        // Version 7 makes a successful import report 8.
        auto connection = db();
        ASSERT_OK(catalog::ensure_schema(connection));
        exec(
            "INSERT INTO brands(id, name) VALUES (1, 'VELHA');"
            "INSERT INTO products(id, brand_id, code, description, pgroup) VALUES (1, 1, 'OLD-1', 'Antigo', 'G');"
            "INSERT INTO makes(id, name) VALUES (1, 'FORD');"
            "INSERT INTO vehicles(id, name, make, make_id) VALUES (1, 'KA', 'FORD', 1);"
            "INSERT INTO vehicle_makes VALUES (1, 1); INSERT INTO product_vehicles VALUES (1, 1);"
            "INSERT INTO images(product_id, filename) VALUES (1, 'old.jpg');"
            "INSERT INTO brand_groups VALUES (1, 'G');"
            "UPDATE meta SET value = '7' WHERE key = 'db_version';");
    }

    // Every catalogue table, after the schema routine's own back-fills (which each
    // import runs before its transaction).
    Lines snapshot() const {
        // Runs the schema routine before reading, so the back-fills each import does first are
        // already in place and do not show as differences. Rows are sorted by their first two
        // columns so the comparison ignores storage order.
        auto connection = db();
        if (!catalog::ensure_schema(connection)) throw std::runtime_error("schema");
        Lines all;
        for (const char* table : {"brands", "products", "makes", "vehicles", "vehicle_makes", "product_vehicles",
                                  "images", "brand_groups", "meta"})
            for (auto& line : query(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"))
                all.push_back(std::string(table) + ": " + line);
        return all;
    }

    test_support::TempDir temp{"import-case-"};
    fs::path dir = temp.path();
    fs::path data_dir = dir / "local" / util::config::kAppIdentifier;
    fs::path db_path = data_dir / "catalog.db";
};

// A row as wide as `kHeader`, with only the given columns set and the rest empty.
std::vector<std::string> row_of(std::initializer_list<std::pair<int, std::string>> cells) {
    std::vector<std::string> row(kHeader.size());
    for (const auto& [col, text] : cells) row[col] = text;
    return row;
}

TEST_F(ImportExcel, RebuildsTheCatalogueFromTheFirstSheet) {
    make_old_catalog();
    const Rows rows = {
        kHeader,
        row_of({{0, "F-1"},
                {1, "Filtro de óleo"},
                {2, "Acme"},
                {3, "filtros"},
                {4, "LEVE"},
                {5, "motor"},
                {6, "vw / fiat / ç"},
                {7, "GOL 1.0 08/10, PALIO; UNO | KA\nGOL 1.0 08/10\r\nSAVEIRO"},
                {8, "OEM1"},
                {9, "SIM"},
                {10, "789"},
                {11, "10"},
                {12, "20"},
                {13, "30"},
                {14, "obs"}}),
        row_of({}),
        row_of({{1, "sem código"}, {2, "Zeta"}}),
        row_of({{0, "F-2"}, {1, "Pastilha"}, {2, "  ACME "}, {3, "Freios"}, {7, "KA"}}),
        row_of({{0, "F-3"}, {1, "Bomba"}, {2, " Bravo "}, {7, "GOL 1.0 08/10"}}),
        // The same code again: every column replaced, empty cells to NULL, links replaced.
        row_of({{0, "F-1"}, {1, "Filtro novo"}, {2, "bravo"}, {7, "PALIO"}}),
        // Again, with no vehicles: the links stay.
        row_of({{0, "F-3"}, {1, "Bomba 2"}}),
    };
    // The blank row and the code-less row count as processed (7) but upsert nothing. Each of the
    // five coded rows is an upsert, repeats included. Vehicles split on `,`, `;`, `|` and line
    // breaks, and every piece is counted, so the first row links 6 (GOL twice). With F-2's 1,
    // F-3's 1 and the repeated F-1's 1 that makes 9.
    auto reply = import(xlsx(rows));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value.dump(),
              R"({"processed_rows":7,"upserted_products":5,"linked_vehicles":9,"new_db_version":8})");

    // VELHA is gone and ids start again at 1. `  ACME ` matches `Acme`, and `bravo` matches the
    // trimmed `Bravo`, so each brand keeps its first spelling.
    EXPECT_EQ(query("SELECT id, name FROM brands ORDER BY id"), (Lines{"1|Acme", "2|Bravo"}));
    EXPECT_EQ(query("SELECT id, brand_id, code, description, pgroup, application, details, oem, similar, ean_gtin, "
                    "altura, largura, comprimento FROM products ORDER BY id"),
              (Lines{"1|2|F-1|Filtro novo|~|~|~|~|~|~|~|~|~", "2|1|F-2|Pastilha|Freios|~|~|~|~|~|~|~|~",
                     "3|1|F-3|Bomba 2|~|~|~|~|~|~|~|~|~"}));
    // `vw / fiat / ç` splits on `/`. VW and FIAT are upper-cased while `ç` is stored as written.
    EXPECT_EQ(query("SELECT id, name FROM makes ORDER BY id"), (Lines{"1|VW", "2|FIAT", "3|ç"}));
    // Every vehicle takes the first row's first make and its category. `08/10` is expanded into
    // both two- and four-digit years, and the other names carry none.
    EXPECT_EQ(query("SELECT name, make, make_id, category, years FROM vehicles ORDER BY id"),
              (Lines{"GOL 1.0 08/10|VW|1|LEVE|08,09,10,2008,2009,2010", "PALIO|VW|1|LEVE|~", "UNO|VW|1|LEVE|~",
                     "KA|VW|1|LEVE|~", "SAVEIRO|VW|1|LEVE|~"}));
    // Each of the 5 vehicles is linked to all 3 makes of its row, which gives 15 rows.
    EXPECT_EQ(query("SELECT vehicle_id, make_id FROM vehicle_makes ORDER BY 1, 2").size(), 15u);
    // F-1's links were replaced by its repeat's PALIO. F-3 keeps GOL because its repeat had an
    // empty vehicles cell.
    EXPECT_EQ(query("SELECT p.code, v.name FROM product_vehicles pv JOIN products p ON p.id = pv.product_id "
                    "JOIN vehicles v ON v.id = pv.vehicle_id ORDER BY 1, 2"),
              (Lines{"F-1|PALIO", "F-2|KA", "F-3|GOL 1.0 08/10"}));
    // Groups are kept per brand in upper case. F-1's `filtros` disappeared when its repeat set the
    // group to NULL, and F-3 never had one.
    EXPECT_EQ(query("SELECT brand_id, name FROM brand_groups ORDER BY 1, 2"), (Lines{"1|FREIOS"}));
    // Photographs are linked again separately; their rows are not touched.
    EXPECT_EQ(query("SELECT product_id, filename FROM images"), (Lines{"1|old.jpg"}));
    // Raised from the old catalogue's 7.
    EXPECT_EQ(query("SELECT value FROM meta WHERE key = 'db_version'"), (Lines{"8"}));
}

TEST_F(ImportExcel, HeaderOnlyEmptiesTheCatalogueAndRaisesTheVersion) {
    make_old_catalog();
    // `Ref` and `Descricao` satisfy the minimum headers. With no data rows every table is emptied
    // and the version is still raised.
    auto reply = import(xlsx({{"Ref", "Descricao"}}));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value.dump(),
              R"({"processed_rows":0,"upserted_products":0,"linked_vehicles":0,"new_db_version":8})");
    for (const char* table :
         {"brands", "products", "makes", "vehicles", "vehicle_makes", "product_vehicles", "brand_groups"})
        EXPECT_TRUE(query(std::string("SELECT * FROM ") + table).empty()) << table;
}

TEST_F(ImportExcel, WithoutAVehiclesColumnTheApplicationIsCut) {
    // With no vehicles column the application text is split into vehicle names. Row A gives CIVIC
    // 2012/ATUAL and FIT, and row B gives FIT again, for 3 links. Only CIVIC gets years, from
    // `2012/ATUAL`.
    auto reply = import(xlsx({{"Código", "Descrição", "Marca", "Aplicação", "Montadora", "Linha"},
                              {"A", "a", "M", "CIVIC 2012/ATUAL; FIT", "HONDA", "LEVE"},
                              {"B", "b", "M", "FIT", "", ""}}));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["linked_vehicles"], 3);
    // A later row without make or category keeps the vehicle's earlier ones.
    auto vehicles = query("SELECT name, make, category, years IS NOT NULL FROM vehicles ORDER BY id");
    EXPECT_EQ(vehicles, (Lines{"CIVIC 2012/ATUAL|HONDA|LEVE|1", "FIT|HONDA|LEVE|0"}));
    EXPECT_EQ(query("SELECT application FROM products ORDER BY id"), (Lines{"CIVIC 2012/ATUAL; FIT", "FIT"}));
}

TEST_F(ImportExcel, OdsIsReadLikeXlsx) {
    // The float cell has the value 123 but shows `123,00`. The code imports as `123`, so the
    // cell's value is used rather than its shown text. Two `text:p` paragraphs in one cell are two
    // vehicles. The version starts at 1 because no catalogue existed before.
    const std::string content =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="P">)"
        R"(<table:table-row><table:table-cell><text:p>Código</text:p></table:table-cell><table:table-cell><text:p>Descrição</text:p></table:table-cell><table:table-cell><text:p>Marca</text:p></table:table-cell><table:table-cell><text:p>Veículos</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row><table:table-cell office:value-type="float" office:value="123"><text:p>123,00</text:p></table:table-cell><table:table-cell><text:p>Junta</text:p></table:table-cell><table:table-cell><text:p>M</text:p></table:table-cell><table:table-cell><text:p>GOL</text:p><text:p>UNO</text:p></table:table-cell></table:table-row>)"
        R"(</table:table></office:spreadsheet></office:body></office:document-content>)";
    sheet_test::write_zip(dir / "catalogo.ods", {{"content.xml", content}});
    auto reply = import(dir / "catalogo.ods");
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value.dump(),
              R"({"processed_rows":1,"upserted_products":1,"linked_vehicles":2,"new_db_version":1})");
    EXPECT_EQ(query("SELECT code, description FROM products"), (Lines{"123|Junta"}));
}

// Workbooks saved by office programs import what their cells show: text boxes and
// photographs anchored to cells add no text and no rows, an error result is the
// file's text (a code "#N/A" is a product, as in the .xlsx), and large whole codes
// keep their shortest digits.
TEST_F(ImportExcel, OfficeWrittenWorkbooksImportTheirCellsOnly) {
    // Each file holds the same product rows around drawings, errors or large numbers. Error cells
    // keep the file's own text, so LibreOffice's `.ods` shows `Err:502` where its `.xlsx` shows
    // `#VALUE!`. Large numeric codes come out as plain digits without an exponent.
    const Lines drawn = {"D-1|Peça|~", "D-2|Junta|~"};
    struct Case {
        const char* file;
        Lines products;  // code, description, similar
    };
    const Case cases[] = {
        {"drawings_lo.ods", drawn},
        {"drawings_lo.xlsx", drawn},
        {"drawings_gnm.ods", drawn},
        {"errors_lo.ods", {"E-1|Peça|#N/A", "#N/A|Junta|X", "E-3|Err:502|#DIV/0!"}},
        {"errors_lo.xlsx", {"E-1|Peça|#N/A", "#N/A|Junta|X", "E-3|#VALUE!|#DIV/0!"}},
        {"errors_plain_lo.ods", {"E-1|Peça|#N/A", "#N/A|Junta|X", "E-3|Err:502|#DIV/0!"}},
        {"numbers_lo.xls",
         {"100000000000000000000000|um|~", "1152921504606847000|dois|~", "12345678901234567000|tres|~",
          "12345678901234568|quatro|~", "0.30000000000000004|cinco|~", "0.0000001|seis|~",
          "-250000000000000000000|sete|~"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto reply = import(fs::path(TEST_DATA_DIR) / "sheets" / c.file);
        ASSERT_TRUE(reply.ok) << reply.error_text();
        // Drawings add no rows, so the processed and upserted counts both equal the number of
        // products.
        EXPECT_EQ(reply.value["processed_rows"], c.products.size());
        EXPECT_EQ(reply.value["upserted_products"], c.products.size());
        EXPECT_EQ(query("SELECT code, description, similar FROM products ORDER BY id"), c.products);
        EXPECT_EQ(query("SELECT name FROM brands"), Lines{"Acme"});
    }
}

TEST_F(ImportExcel, RefusedWorkbooksLeaveTheCatalogueAsItWas) {
    make_old_catalog();
    const Lines before = snapshot();
    sheet_test::write_zip(
        dir / "no-sheets.xlsx",
        {{"xl/workbook.xml",
          R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)"}});
    struct Case {
        fs::path workbook;
        std::string error;  // the whole text, or its start when it ends with "…"
    };
    // The extension is compared case-sensitively, so `CATALOGO.XLSX` and `catalogo.Xlsx` are
    // refused like `.csv` despite holding a valid workbook. A workbook with no sheets gives
    // `Planilha vazia`, while an empty first sheet, or a chart as first sheet, gives `XLSX sem
    // cabeçalho`.
    const Case cases[] = {
        {xlsx({{"Código", "Descrição"}}, "CATALOGO.XLSX"), "Falha abrindo XLSX: Cannot detect file format"},
        {xlsx({{"Código", "Descrição"}}, "catalogo.Xlsx"), "Falha abrindo XLSX: Cannot detect file format"},
        {dir / "catalogo.csv", "Falha abrindo XLSX: Cannot detect file format"},
        {dir / "missing.xlsx", "Falha abrindo XLSX: …"},
        {dir / "no-sheets.xlsx", "Planilha vazia"},
        {xlsx({}, "empty.xlsx"), "XLSX sem cabeçalho"},
        {xlsx({{"Código", "Nome"}, {"A", "a"}}, "no-description.xlsx"),
         "Cabeçalhos mínimos ausentes (código/descrição)"},
        {xlsx({{"Descrição"}, {"a"}}, "no-code.xlsx"), "Cabeçalhos mínimos ausentes (código/descrição)"},
        {fs::path(TEST_DATA_DIR) / "sheets" / "issues.xls", "Cabeçalhos mínimos ausentes (código/descrição)"},
        {fs::path(TEST_DATA_DIR) / "sheets" / "issues.xlsb", "Cabeçalhos mínimos ausentes (código/descrição)"},
        // The first sheet is a chart: its products are on the second.
        {fs::path(TEST_DATA_DIR) / "sheets" / "chart_first_gnm.xls", "XLSX sem cabeçalho"},
        {fs::path(TEST_DATA_DIR) / "sheets" / "chart_first_gnm.xlsx", "XLSX sem cabeçalho"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook.filename().string());
        auto reply = import(c.workbook);
        ASSERT_FALSE(reply.ok);
        // `…` takes three bytes in UTF-8, so dropping three bytes leaves the expected start. This
        // is needed for the missing file, whose system message varies.
        if (c.error.ends_with("…"))
            EXPECT_TRUE(reply.error_text().starts_with(c.error.substr(0, c.error.size() - 3))) << reply.error_text();
        else EXPECT_EQ(reply.error_text(), c.error);
    }
    // One comparison after all cases shows that none of the refusals wrote anything.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportExcel, AWorkbookNamingAMissingSharedStringIsRefused) {
    make_old_catalog();
    const Lines before = snapshot();
    std::string sheet = sheet_test::sheet_xml({{"Código", "Descrição", "Marca"}, {"A1", "Filtro", "M"}});
    // Adds row 3 with a cell naming shared string 4. The package lists no shared strings, as the
    // expected text reports, so the reference dangles.
    sheet.replace(sheet.find("</sheetData>"), 0, R"(<row r="3"><c r="B3" t="s"><v>4</v></c></row>)");
    sheet_test::write_zip(dir / "dangling.xlsx", sheet_test::xlsx_parts(sheet));
    auto reply = import(dir / "dangling.xlsx");
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(),
              "Falha abrindo XLSX: damaged workbook: cell B3 refers to shared string 4, but the package holds 0");
    EXPECT_EQ(snapshot(), before);
}

// A workbook past the import's memory budget, every other bound of the readers
// accepting it, is refused with the budget's text before anything is written.
TEST_F(ImportExcel, AWorkbookPastTheMemoryBudgetLeavesTheCatalogueAsItWas) {
    make_old_catalog();
    const Lines before = snapshot();
    // 15,000 rows go past a 2 MiB budget (`2u << 20` = 2097152 bytes) but fit the default budget.
    // The error names the part whose reading went past the budget.
    Rows rows = {{"Código", "Descrição", "Marca"}};
    for (int i = 0; i < 15'000; ++i) rows.push_back({"C" + std::to_string(i), "Filtro " + std::to_string(i), "M"});
    std::string ods_rows;
    for (const auto& row : rows) {
        ods_rows += "<table:table-row>";
        for (const auto& text : row) ods_rows += "<table:table-cell><text:p>" + text + "</text:p></table:table-cell>";
        ods_rows += "</table:table-row>";
    }
    sheet_test::write_zip(
        dir / "catalogo.ods",
        {{"content.xml",
          R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="P">)" +
              ods_rows + "</table:table></office:spreadsheet></office:body></office:document-content>"}});
    struct Case {
        fs::path workbook;
        const char* part;
    };
    const Case cases[] = {{xlsx(rows), "xl/worksheets/sheet1.xml"}, {dir / "catalogo.ods", "content.xml"}};
    lib::spreadsheet::Limits limits;
    limits.max_import_bytes = 2u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook.filename().string());
        auto result = importer::import_workbook(c.workbook, db_path, limits);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(),
                  "workbook too large: reading " + std::string(c.part) + " needs more than 2097152 bytes of memory");
        EXPECT_EQ(snapshot(), before);
        // Importing into a separate `fresh.db` proves the workbook itself is readable while the
        // compared catalogue stays untouched.
        ASSERT_OK(importer::import_workbook(c.workbook, dir / "fresh.db"));  // read whole under the default budget
    }
}

TEST_F(ImportExcel, AFailedImportRollsEverythingBack) {
    // An empty brand before any brand exists names brand 1, which the wipe removed.
    auto reply =
        import(xlsx({{"Código", "Descrição", "Marca", "Veículos"}, {"A", "a", "M", "GOL"}, {"B", "b", "", "UNO"}}));
    ASSERT_TRUE(reply.ok) << reply.error_text();  // brand 1 is M by then
    // Putting the version back to 7 lets the later snapshots show that a failed import does not
    // raise it.
    exec("UPDATE meta SET value = '7' WHERE key = 'db_version'");
    const Lines imported = snapshot();

    // The wipe removes brand M. The empty brand then names brand 1, which no longer exists, so the
    // insert fails its foreign key and the whole import, wipe included, is rolled back.
    reply = import(xlsx({{"Código", "Descrição", "Marca", "Veículos"}, {"A", "a", "", "GOL"}}));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(snapshot(), imported);

    // A wipe that fails ends the import too, instead of mixing the old rows into the new.
    exec("CREATE TRIGGER keep_products BEFORE DELETE ON products BEGIN SELECT RAISE(ABORT, 'products are kept'); END");
    // The trigger aborts the wipe, and the reply carries the trigger's own message.
    reply = import(xlsx({{"Código", "Descrição"}, {"Z", "z"}}));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "products are kept");
    EXPECT_EQ(snapshot(), imported);
}

TEST_F(ImportExcel, NewVersionIsOneWhenUnreadableAndAFailedWriteIsReported) {
    make_old_catalog();
    // With the version row deleted and the trigger removing any `0` written back, no version can
    // be read. The import then reports and stores 1.
    exec("DELETE FROM meta WHERE key = 'db_version'");
    // The schema routine writes 0 for a missing version; a stored text reads as 0 too.
    exec(
        "CREATE TRIGGER no_default AFTER INSERT ON meta WHEN NEW.key = 'db_version' AND NEW.value = '0' "
        "BEGIN DELETE FROM meta WHERE key = 'db_version'; END");
    auto reply = import(xlsx({{"Código", "Descrição", "Marca"}, {"A", "a", "M"}}));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["new_db_version"], 1);
    EXPECT_EQ(query("SELECT value FROM meta WHERE key = 'db_version'"), (Lines{"1"}));

    // Blocks only the version write, which comes after the rows are committed. The reply fails
    // with the trigger's text while the products already hold B.
    exec(
        "CREATE TRIGGER frozen BEFORE INSERT ON meta WHEN NEW.key = 'db_version' "
        "BEGIN SELECT RAISE(ABORT, 'meta is frozen'); END");
    reply = import(xlsx({{"Código", "Descrição", "Marca"}, {"B", "b", "M"}}));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "meta is frozen");
    // The rows stay committed, as after a failed brand-groups rebuild.
    EXPECT_EQ(query("SELECT code FROM products"), (Lines{"B"}));
    EXPECT_EQ(query("SELECT value FROM meta WHERE key = 'db_version'"), (Lines{"1"}));
}

TEST_F(ImportExcel, AVersionAtTheLimitIsRefusedInsteadOfWrapping) {
    make_old_catalog();
    const auto workbook = xlsx({{"Código", "Descrição", "Marca"}, {"A", "a", "M"}});
    const std::string refusal = "Versão do catálogo no limite (9223372036854775807): não é possível aumentá-la";

    // One below the largest 64-bit value is raised exactly to `INT64_MAX` without wrapping.
    exec("UPDATE meta SET value = '9223372036854775806' WHERE key = 'db_version'");
    auto reply = import(workbook);
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["new_db_version"], std::numeric_limits<std::int64_t>::max());

    // At the limit (a longer number reads as the limit too) nothing is imported.
    for (const char* stored : {"9223372036854775807", "99999999999999999999"}) {
        SCOPED_TRACE(stored);
        exec(std::string("UPDATE meta SET value = '") + stored + "' WHERE key = 'db_version'");
        const Lines before = snapshot();
        reply = import(workbook);
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.error_text(), refusal);
        EXPECT_EQ(snapshot(), before);
    }

    // Raised to the limit by another writer while the rows went in: they stay
    // committed, as after a failed brand-groups rebuild, and the version stays.
    exec("UPDATE meta SET value = '1' WHERE key = 'db_version'");
    // The trigger raises the version to the limit during the import, once a brand group (M, G) is
    // inserted. The version step then refuses, with the rows already committed.
    exec(
        "CREATE TRIGGER racing AFTER INSERT ON brand_groups BEGIN "
        "UPDATE meta SET value = '9223372036854775807' WHERE key = 'db_version'; END");
    reply = import(xlsx({{"Código", "Descrição", "Marca", "Grupo"}, {"B", "b", "M", "G"}}));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), refusal);
    EXPECT_EQ(query("SELECT code FROM products"), (Lines{"B"}));
    EXPECT_EQ(query("SELECT value FROM meta WHERE key = 'db_version'"), (Lines{"9223372036854775807"}));
}

TEST_F(ImportExcel, BrandsMatchBySqliteUpperAndSpaceTrim) {
    // SQLite's UPPER leaves every letter outside a-z alone: Çia and çia are two
    // brands, while ÇIA is Çia again.
    auto reply = import(xlsx({{"Código", "Descrição", "Marca"},
                              {"A", "a", "Çia"},
                              {"B", "b", "çia"},
                              {"C", "c", "ÇIA"},
                              {"D", "d", "Ärger"},
                              {"E", "e", "äRGER"},
                              {"F", "f", "  Acme Ltda "},
                              {"G", "g", "ACME LTDA"},
                              {"H", "h", "acme  ltda"}}));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // Outer spaces are trimmed from stored names, and the first spelling of a brand is kept. Inner
    // spaces are compared as written, so `acme  ltda` with two spaces becomes brand 6.
    EXPECT_EQ(query("SELECT id, name FROM brands ORDER BY id"),
              (Lines{"1|Çia", "2|çia", "3|Ärger", "4|äRGER", "5|Acme Ltda", "6|acme  ltda"}));
    EXPECT_EQ(query("SELECT code, brand_id FROM products ORDER BY code"),
              (Lines{"A|1", "B|2", "C|1", "D|3", "E|4", "F|5", "G|5", "H|6"}));
}

// The remembered ids against the lookup statement itself, on a table the import
// filled and on one that held alike brands beforehand.
TEST_F(ImportExcel, RememberedBrandIdsAreTheLookupsOwn) {
    // The probes mix case, leading and trailing spaces, tabs, non-ASCII letters, an empty and an
    // all-space name, and digits.
    const std::vector<std::string> probes = {"acme",  " ACME",  "Acme\t",  "\tacme", "ÇIA", "çia", "Çia", "ÄRGER",
                                             "ärger", "Straße", "STRASSE", "nova",   "",    "  ",  "12",  " 12 "};
    auto connection = db();
    ASSERT_OK(catalog::ensure_schema(connection));
    // Mirrors the importer's brand lookup statement, returning the first row SQLite yields.
    // SQLite's one-argument `TRIM` removes only spaces, so tab-edged names stay distinct.
    auto sql_lookup = [&](const std::string& name) -> std::optional<std::int64_t> {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(connection.handle(), "SELECT id FROM brands WHERE UPPER(TRIM(name)) = UPPER(TRIM(?1))", -1,
                           &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        std::optional<std::int64_t> id;
        if (sqlite3_step(stmt) == SQLITE_ROW) id = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return id;
    };
    auto expect_same = [&](importer::BrandIds& ids) {
        for (const auto& probe : probes) {
            const auto expected = sql_lookup(probe);
            // Each probe is asked twice, so an answer remembered from the first call must still
            // match the SQL.
            EXPECT_EQ(ids.find(probe), expected) << "'" << probe << "'";
            EXPECT_EQ(ids.find(probe), expected) << "'" << probe << "' again";
        }
    };
    {
        importer::BrandIds ids(connection);
        // Only names the lookup misses are inserted. `" acme "` finds `Acme`, while `"Acme\t"`
        // does not and becomes a brand of its own.
        for (const char* name : {"Acme", " acme ", "Çia", "çia", "ärger", "Straße", "12", "Acme\t"})
            if (!ids.find(name)) {
                ASSERT_OK(ids.insert(name)) << name;
            }
        expect_same(ids);
    }
    // Several rows now share one upper-cased, trimmed name. The lookup returns whichever row
    // SQLite yields first, and `BrandIds` must return the same. The integer 12 becomes the text
    // `12` under `TRIM`.
    ASSERT_OK(
        connection.exec("DELETE FROM brands; INSERT INTO brands(id, name) VALUES (9, 'acme'), (4, ' ACME'), "
                        "(7, 'Acme '), (2, 'ÇIA'), (5, 'çia'), (3, 12), (8, 'ÄRGER  ')"));
    importer::BrandIds ids(connection);
    expect_same(ids);
    // What was found is remembered, what is inserted later is found too.
    ASSERT_OK(ids.insert("Nova"));
    // A brand inserted after the table was read is found by the same rule, so `NOVA` finds `Nova`.
    EXPECT_EQ(ids.find("NOVA"), sql_lookup("nova"));
}

TEST_F(ImportExcel, MissingPathArgumentIsRefusedBeforeTheBody) {
    // An empty argument object is refused while reading arguments. No catalogue file is created.
    auto reply = test_support::call_command("import_excel", nlohmann::json::object(), handle());
    ASSERT_FALSE(reply.ok);
    EXPECT_NE(reply.error_text().find("missing required key path"), std::string::npos) << reply.error_text();
    EXPECT_FALSE(fs::exists(db_path));
}

}  // namespace
