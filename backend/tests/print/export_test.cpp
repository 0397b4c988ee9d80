// The spreadsheet export: the cells of each product, the output path, and the
// command end to end.
#include "common/assert_ok.h"
#include "fixture.h"
#include "print/excel_export.h"
#include "print/xlsx_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Each case traces one column rule through export_cells. For example, "LEVE, ,PESADA ," is split
// on commas, trimmed and stripped of empties to give "LEVE; PESADA", while the group keeps its
// blanks. Vehicle names are deduplicated without regard to case, keeping the first spelling. In
// similar references, "REF:abc-1" keeps only the text after the colon, which repeats ABC-1, and
// "MARCA:" leaves nothing.
TEST(ExcelCells, EachColumnsRule) {
    struct Case {
        const char* name;
        print::ExportColumns columns;
        Texts cells;
    };
    const Case cases[] = {
        {"nulls read as empty texts", {}, {"", "", "", "", "", ""}},
        {"lines: trimmed, empties dropped, joined with a semicolon",
         {"C-1", "LEVE, ,PESADA ,", "  Freios ", std::nullopt, "Pastilha", std::nullopt},
         {"C-1", "LEVE; PESADA", "  Freios ", "", "Pastilha", ""}},
        {"vehicles: first of the case variants, one a line, a comma in a name splits it",
         {"C-2", std::nullopt, std::nullopt, "Uno 1.0,UNO 1.0, Palio ,Gol, G3,uno 1.0", std::nullopt, std::nullopt},
         {"C-2", "", "", "Uno 1.0\nPalio\nGol\nG3", "", ""}},
        {"similar references: separators, text after a colon, upper-cased, once each",
         {"C-3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "ABC-1, xyz-2;REF:abc-1 | MARCA: | q"},
         {"C-3", "", "", "", "", "ABC-1 XYZ-2 Q"}},
        {"similar references across lines and Unicode blanks",
         {"C-4", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "a1\r\nb2\u00a0c3\u3000A1|x: y"},
         {"C-4", "", "", "", "", "A1 B2 C3 Y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(print::export_cells(c.columns), c.cells);
    }
}

TEST(ExcelCells, OutputPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/lista", "/tmp/lista.xlsx"},
        {"/tmp/lista.xlsx", "/tmp/lista.xlsx"},
        {"/tmp/LISTA.XLSX", "/tmp/LISTA.XLSX"},
        {"/tmp/lista.xls", "/tmp/lista.xls.xlsx"},
        {"xlsx", "xlsx.xlsx"},
        {".xlsx", ".xlsx"},
    };
    // The .xlsx suffix is added unless the path already ends with it in any case, so "lista.xls"
    // becomes "lista.xls.xlsx", a bare "xlsx" gets the suffix, and ".xlsx" stays as it is.
    for (const auto& [path, output] : cases) EXPECT_EQ(print::excel_output_path(path), output) << path;
}

constexpr const char* kCatalog = R"sql(
    INSERT INTO brands(id, name) VALUES (1, 'ACME');
    INSERT INTO vehicles(id, name, make, category) VALUES
        (1, 'Uno 1.0', 'FIAT', 'LEVE'), (2, 'UNO 1.0', 'FIAT', 'PESADA'), (3, ' Palio ', 'FIAT', NULL),
        (4, 'GOL', 'VW', NULL);
    INSERT INTO products(id, brand_id, code, description, details, pgroup, similar) VALUES
        (1, 1, 'F-1', 'Filtro ', '  ', 'Filtros', 'ABC-1, xyz-2;REF:abc-1 | MARCA: | q'),
        (2, 1, 'B-1', 'Bomba', ' Bomba de agua ', 'Bombas', NULL),
        (3, 1, 'S-1', 'Sem veiculo', NULL, 'Bombas', NULL);
    INSERT INTO product_vehicles(product_id, vehicle_id) VALUES (1, 1), (1, 2), (1, 3), (2, 4);
)sql";

class ExcelExportCommand : public print_test::PrintTest {
protected:
    // The worksheet's rows as texts, read back from the written package.
    std::string sheet_of(const fs::path& path) {
        int error = 0;
        // Opens the written package read-only and returns the raw worksheet XML, with zip_discard
        // closing it without writing anything.
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        // A fixed text here makes the caller's comparison fail instead of reading from a null
        // archive.
        if (!archive) return "<unreadable>";
        zip_stat_t stat;
        zip_stat(archive, "xl/worksheets/sheet1.xml", 0, &stat);
        std::string xml(stat.size, '\0');
        zip_file_t* file = zip_fopen(archive, "xl/worksheets/sheet1.xml", 0);
        zip_fread(file, xml.data(), stat.size);
        zip_fclose(file);
        zip_discard(archive);
        return xml;
    }
};

TEST_F(ExcelExportCommand, WritesTheSelectionInPrintOrder) {
    make_catalog(kCatalog);
    // The folders novas/pastas do not exist yet, and the name has no extension.
    const auto path = out / "novas/pastas/lista";
    auto reply = call("export_print_excel_cmd",
                      {{"params", {{"makes", {"fiat", "vw"}}, {"limit", 5000}}}, {"path", path.string()}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // Two rows, because S-1 has no vehicle, and the output path gains the .xlsx suffix.
    EXPECT_EQ(reply.value.dump(), nlohmann::ordered_json({{"rows", 2}, {"output", path.string() + ".xlsx"}}).dump());
    // Same order as the print rows (by group: Bombas before Filtros); S-1 has no vehicle.
    const print::SheetRows expected = {
        {"CODIGO", "LINHA", "GRUPO", "VEICULOS", "DETALHES", "SIMILARES"},
        {"B-1", "", "Bombas", "GOL", "Bomba de agua", ""},
        {"F-1", "LEVE; PESADA", "Filtros", "Uno 1.0\nPalio", "Filtro", "ABC-1 XYZ-2 Q"},
    };
    // The whole worksheet must match what sheet_xml writes for the expected rows and column
    // widths.
    EXPECT_EQ(sheet_of(path.string() + ".xlsx"), print::sheet_xml(expected, print::export_column_widths()));
}

TEST_F(ExcelExportCommand, AnEmptySelectionWritesTheHeaderAlone) {
    make_catalog(kCatalog);
    const auto path = out / "vazio.XLSX";
    print::PrintCatalogParams params;
    // No product in this catalogue is a launch, so the selection is empty.
    params.launch_only = true;
    auto result = print::export_print_excel_cmd(handle(), params, path.string());
    ASSERT_OK(result);
    EXPECT_EQ(result->rows, 0u);
    // The upper-case .XLSX already counts as the suffix, so the path is kept as given.
    EXPECT_EQ(result->output, path.string());
    EXPECT_EQ(sheet_of(path), print::sheet_xml({{"CODIGO", "LINHA", "GRUPO", "VEICULOS", "DETALHES", "SIMILARES"}},
                                               print::export_column_widths()));
}

TEST_F(ExcelExportCommand, FailuresSayWhyAndAnOldFileIsReplaced) {
    make_catalog(kCatalog);
    const auto path = out / "lista.xlsx";
    print_test::write_file(path, "old workbook");
    print_test::write_file(out / "arquivo", "a file where a folder should be");

    // A regular file stands where a folder is needed, so the error is the ENOTDIR message.
    auto blocked = print::export_print_excel_cmd(handle(), {}, (out / "arquivo/lista.xlsx").string());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), std::error_code(ENOTDIR, std::generic_category()).message());

    // The existing "old workbook" file is overwritten by a real package holding both rows.
    auto replaced = print::export_print_excel_cmd(handle(), {}, path.string());
    ASSERT_OK(replaced);
    EXPECT_EQ(replaced->rows, 2u);
    EXPECT_NE(sheet_of(path).find("F-1"), std::string::npos);

    auto env = std::make_shared<platform::ShellEnvironment>();
    // Without a data path in the environment, the export stops with "unknown path".
    auto no_folder = print::export_print_excel_cmd(platform::ShellHandle(env), {}, path.string());
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), "unknown path");
}

}  // namespace
