/*
 * Tests the spreadsheet readers end to end. Workbooks from the shared test data folder, and
 * workbooks built in a temporary folder (XLSX, XLSB and ODS through the ZIP fixtures, XLS through
 * the BIFF fixture), are opened with open_workbook, and a chosen sheet is read and compared as
 * dense rows. Further groups call the display-text helpers directly, push each reader past one
 * field of Limits at a time (part size, cells, sheet text, one cell's text, record size, memory
 * budget) and compare the exact refusal texts. A budget test charges a RangeBuilder under a
 * BudgetScope to show what a finished range keeps counted.
 */
#include "lib/spreadsheet/readers.h"

#include "common/assert_ok.h"
#include "lib/spreadsheet/biff_fixture.h"
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/dense_rows.h"
#include "lib/spreadsheet/spreadsheet.h"
#include "lib/spreadsheet/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
namespace ss = lib::spreadsheet;
using sheet_test::dense;
using sheet_test::Rows;

// Shared workbooks live in the "sheets" folder under TEST_DATA_DIR, a path the build defines.
const fs::path kShared = fs::path(TEST_DATA_DIR) / "sheets";

// Gives each test a temporary folder of its own. `temp` is declared before `dir`, so the folder
// exists when `dir` copies its path.
class TempDir : public ::testing::Test {
protected:
    test_support::TempDir temp{"sheet-case-"};
    fs::path dir = temp.path();
};

struct SharedCase {
    const char* file;
    std::vector<std::string> sheets;
    std::uint32_t first_row;
    std::size_t row_count;
    // Only this many rows are compared; row_count checks how many rows the used range holds in
    // all.
    Rows head;  // the first rows of the used range
};

// One column per row: a number, a decimal, a text, a boolean shown as "false", a text, and a date
// in ISO form.
const Rows kDatatypes = {{"1"}, {"1.5"}, {"ab"}, {"false"}, {"test"}, {"2016-10-20"}};
const std::vector<std::string> kIssueSheets = {"datatypes", "Sheet1", "issue2", "issue5", "issue6", "spc_chrs"};

// Each case opens the file, checks its sheet names in workbook order and reads sheet 0 only; the
// xlsb and xls cases list the sheets in other orders.
const SharedCase kSharedCases[] = {
    {"issues.xlsx", kIssueSheets, 0, 6, kDatatypes},
    {"issues.ods", kIssueSheets, 0, 6, kDatatypes},
    {"issues.xlsb", {"datatypes", "issue2", "Sheet1", "issue5", "issue6", "spc_chrs"}, 0, 6, kDatatypes},
    // A3 and A4 are formula cells: their cached results are read.
    {"issues.xls", {"datatypes", "Sheet1", "issue2", "issue5", "issue6"}, 0, 6, kDatatypes},
    {"date.xlsx", {"Sheet1"}, 0, 3, {{"2021-01-01", "15"}, {"2021-01-02", "16"}, {"255:10:10", "17"}}},
    {"date.ods",
     {"Sheet1"},
     0,
     4,
     {{"2021-01-01", "15"}, {"2021-01-01 10:10:10", "16"}, {"10:10:10", "17"}, {"10:10:10.123456", "18"}}},
    {"inlineStr_with_value.xlsx",
     {"Requirements"},
     0,
     2,
     {{"NN", "Hierarchy", "", "Outline Number", "ID", "Name", "Type", "Description"},
      {"1", "+", "", "1.", "RQ11610", "requirement", "Textual Requirement", "test"}}},
    {"issue221.xlsm", {"Sheet1"}, 0, 2, {{"Cell_A1", "Cell_B1"}, {"Cell_A2", "Cell_B2"}}},
    {"merged_range.xlsx",
     {"Sheet1", "Sheet2"},
     0,
     4,
     {{"A1", "B1", "C1", "", "E1", "F1", "G1", "H1"},
      {"", "", "", "", "", "", "", ""},
      {"A3", "B3", "C3", "", "E3", "F3", "G3", "H3"}}},
    {"merged_cells.ods", {"Sheet1"}, 0, 3, {{"A", "B", "C"}, {"A", "B", "C"}, {"", "", "C"}}},
    {"sheets_order.xlsx", {"b", "e", "d", "a"}, 0, 26, {{"x", "y"}, {"-10", "-1000"}, {"-9", "-729"}}},
    // A first row of empty strings is not content: the range starts at the header on row 2.
    {"empty_row.xlsx",
     {"Sheet1"},
     1,
     2,
     {{"Date", "Agency", "Customer", "Campaign", "Publisher", "Format", "Inventory", "Impressions", "Clicks", "CTR (%)",
       "Price", "Price model", "Revenue"},
      {"At the moment no data for report", "", "", "", "", "", "", "", "", "", "", "", ""}}},
};

TEST(SpreadsheetReaders, SharedWorkbooksGiveSheetNamesAndUsedRanges) {
    for (const auto& c : kSharedCases) {
        SCOPED_TRACE(c.file);
        auto workbook = ss::open_workbook(kShared / c.file);
        ASSERT_OK(workbook);
        EXPECT_EQ((*workbook)->sheet_names(), c.sheets);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_OK(range);
        EXPECT_EQ(range->first_row, c.first_row);
        EXPECT_EQ(range->first_col, 0u);
        // The row count is asserted before the comparison, so rows.resize below only trims the
        // dense rows to the head's length.
        ASSERT_EQ(range->rows.size(), c.row_count);
        Rows rows = dense(*range);
        rows.resize(c.head.size());
        EXPECT_EQ(rows, c.head);
    }
}

// Workbooks saved by two office programs, every sheet of each. Text boxes and
// photographs anchored to cells are not cell text; error results show as the file
// writes them; whole numbers beyond 17 digits keep their shortest digits (LibreOffice
// writes 15 significant digits into its XML files, the exact double into .xls); a
// chart sheet is an empty sheet in its place.
TEST(SpreadsheetReaders, OfficeWrittenWorkbooksGiveEverySheet) {
    // Each case gives every sheet's expected dense rows; sheets past ranges.size() are not read.
    struct OfficeCase {
        const char* file;
        std::vector<std::string> sheets;
        std::vector<Rows> ranges;  // each sheet's used range
    };
    const std::vector<std::string> products = {"Produtos"};
    const Rows drawings = {{"Código", "Descrição", "Marca"}, {"D-1", "Peça", "Acme"}, {"D-2", "Junta", "Acme"}};
    // The error cells are the same in every file. Only the text of the invalid-argument error
    // differs: Err:502 in LibreOffice's ods, #VALUE! in its xlsx.
    auto errors = [](const char* invalid_argument) {
        return Rows{{"Código", "Descrição", "Marca", "Similares"},
                    {"E-1", "Peça", "Acme", "#N/A"},
                    {"#N/A", "Junta", "Acme", "X"},
                    {"E-3", invalid_argument, "Acme", "#DIV/0!"}};
    };
    // Builds a header row and one row per code, each named in order; at most seven codes fit, the
    // length of `names`.
    auto numbers = [](const std::vector<std::string>& codes) {
        Rows rows = {{"Código", "Descrição", "Marca"}};
        const char* names[] = {"um", "dois", "tres", "quatro", "cinco", "seis", "sete"};
        for (std::size_t i = 0; i < codes.size(); ++i) rows.push_back({codes[i], names[i], "Acme"});
        return rows;
    };
    // Fifteen significant digits, then zeros: 2^60 = 1152921504606846976 becomes
    // 1152921504606850000, and 0.1 + 0.2 becomes 0.3.
    const Rows fifteen_digits = numbers({"100000000000000000000000", "1152921504606850000", "12345678901234600000",
                                         "12345678901234600", "0.3", "0.0000001", "-250000000000000000000"});
    // The same values from the exact doubles in .xls: 2^60 keeps its shortest round-trip digits,
    // 1152921504606847, then zeros, and 0.1 + 0.2 shows as 0.30000000000000004.
    const Rows exact_doubles =
        numbers({"100000000000000000000000", "1152921504606847000", "12345678901234567000", "12345678901234568",
                 "0.30000000000000004", "0.0000001", "-250000000000000000000"});
    const Rows stock = {
        {"Código", "Descrição", "Marca", "Estoque"}, {"G-1", "Peça", "Acme", "5"}, {"G-2", "Junta", "Acme", "7"}};
    // In the chart_first files, sheet 0 is the chart sheet, whose expected range is an empty Rows;
    // the worksheet after it is sheet 1.
    const OfficeCase cases[] = {
        {"drawings_lo.ods", products, {drawings}},
        {"drawings_lo.xlsx", products, {drawings}},
        {"drawings_gnm.ods", products, {drawings}},
        {"errors_lo.ods", products, {errors("Err:502")}},
        {"errors_lo.xlsx", products, {errors("#VALUE!")}},
        {"errors_plain_lo.ods", products, {errors("Err:502")}},
        {"numbers_lo.ods", products, {fifteen_digits}},
        {"numbers_lo.xlsx", products, {fifteen_digits}},
        {"numbers_lo.xls", products, {exact_doubles}},
        {"chart_first_gnm.xls", {"Gráfico", "Produtos"}, {{}, stock}},
        {"chart_first_gnm.xlsx", {"Gráfico", "Produtos"}, {{}, stock}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto workbook = ss::open_workbook(kShared / c.file);
        ASSERT_OK(workbook);
        EXPECT_EQ((*workbook)->sheet_names(), c.sheets);
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            auto range = (*workbook)->read_sheet(i);
            ASSERT_OK(range);
            // Every sheet in these files starts at row 0, the chart sheet's empty range included.
            EXPECT_EQ(range->first_row, 0u);
            EXPECT_EQ(dense(*range), c.ranges[i]) << "sheet " << i;
        }
    }
}

TEST(SpreadsheetReaders, LaterSheetsAreReadByTheirWorkbookPosition) {
    auto workbook = ss::open_workbook(kShared / "sheets_order.xlsx");
    ASSERT_OK(workbook);
    // Index 3 is the fourth name in workbook order, "a", not the sheet whose name sorts first.
    auto range = (*workbook)->read_sheet(3);  // "a"
    ASSERT_OK(range);
    EXPECT_EQ(dense(*range).front(), std::vector<std::string>{"AAAAAAA"});
    // The workbook has four sheets, so index 4 is past the end and refused.
    EXPECT_FALSE((*workbook)->read_sheet(4).ok());
}

TEST(SpreadsheetReaders, UnknownExtensionsAreRefused) {
    // The extension is matched as written. Upper or mixed case, no extension, csv and a trailing
    // .bak each get the same unknown-format text.
    for (const char* name : {"book.XLSX", "book.Ods", "book.csv", "book", "book.xlsx.bak"}) {
        auto workbook = ss::open_workbook(kShared / name);
        ASSERT_FALSE(workbook.ok()) << name;
        EXPECT_EQ(workbook.error(), ss::kUnknownFormatText) << name;
    }
}

TEST(DisplayTexts, NumbersDatesAndTimes) {
    using ss::detail::DateKind;
    struct NumberCase {
        double value;
        std::string text;
    };
    // -0.0 prints as "0", and small magnitudes are written out in full decimal: 5e-324 becomes
    // "0.", then 323 zeros and a 5. No case expects an exponent.
    for (const auto& c :
         std::vector<NumberCase>{{123.0, "123"},
                                 {-0.0, "0"},
                                 {0.1, "0.1"},
                                 {0.1 + 0.2, "0.30000000000000004"},
                                 {1.5e-7, "0.00000015"},
                                 {-1e-7, "-0.0000001"},
                                 {5e-324, "0." + std::string(323, '0') + "5"},
                                 {1e20, "100000000000000000000"},
                                 {-2.25, "-2.25"},
                                 {123456.789, "123456.789"},
                                 {12345678901234567.0, "12345678901234568"},
                                 // Whole numbers from 10^17 on: the shortest digits, then zeros; below, every digit.
                                 {1e23, "100000000000000000000000"},
                                 {0x1p56, "72057594037927936"},
                                 {0x1p60, "1152921504606847000"},
                                 {12345678901234567890.0, "12345678901234567000"},
                                 {-1.7976931348623157e308, "-17976931348623157" + std::string(292, '0')}}) {
        // Below 10^17 every digit is written, so 2^56 gives 72057594037927936. From 10^17 on, the
        // shortest round-trip digits are followed by zeros: 2^60 gives 1152921504606847000, and
        // the largest negative double gives 17 digits and 292 zeros.
        EXPECT_EQ(ss::detail::number_text(c.value), c.text);
    }
    // The text overload reformats numbers stored as text. "1.0" loses its zero fraction, "4.2E+3"
    // expands to 4200, and an exponent form keeps the digits it was written with, so
    // 1.15292150460685E+018 gives 1152921504606850000, not the double's shortest digits. Text that
    // is not a number comes back unchanged.
    EXPECT_EQ(ss::detail::number_text(std::string_view("1.0")), "1");
    EXPECT_EQ(ss::detail::number_text(std::string_view("4.2E+3")), "4200");
    EXPECT_EQ(ss::detail::number_text(std::string_view("1.15292150460685E+018")), "1152921504606850000");
    EXPECT_EQ(ss::detail::number_text(std::string_view("n/a")), "n/a");

    struct SerialCase {
        double serial;
        DateKind kind;
        bool date1904;
        const char* text;
    };
    // In the 1900 system, serial 1 is 1900-01-01 and serial 60 is kept as 29 February 1900, so 61
    // is 1 March. A date with a fraction gains its time, and a datetime shows 00:00:00 even when
    // the serial is whole. In the 1904 system, serial 0 is 1904-01-01.
    for (const auto& c : std::vector<SerialCase>{
             {1, DateKind::date, false, "1900-01-01"},
             {59, DateKind::date, false, "1900-02-28"},
             {60, DateKind::date, false, "1900-02-29"},
             {61, DateKind::date, false, "1900-03-01"},
             {44197, DateKind::date, false, "2021-01-01"},
             {44197.5, DateKind::date, false, "2021-01-01 12:00:00"},
             {44197, DateKind::datetime, false, "2021-01-01 00:00:00"},
             {0, DateKind::date, true, "1904-01-01"},
             {0.75, DateKind::time, false, "18:00:00"},
             {10.6320601851852, DateKind::elapsed, false, "255:10:10"},
             {-1, DateKind::date, false, "-1"},
             {5e7, DateKind::date, false, "50000000"},
         }) {
        // An elapsed kind counts hours past 24: 10.6320601851852 days × 24 = 255.169 hours, shown
        // as 255:10:10. The serials -1 and 5e7 get no date and fall back to their number text.
        EXPECT_EQ(ss::detail::serial_text(c.serial, c.kind, c.date1904), c.text) << c.serial;
    }

    struct FormatCase {
        const char* code;
        DateKind kind;
    };
    // Escapes and a locale prefix such as [$-416] do not hide a code's date parts. AM/PM and mm:ss
    // are times, and [hh] makes an elapsed time. Colours, quoted text and plain number codes are
    // not dates, and a d in a later section after ";" does not make the format one.
    for (const auto& c : std::vector<FormatCase>{
             {"yyyy\\-mm\\-dd", DateKind::date},
             {"[$-416]d/m/yyyy", DateKind::date},
             {"dd/mm/yyyy hh:mm", DateKind::datetime},
             {"h:mm AM/PM", DateKind::time},
             {"mm:ss", DateKind::time},
             {"[hh]:mm:ss", DateKind::elapsed},
             {"General", DateKind::none},
             {"0.00", DateKind::none},
             {"[Red]#,##0.00", DateKind::none},
             {"\"dias\" 0", DateKind::none},
             {"0;[Red]-d", DateKind::none},
         }) {
        EXPECT_EQ(ss::detail::classify_format(c.code), c.kind) << c.code;
    }
    // A midnight ISO datetime shows as its date alone. A duration shows as hours, minutes and
    // seconds, with days folded into the hours, so P1DT2H is 26:00:00.
    EXPECT_EQ(ss::detail::iso_datetime_text("2016-10-20T00:00:00"), "2016-10-20");
    EXPECT_EQ(ss::detail::iso_duration_text("PT1H2M3S"), "01:02:03");
    EXPECT_EQ(ss::detail::iso_duration_text("P1DT2H"), "26:00:00");
}

// Tests that build their workbooks in the fixture's temporary folder.
class MadeWorkbooks : public TempDir {};

TEST_F(MadeWorkbooks, XlsxCellKindsStylesAndSharedStrings) {
    // The second row's first cell names B2, and the cells after it carry no reference, so they
    // take C2, D2 and onward. The next row has no r either, so it is row 3. The cells cover the
    // shared, boolean, error, number, styled date, rich shared and formula string kinds.
    auto parts = sheet_test::xlsx_parts(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="2"><c r="B2" t="s"><v>0</v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c><c><v>123.0</v></c>
<c s="1"><v>44197</v></c><c t="s"><v>1</v></c><c t="str"><f>A1</f><v>_x0041_BC</v></c></row>
<row><c r="C3" s="2"><v>0.5</v></c><c r="E3" t="inlineStr"><is><r><t>ri</t></r><r><t>ch</t></r></is></c></row>
</sheetData></worksheet>)");
    // Two shared strings. The entity &amp; reads as "&", and the second string joins its two runs
    // while its phonetic rPh text is left out.
    parts.push_back(
        {"xl/sharedStrings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<si><t>C&amp;d</t></si><si><r><t>Ve</t></r><r><t>ículo</t></r><rPh><t>ignored</t></rPh></si></sst>)"});
    // Cell format 1 uses custom format 164, a date, and cell format 2 uses built-in id 20, a time.
    // Cells without s use cell format 0, so 123 stays a number although the style-level entry
    // names date 14.
    parts.push_back({"xl/styles.xml",
                     R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                     R"(<numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>)"
                     R"(<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs>)"
                     R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="20"/></cellXfs>)"
                     R"(</styleSheet>)"});
    // Replaces the workbook's relationships. The worksheet target is absolute from the package
    // root and the other two are relative to the workbook's folder; both forms must resolve.
    parts[3].second =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(</Relationships>)";
    sheet_test::write_zip(dir / "kinds.xlsx", parts);
    auto workbook = ss::open_workbook(dir / "kinds.xlsx");
    ASSERT_OK(workbook);
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    // The first cell is B2, so the range starts at row 1 and column 1, counted from 0, and the
    // dense rows start at column B.
    EXPECT_EQ(range->first_row, 1u);
    EXPECT_EQ(range->first_col, 1u);
    // Resetting the workbook pointer destroys the workbook before the comparison. The range still
    // holds every text, including those taken from the shared string table.
    workbook->reset();  // the range keeps its texts, the shared strings among them
    // 123.0 shows as "123"; serial 44197 under format 164 shows as 2021-01-01; the formula's
    // cached value with its _x0041_ escape shows as "ABC"; and 0.5 under built-in id 20 shows as
    // 12:00:00.
    EXPECT_EQ(dense(*range), (Rows{{"C&d", "true", "#N/A", "123", "2021-01-01", "Veículo", "ABC"},
                                   {"", "12:00:00", "", "rich", "", "", ""}}));

    // A cell naming a string the table lacks is damage: the workbook is refused, not read with a hole.
    parts[4].second.replace(parts[4].second.find("</row>"), 0, R"(<c t="s"><v>99</v></c>)");
    sheet_test::write_zip(dir / "dangling.xlsx", parts);
    auto damaged = ss::open_workbook(dir / "dangling.xlsx");
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), "damaged workbook: cell I2 refers to shared string 99, but the package holds 2");
}

TEST_F(MadeWorkbooks, OdsParagraphsSpacesRepeatsAndAnnotations) {
    // The first table opens with a million repeated empty rows of 16,000 empty cells each, which
    // are not content. The first text cell follows two empty cells on the next row.
    const std::string content =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">
<office:body><office:spreadsheet>
<table:table table:name="Primeira">
<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="16000"/></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>GOL<text:s text:c="2"/>1.0</text:p><text:p>PALIO</text:p><office:annotation><text:p>nota</text:p></office:annotation></table:table-cell>
<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"><text:p>7,00</text:p></table:table-cell>
<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>VERDADEIRO</text:p></table:table-cell></table:table-row>
<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2"/><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Segunda"/>
</office:spreadsheet></office:body></office:document-content>)";
    // The mimetype entry comes first, and content.xml holds both tables; no other part is needed.
    sheet_test::write_zip(dir / "made.ods",
                          {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
    auto workbook = ss::open_workbook(dir / "made.ods");
    ASSERT_OK(workbook);
    EXPECT_EQ((*workbook)->sheet_names(), (std::vector<std::string>{"Primeira", "Segunda"}));
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    // A million empty rows come first, so the first used row is 1,000,000 counted from 0. The
    // first used column is 2, after the two empty cells.
    EXPECT_EQ(range->first_row, 1'000'000u);
    EXPECT_EQ(range->first_col, 2u);
    // Two paragraphs join with a newline, text:s with c="2" gives two spaces, and the annotation's
    // text is not cell text. The float repeated across two columns is read from office:value, not
    // from its shown "7,00", and the boolean from office:boolean-value. Each of the two repeated
    // rows holds x in the range's first column.
    EXPECT_EQ(dense(*range), (Rows{{"GOL  1.0\nPALIO", "7", "7", "true"}, {"x", "", "", ""}, {"x", "", "", ""}}));
    auto second = (*workbook)->read_sheet(1);
    ASSERT_OK(second);
    // A table with no rows reads as an empty range.
    EXPECT_TRUE(second->empty());
}

// A chart sheet before a worksheet, as the XML and binary OOXML packages hold it (a
// part of its own) and as an OpenDocument file can (a table holding only a chart,
// anchored to a cell): every format lists it in its place and reads it as empty.
TEST_F(MadeWorkbooks, ChartSheetsAreEmptySheetsInTheirPlace) {
    // rel ends in '/', so rel.substr without its last character is the relationships namespace
    // used for the r: prefix.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string pkg_ns = R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
    // The first relationship is the chart sheet and the second the worksheet, matching the order
    // of the workbook's sheet list.
    auto rels = [&](const std::string& first, const std::string& second) {
        return "<Relationships " + pkg_ns + R"(><Relationship Id="rId1" Type=")" + rel + first +
               R"("/><Relationship Id="rId2" Type=")" + rel + second + R"("/></Relationships>)";
    };
    auto xlsx = sheet_test::xlsx_parts(sheet_test::sheet_xml({{"x"}}));
    // Grafico comes first but has sheetId 2. The names are expected in list order, so sheetId does
    // not decide the order.
    xlsx[2].second =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
        rel.substr(0, rel.size() - 1) +
        R"("><sheets><sheet name="Grafico" sheetId="2" r:id="rId1"/><sheet name="Planilha1" sheetId="1" r:id="rId2"/></sheets></workbook>)";
    xlsx[3].second =
        rels(R"(chartsheet" Target="chartsheets/sheet1.xml)", R"(worksheet" Target="worksheets/sheet1.xml)");
    xlsx.push_back(
        {"xl/chartsheets/sheet1.xml",
         R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
             rel.substr(0, rel.size() - 1) +
             R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews><drawing r:id="rId1"/></chartsheet>)"});
    sheet_test::write_zip(dir / "chart.xlsx", xlsx);

    using sheet_test::le_bytes;
    using sheet_test::xlsb_record;
    using sheet_test::xlsb_text;
    // The sheet part holds one row, number 0, with a string cell "x" in column 0 (records 0 and
    // 6), and the styles argument is empty.
    auto xlsb = sheet_test::xlsb_parts(
        xlsb_record(0, le_bytes(0, 4)) + xlsb_record(6, le_bytes(0, 4) + le_bytes(0, 4) + xlsb_text("x")), "");
    // Two sheet entries (record 156), each with its relationship id and its name; their order is
    // the workbook order.
    xlsb[1].second = xlsb_record(156, le_bytes(0, 4) + le_bytes(2, 4) + xlsb_text("rId1") + xlsb_text("Grafico")) +
                     xlsb_record(156, le_bytes(0, 4) + le_bytes(1, 4) + xlsb_text("rId2") + xlsb_text("Planilha1"));
    xlsb[2].second =
        rels(R"(chartsheet" Target="chartsheets/sheet1.bin)", R"(worksheet" Target="worksheets/sheet1.bin)");
    // Sheet begin, chart sheet views, drawing, sheet end.
    xlsb.push_back({"xl/chartsheets/sheet1.bin",
                    xlsb_record(129) + xlsb_record(421) + xlsb_record(423, le_bytes(0, 4)) + xlsb_record(424) +
                        xlsb_record(422) + xlsb_record(550, xlsb_text("rId1")) + xlsb_record(130)});
    sheet_test::write_zip(dir / "chart.xlsb", xlsb);

    // The first table's only cell holds a frame with a chart object and its replacement image. The
    // image's empty paragraph gives no text, so the table reads as an empty sheet.
    const std::string ods_content =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"><office:body><office:spreadsheet>)"
        R"(<table:table table:name="Grafico"><table:table-row><table:table-cell><draw:frame><draw:object xlink:href="./Object 1"/><draw:image xlink:href="./ObjectReplacements/Object 1"><text:p/></draw:image></draw:frame></table:table-cell></table:table-row></table:table>)"
        R"(<table:table table:name="Planilha1"><table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row></table:table>)"
        R"(</office:spreadsheet></office:body></office:document-content>)";
    sheet_test::write_zip(dir / "chart.ods", {{"content.xml", ods_content}});

    // The same two names and the same contents are expected whichever package holds them.
    for (const char* file : {"chart.xlsx", "chart.xlsb", "chart.ods"}) {
        SCOPED_TRACE(file);
        auto workbook = ss::open_workbook(dir / file);
        ASSERT_OK(workbook);
        EXPECT_EQ((*workbook)->sheet_names(), (std::vector<std::string>{"Grafico", "Planilha1"}));
        auto chart = (*workbook)->read_sheet(0);
        ASSERT_OK(chart);
        EXPECT_TRUE(chart->empty());
        auto sheet = (*workbook)->read_sheet(1);
        ASSERT_OK(sheet);
        EXPECT_EQ(dense(*sheet), (Rows{{"x"}}));
    }
}

TEST_F(MadeWorkbooks, XlsBooleansAndErrorsAreNotNumbers) {
    using sheet_test::BiffCell;
    // Row 0 holds a shared text, booleans 1 and 0, and error code 0x07. Row 1 holds error code
    // 0x2A, then the numbers 1.0, 0.0 and 2.5. Each boolean sits above a number of the same value,
    // so the two must read differently.
    const std::vector<BiffCell> cells = {
        {BiffCell::text, 0, 0, 0, "Codigo", 0}, {BiffCell::boolean, 0, 1, 0, "", 1},
        {BiffCell::boolean, 0, 2, 0, "", 0},    {BiffCell::error, 0, 3, 0, "", 0x07},
        {BiffCell::error, 1, 0, 0, "", 0x2A},   {BiffCell::number, 1, 1, 1.0, "", 0},
        {BiffCell::number, 1, 2, 0.0, "", 0},   {BiffCell::number, 1, 3, 2.5, "", 0},
    };
    // The temporary ofstream is flushed and closed at the end of the statement, before
    // open_workbook reads the file.
    std::ofstream(dir / "bools.xls", std::ios::binary) << sheet_test::biff8_workbook("Planilha1", cells);
    auto workbook = ss::open_workbook(dir / "bools.xls");
    ASSERT_OK(workbook);
    EXPECT_EQ((*workbook)->sheet_names(), (std::vector<std::string>{"Planilha1"}));
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    // The booleans read as true and false and the error codes as #DIV/0! and #N/A, while the
    // numbers 1.0 and 0.0 below them stay 1 and 0.
    EXPECT_EQ(dense(*range), (Rows{{"Codigo", "true", "false", "#DIV/0!"}, {"#N/A", "1", "0", "2.5"}}));
}

TEST_F(MadeWorkbooks, BrokenOrHostileFilesGiveClearErrors) {
    // About two megabytes of spaces inside one row, over the one-million-byte part bound set
    // below.
    const std::string huge_row = "<row r=\"1\">" + std::string(2'000'000, ' ') + "</row>";
    // Nested entity definitions. The refusal is for the DOCTYPE itself, so no entity is ever
    // expanded.
    const std::string doctype =
        R"(<?xml version="1.0"?><!DOCTYPE lol [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;">]>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row><c t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
    // A million rows of 16,000 repeated text cells: 16 billion cells from a few hundred bytes of
    // XML.
    const std::string ods_repeat =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="a">)"
        R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="16000"><text:p>x</text:p></table:table-cell></table:table-row>)"
        R"(</table:table></office:spreadsheet></office:body></office:document-content>)";
    auto worksheet = [](const std::string& data) {
        return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + data +
               "</sheetData></worksheet>";
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool fails_on_open;
        const char* error_part;
    };
    // Small bounds, so each case crosses one quickly: a million bytes per part, three cells,
    // 100,000 bytes of text.
    ss::Limits small;
    small.max_part_bytes = 1'000'000;
    small.max_cells = 3;
    small.max_text_bytes = 100'000;
    // One number cell of 200,000 digits, twice the text bound.
    const std::string long_cell = worksheet("<row><c><v>" + std::string(200'000, '7') + "</v></c></row>");
    // Two hundred space elements of 1,000 spaces each expand a short paragraph to 200,000 bytes.
    const std::string spaces =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="a"><table:table-row><table:table-cell><text:p>)" +
        [] {
            std::string s;
            for (int i = 0; i < 200; ++i) s += R"(<text:s text:c="1000"/>)";
            return s;
        }() +
        "</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></"
        "office:document-content>";
    // The cases refused at open are those the package as a whole decides: not a ZIP or compound
    // file, no workbook or no content.xml, and an xlsb whose workbook part ends inside a record.
    // The rest open and are refused when the first sheet is read.
    const Case cases[] = {
        {"text.xlsx", [](const fs::path& p) { std::ofstream(p) << "not a zip"; }, true, "not a readable ZIP package"},
        {"text.ods", [](const fs::path& p) { std::ofstream(p) << "not a zip"; }, true, "not a readable ZIP package"},
        {"text.xls", [](const fs::path& p) { std::ofstream(p) << "not a compound file"; }, true, "binary workbook"},
        {"text.xlsb", [](const fs::path& p) { std::ofstream(p) << "not a zip"; }, true, "not a readable ZIP package"},
        {"missing.xlsx",
         [](const fs::path& p) {
             sheet_test::write_zip(p, {{"a.txt", "a"}});
         },
         true, "not a workbook"},
        {"nocontent.ods",
         [](const fs::path& p) {
             sheet_test::write_zip(p, {{"a.txt", "a"}});
         },
         true, "no content.xml"},
        {"truncated.xlsx",
         [&](const fs::path& p) { sheet_test::write_zip(p, sheet_test::xlsx_parts(worksheet("<row>"))); }, false,
         "malformed XML"},
        {"doctype.xlsx", [&](const fs::path& p) { sheet_test::write_zip(p, sheet_test::xlsx_parts(doctype)); }, false,
         "document type declarations are not accepted"},
        {"bomb.xlsx", [&](const fs::path& p) { sheet_test::write_zip(p, sheet_test::xlsx_parts(worksheet(huge_row))); },
         false, "larger than 1000000 bytes"},
        {"cells.xlsx",
         [](const fs::path& p) {
             sheet_test::write_xlsx(p, {{"a", "b"}, {"c", "d"}});
         },
         false, "sheet too large"},
        {"far.xlsx",
         [&](const fs::path& p) {
             // XFE is the column after XFD, the 16,384th and last, so the cell lies just outside
             // the sheet.
             sheet_test::write_zip(p, sheet_test::xlsx_parts(worksheet(R"(<row><c r="XFE1"><v>1</v></c></row>)")));
         },
         false, "outside the sheet limits"},
        {"truncated.xlsb",
         [](const fs::path& p) {
             // The five bytes of xl/workbook.bin end inside a record. The workbook part is read at
             // open, so that is where the refusal comes.
             sheet_test::write_zip(p, {{"xl/workbook.bin", std::string("\x9c\x01\x50\x00\x00", 5)}});
         },
         true, "truncated record at the end of xl/workbook.bin"},
        {"long.xlsx", [&](const fs::path& p) { sheet_test::write_zip(p, sheet_test::xlsx_parts(long_cell)); }, false,
         "sheet too large: more than 100000 bytes of text"},
        {"spaces.ods",
         [&](const fs::path& p) {
             sheet_test::write_zip(p, {{"content.xml", spaces}});
         },
         false, "sheet too large: more than 100000 bytes of text"},
        {"repeat.ods",
         [&](const fs::path& p) {
             sheet_test::write_zip(p, {{"content.xml", ods_repeat}});
         },
         false, "sheet too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes its file under its own name in the shared folder.
        c.make(dir / c.name);
        auto workbook = ss::open_workbook(dir / c.name, small);
        // The error text is matched in part, not whole.
        if (c.fails_on_open) {
            ASSERT_FALSE(workbook.ok());
            EXPECT_NE(workbook.error().find(c.error_part), std::string::npos) << workbook.error();
            continue;
        }
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_FALSE(range.ok());
        EXPECT_NE(range.error().find(c.error_part), std::string::npos) << range.error();
    }
}

// A refusal past a bound says which part and which bound, with its figure.
TEST_F(MadeWorkbooks, RefusalsNameTheBoundPassed) {
    const std::string main_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string strings_rel =
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    // Builds an xlsx whose sheet is `sheet_data` and whose shared strings are `items`, adding the
    // shared strings relationship to the workbook's relationships.
    auto with_strings = [&](const std::string& sheet_data, const std::string& items) {
        auto parts =
            sheet_test::xlsx_parts("<worksheet " + main_ns + "><sheetData>" + sheet_data + "</sheetData></worksheet>");
        parts[3].second.replace(parts[3].second.find("</Relationships>"), 0, strings_rel);
        parts.push_back({"xl/sharedStrings.xml", "<sst " + main_ns + ">" + items + "</sst>"});
        return parts;
    };
    const std::string shared_row = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)";
    // With max_cells 3 and max_text_bytes 10, the shared string table is held to three strings and
    // ten bytes of text, and the sheet to three cells and ten bytes.
    ss::Limits small;
    small.max_part_bytes = 2'000;
    small.max_cells = 3;
    small.max_text_bytes = 10;
    struct Case {
        const char* name;
        sheet_test::Parts parts;
        const char* error;
    };
    // Four strings pass three; "abcdef" and "ghijkl" make 12 bytes, past 10; a 2 by 2 sheet has
    // four cells; and a 3,000-byte cell makes the sheet part larger than 2,000 bytes.
    const Case cases[] = {
        {"four shared strings",
         with_strings(shared_row, "<si><t>a</t></si><si><t>b</t></si><si><t>c</t></si><si><t>d</t></si>"),
         "shared strings too large: xl/sharedStrings.xml holds more than 3 strings"},
        {"shared text", with_strings(shared_row, "<si><t>abcdef</t></si><si><t>ghijkl</t></si>"),
         "shared strings too large: xl/sharedStrings.xml holds more than 10 bytes of text"},
        {"cells", sheet_test::xlsx_parts(sheet_test::sheet_xml({{"a", "b"}, {"c", "d"}})),
         "sheet too large: more than 3 cells"},
        {"sheet text", sheet_test::xlsx_parts(sheet_test::sheet_xml({{"abcdef", "ghijkl"}})),
         "sheet too large: more than 10 bytes of text"},
        {"part", sheet_test::xlsx_parts(sheet_test::sheet_xml({{std::string(3'000, 'a')}})),
         "xl/worksheets/sheet1.xml is larger than 2000 bytes unpacked, the most one part of a workbook may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet_test::write_zip(dir / "bound.xlsx", c.parts);
        auto workbook = ss::open_workbook(dir / "bound.xlsx", small);
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_FALSE(range.ok());
        // Exact text: the refusal names the part, the bound and its figure.
        EXPECT_EQ(range.error(), c.error);
    }
    // Shared strings cost the sheet no text of its own: the same texts fit as shared ones.
    sheet_test::write_zip(dir / "shared.xlsx", with_strings(shared_row, "<si><t>abcdef</t></si><si><t>ghij</t></si>"));
    auto workbook = ss::open_workbook(dir / "shared.xlsx", small);
    ASSERT_OK(workbook);
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    EXPECT_EQ(dense(*range), (Rows{{"abcdef", "ghij"}}));
}

// content.xml of one OpenDocument table from its rows' XML.
std::string ods_content(const std::string& rows, const std::string& more_tables = {}) {
    // One table named "a", with `more_tables` after it inside the spreadsheet element.
    return R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="a">)" +
           rows + "</table:table>" + more_tables + "</office:spreadsheet></office:body></office:document-content>";
}

// An xlsx whose sheet is `sheet_data` and whose shared strings are `items`.
sheet_test::Parts xlsx_with_strings(const std::string& sheet_data, const std::string& items) {
    // The same construction as the with_strings lambda above, for use by later tests.
    const std::string main_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    auto parts =
        sheet_test::xlsx_parts("<worksheet " + main_ns + "><sheetData>" + sheet_data + "</sheetData></worksheet>");
    parts[3].second.replace(
        parts[3].second.find("</Relationships>"), 0,
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
    parts.push_back({"xl/sharedStrings.xml", "<sst " + main_ns + ">" + items + "</sst>"});
    return parts;
}

// One cell's text has a bound of its own, far below the sheet's: the refusal names
// the cell or the shared string, and comes before the text grows past the bound.
TEST_F(MadeWorkbooks, OneCellsTextIsRefusedPastItsOwnBound) {
    // The cell bound of 1,000 bytes sits far below the sheet's 100,000, so each case is refused
    // for one cell alone.
    ss::Limits limits;
    limits.max_cell_text_bytes = 1'000;
    limits.max_text_bytes = 100'000;
    const std::string big(5'000, 'x');
    const std::string tabs = [] {
        std::string s;
        for (int i = 0; i < 1'200; ++i) s += "<text:tab/>";
        return s;
    }();
    struct Case {
        const char* file;
        sheet_test::Parts parts;
        const char* error;
    };
    // Each refusal names where the text lies. B2 is in the written sheet and D4 comes from its
    // reference. Shared string 1 has two 600-byte runs, 1,200 bytes in all, though each run is
    // under the bound. C2 follows an empty row and two repeated empty cells, and A1 holds 1,200
    // tabs. B3 is the xlsb cell in row 2, column 1, counted from 0.
    const Case cases[] = {
        {"inline.xlsx", sheet_test::xlsx_parts(sheet_test::sheet_xml({{"Código", "Descrição"}, {"C1", big}})),
         "cell too large: cell B2 holds more than 1000 bytes of text, the most for one cell's text"},
        {"value.xlsx",
         sheet_test::xlsx_parts(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                R"(<sheetData><row r="4"><c r="D4" t="str"><v>)" +
                                big + "</v></c></row></sheetData></worksheet>"),
         "cell too large: cell D4 holds more than 1000 bytes of text, the most for one cell's text"},
        {"shared.xlsx",
         xlsx_with_strings(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)",
                           "<si><t>a</t></si><si><r><t>" + big.substr(0, 600) + "</t></r><r><t>" + big.substr(0, 600) +
                               "</t></r></si>"),
         "cell too large: shared string 1 holds more than 1000 bytes of text, the most for one cell's text"},
        {"paragraph.ods",
         {{"content.xml", ods_content("<table:table-row/><table:table-row><table:table-cell "
                                      "table:number-columns-repeated=\"2\"/><table:table-cell><text:p>" +
                                      big + "</text:p></table:table-cell></table:table-row>")}},
         "cell too large: cell C2 holds more than 1000 bytes of text, the most for one cell's text"},
        {"tabs.ods",
         {{"content.xml", ods_content("<table:table-row><table:table-cell><text:p>" + tabs +
                                      "</text:p></table:table-cell></table:table-row>")}},
         "cell too large: cell A1 holds more than 1000 bytes of text, the most for one cell's text"},
        {"inline.xlsb",
         sheet_test::xlsb_parts(sheet_test::xlsb_record(0, sheet_test::le_bytes(2, 4)) +
                                    sheet_test::xlsb_record(6, sheet_test::le_bytes(1, 4) + sheet_test::le_bytes(0, 4) +
                                                                   sheet_test::xlsb_text(big)),
                                ""),
         "cell too large: cell B3 holds more than 1000 bytes of text, the most for one cell's text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        sheet_test::write_zip(dir / c.file, c.parts);
        auto workbook = ss::open_workbook(dir / c.file, limits);
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_FALSE(range.ok());
        EXPECT_EQ(range.error(), c.error);
    }
}

// Many small cells past the sheet's bound are refused for the sheet's text, in
// each reader, and not as though one cell were large.
TEST_F(MadeWorkbooks, SheetTextRefusalSaysTheSheetsTextIsOver) {
    // Six cells of 10 bytes make 60 bytes against a sheet bound of 50. Each cell is far below the
    // cell bound, so the refusal is for the sheet.
    ss::Limits limits;
    limits.max_text_bytes = 50;
    const std::vector<std::vector<std::string>> rows(6, {"0123456789"});
    std::string ods_rows;
    for (const auto& row : rows)
        ods_rows +=
            "<table:table-row><table:table-cell><text:p>" + row[0] + "</text:p></table:table-cell></table:table-row>";
    sheet_test::write_zip(dir / "many.xlsx", sheet_test::xlsx_parts(sheet_test::sheet_xml(rows)));
    sheet_test::write_zip(dir / "many.ods", {{"content.xml", ods_content(ods_rows)}});
    for (const char* file : {"many.xlsx", "many.ods"}) {
        SCOPED_TRACE(file);
        auto workbook = ss::open_workbook(dir / file, limits);
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_FALSE(range.ok());
        EXPECT_EQ(range.error(), "sheet too large: more than 50 bytes of text");
    }
}

// The longest cell the office programs write, 32,767 characters, reads exactly in
// a 3-byte and a 4-byte script, as an inline string, a shared string and an ods cell.
TEST_F(MadeWorkbooks, LongestOfficeCellsReadExactly) {
    // Each unit is one character of 3 or 4 UTF-8 bytes, so 32,767 of them make 98,301 or 131,068
    // bytes.
    for (const std::string unit : {"\xE3\x82\xA2", "\xF0\x9F\x98\x80"}) {
        std::string text;
        for (int i = 0; i < 32'767; ++i) text += unit;
        sheet_test::write_zip(dir / "long.xlsx", sheet_test::xlsx_parts(sheet_test::sheet_xml({{text}})));
        sheet_test::write_zip(dir / "long-shared.xlsx",
                              xlsx_with_strings(R"(<row><c t="s"><v>0</v></c></row>)", "<si><t>" + text + "</t></si>"));
        sheet_test::write_zip(dir / "long.ods",
                              {{"content.xml", ods_content("<table:table-row><table:table-cell><text:p>" + text +
                                                           "</text:p></table:table-cell></table:table-row>")}});
        for (const char* file : {"long.xlsx", "long-shared.xlsx", "long.ods"}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(unit.size()) + "-byte script");
            auto workbook = ss::open_workbook(dir / file);
            ASSERT_OK(workbook);
            auto range = (*workbook)->read_sheet(0);
            ASSERT_OK(range);
            // EXPECT_TRUE on the comparison keeps gtest from printing the long texts when it
            // fails.
            EXPECT_TRUE(dense(*range) == Rows{{text}});
        }
    }
}

// Characters escaped as _xHHHH_ are UTF-16 units: a surrogate pair is one character.
TEST_F(MadeWorkbooks, EscapedSurrogatePairsJoin) {
    // Each written form is read twice, as an inline string and as a shared string. A high
    // surrogate followed by a low one joins into one character. A lone surrogate of either kind,
    // or one separated from its partner by text, becomes U+FFFD. In the high, high, low case, only
    // the first high surrogate is lone.
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"a_x0041__xD83D__xDE00__x0042_b",
         "aA\xF0\x9F\x98\x80"
         "Bb"},
        {"_xD83D_", "\xEF\xBF\xBD"},
        {"_xDE00_", "\xEF\xBF\xBD"},
        {"_xD83D_x_xDE00_",
         "\xEF\xBF\xBD"
         "x"
         "\xEF\xBF\xBD"},
        {"_xD83D__xD83D__xDE00_", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"_xDE00__xD83D_", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    std::string rows, items;
    Rows expected;
    int r = 1;
    // Row r has its inline string in A and, in B, shared string index r - 1, which names the item
    // built alongside it, so both columns should read the same.
    for (const auto& c : cases) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + c.written +
                "</t></is></c><c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r - 1) + "</v></c></row>";
        items += std::string("<si><t>") + c.written + "</t></si>";
        expected.push_back({c.read, c.read});
        ++r;
    }
    sheet_test::write_zip(dir / "escaped.xlsx", xlsx_with_strings(rows, items));
    auto workbook = ss::open_workbook(dir / "escaped.xlsx");
    ASSERT_OK(workbook);
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    EXPECT_EQ(dense(*range), expected);
}

// An ods is read in one pass for its names and first sheet; a first sheet refused
// stops that pass, and the sheets after it are still listed and read when asked for.
TEST_F(MadeWorkbooks, OdsWithARefusedFirstSheetStillReadsTheOthers) {
    // The 20-byte first cell passes the cell bound of 10; the second table stays within every
    // bound.
    ss::Limits limits;
    limits.max_cell_text_bytes = 10;
    const std::string rows = "<table:table-row><table:table-cell><text:p>" + std::string(20, 'x') +
                             "</text:p></table:table-cell></table:table-row>";
    const std::string second =
        R"(<table:table table:name="b"><table:table-row><table:table-cell><text:p>ok</text:p></table:table-cell></table:table-row></table:table>)";
    sheet_test::write_zip(dir / "first.ods", {{"content.xml", ods_content(rows, second)}});
    auto workbook = ss::open_workbook(dir / "first.ods", limits);
    ASSERT_OK(workbook);
    auto first = (*workbook)->read_sheet(0);
    // The first sheet is refused for its cell, but stopping that pass loses nothing else: sheet 1
    // reads, both names are listed, and index 2 is past the end.
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "cell too large: cell A1 holds more than 10 bytes of text, the most for one cell's text");
    auto later = (*workbook)->read_sheet(1);
    ASSERT_OK(later);
    EXPECT_EQ(dense(*later), (Rows{{"ok"}}));
    EXPECT_EQ((*workbook)->sheet_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE((*workbook)->read_sheet(2).ok());
}

TEST_F(MadeWorkbooks, InflatedPartsStopAtTheirDeclaredSize) {
    // Two thousand rows of one number cell each, so the inflated part is far longer than a
    // declared 1,000 bytes.
    const std::string rows = [] {
        std::string xml;
        for (int r = 1; r <= 2000; ++r) xml += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
        return xml;
    }();
    const std::string sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
        "</sheetData></worksheet>";
    // One attribute value of 5 MiB in a single tag.
    const std::string long_tag =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row><c r="A1" x=")" +
        std::string(5u << 20, 'a') + R"("/></row></sheetData></worksheet>)";
    struct Case {
        const char* name;
        std::string sheet_xml;
        std::uint32_t declared;  // 0: as written
        const char* error_part;
    };
    // under declares 1,000 bytes for a larger part, and over declares ten bytes more than the part
    // holds. tag keeps the written size and is refused for the length of its tag.
    const Case cases[] = {
        {"under.xlsx", sheet, 1000, "does not inflate to its declared 1000 bytes"},
        {"over.xlsx", sheet, static_cast<std::uint32_t>(sheet.size() + 10), "xl/worksheets/sheet1.xml"},
        {"tag.xlsx", long_tag, 0, "a tag runs past"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet_test::write_zip(dir / c.name, sheet_test::xlsx_parts(c.sheet_xml));
        // declare_size rewrites the entry's recorded unpacked size in the written file; 0 leaves
        // the size as written.
        if (c.declared) sheet_test::declare_size(dir / c.name, "xl/worksheets/sheet1.xml", c.declared);
        auto workbook = ss::open_workbook(dir / c.name);
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_FALSE(range.ok()) << range->rows.size();
        EXPECT_NE(range.error().find(c.error_part), std::string::npos) << range.error();
    }
}

// An xlsx written with '/' in its names and the same package written with '\' must give the same
// sheet name and cells.
TEST_F(MadeWorkbooks, PartNamesWrittenWithBackslashesAreFound) {
    const std::string main_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The sheet holds a shared string in A1 and serial 44197 under cell format 1, built-in date
    // 14, so both the shared strings part and the styles part must be found.
    auto parts = sheet_test::xlsx_parts("<worksheet " + main_ns +
                                        R"(><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>)"
                                        R"(<c r="B1" s="1"><v>44197</v></c></row></sheetData></worksheet>)");
    parts.push_back({"xl/sharedStrings.xml", "<sst " + main_ns + "><si><t>Código</t></si></sst>"});
    parts.push_back({"xl/styles.xml", "<styleSheet " + main_ns +
                                          R"(><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)"});
    auto workbook_rels = [&](const std::string& sheet_target) {
        return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
               R"(<Relationship Id="rId1" Type=")" +
               rel + R"(worksheet" Target=")" + sheet_target + R"("/><Relationship Id="rId2" Type=")" + rel +
               R"(sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type=")" + rel +
               R"(styles" Target="styles.xml"/></Relationships>)";
    };
    parts[3].second = workbook_rels("worksheets/sheet1.xml");
    sheet_test::write_zip(dir / "slashes.xlsx", parts);
    // The same package as some writers store it: every folder separated by "\",
    // in the entry names and in a relationship's target.
    for (auto& [name, bytes] : parts) std::replace(name.begin(), name.end(), '/', '\\');
    parts[3].second = workbook_rels("worksheets\\sheet1.xml");
    sheet_test::write_zip(dir / "backslashes.xlsx", parts);
    for (const char* file : {"slashes.xlsx", "backslashes.xlsx"}) {
        SCOPED_TRACE(file);
        auto workbook = ss::open_workbook(dir / file);
        ASSERT_OK(workbook);
        EXPECT_EQ((*workbook)->sheet_names(), std::vector<std::string>{"Planilha1"});
        auto range = (*workbook)->read_sheet(0);
        ASSERT_OK(range);
        EXPECT_EQ(dense(*range), (Rows{{"Código", "2021-01-01"}}));
    }
}

// Tens of thousands of number formats and cell formats: each cell format finds its
// number format by id, a later format of the same id winning, built-in ids kept.
TEST_F(MadeWorkbooks, ManyStylesGiveEachCellItsDateKind) {
    // Worked through: cell format 0 uses number format 164 + 39,999, defined with codes[39,999 %
    // 4] = "[hh]:mm:ss", so 44197.75 days show as 1060746:00:00 hours. Cell format 39,999 uses
    // 164, first defined as dd/mm/yyyy and then redefined as hh:mm, so it shows 18:00:00. Cell
    // format 40,000 uses built-in 14 and shows the date and time. Cell format 40,001 names id
    // 60,000, which nothing defines, so it stays 44197.75.
    constexpr std::uint32_t kFormats = 40'000;
    const char* const codes[] = {"dd/mm/yyyy", "0.00", "hh:mm", "[hh]:mm:ss"};
    // Cell format j uses number format 164 + (kFormats - 1 - j); the two after them
    // use the built-in date 14 and an id nothing defines.
    auto format_of_xf = [&](std::uint32_t xf) -> std::uint32_t {
        if (xf < kFormats) return 164 + (kFormats - 1 - xf);
        return xf == kFormats ? 14 : 60'000;
    };
    // Cell formats 1, 2 and 3 map to codes[2], codes[1] and codes[0], that is hh:mm, 0.00 and
    // dd/mm/yyyy, giving 18:00:00, 44197.75 and 2021-01-01 18:00:00.
    const std::uint32_t styles[] = {0, 1, 2, 3, kFormats - 1, kFormats, kFormats + 1};
    const Rows expected = {{"1060746:00:00", "18:00:00", "44197.75", "2021-01-01 18:00:00", "18:00:00",
                            "2021-01-01 18:00:00", "44197.75"}};

    const std::string main_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    std::string styles_xml = "<styleSheet " + main_ns + "><numFmts>";
    std::string styles_bin;
    auto add_format = [&](std::uint32_t id, const std::string& code) {
        styles_xml += R"(<numFmt numFmtId=")" + std::to_string(id) + R"(" formatCode=")" + code + R"("/>)";
        styles_bin += sheet_test::xlsb_record(44, sheet_test::le_bytes(id, 2) + sheet_test::xlsb_text(code));
    };
    // Ids 164 to 40,163 cycle through the four codes; the same list goes into both the XML and the
    // binary styles.
    for (std::uint32_t i = 0; i < kFormats; ++i) add_format(164 + i, codes[i % 4]);
    add_format(164, "hh:mm");
    styles_xml += "</numFmts><cellXfs>";
    // Record 617 carries the count of cell formats, kFormats + 2, and each record 47 after it
    // gives one cell format's number format id.
    styles_bin += sheet_test::xlsb_record(617, sheet_test::le_bytes(kFormats + 2, 4));
    for (std::uint32_t xf = 0; xf < kFormats + 2; ++xf) {
        styles_xml += R"(<xf numFmtId=")" + std::to_string(format_of_xf(xf)) + R"("/>)";
        styles_bin +=
            sheet_test::xlsb_record(47, sheet_test::le_bytes(0xFFFF, 2) + sheet_test::le_bytes(format_of_xf(xf), 2));
    }
    styles_xml += "</cellXfs></styleSheet>";
    styles_bin += sheet_test::xlsb_record(618);

    std::string sheet_xml = "<worksheet " + main_ns + R"(><sheetData><row r="1">)";
    std::string sheet_bin = sheet_test::xlsb_record(0, sheet_test::le_bytes(0, 4));
    double serial = 44197.75;
    std::uint64_t serial_bits = 0;
    // The binary number cell holds the double's 8 bytes, copied out through memcpy.
    std::memcpy(&serial_bits, &serial, sizeof serial);
    // One cell per style in row 1, column by column, in both formats.
    for (std::uint32_t col = 0; col < std::size(styles); ++col) {
        sheet_xml += R"(<c r=")" + sheet_test::column_name(col) + R"(1" s=")" + std::to_string(styles[col]) +
                     R"("><v>44197.75</v></c>)";
        sheet_bin += sheet_test::xlsb_record(5, sheet_test::le_bytes(col, 4) + sheet_test::le_bytes(styles[col], 4) +
                                                    sheet_test::le_bytes(serial_bits, 8));
    }
    sheet_xml += "</row></sheetData></worksheet>";

    auto xlsx = sheet_test::xlsx_parts(sheet_xml);
    xlsx.push_back({"xl/styles.xml", styles_xml});
    // The styles relationship takes rId2 and is added to the workbook's relationships.
    xlsx[3].second.replace(
        xlsx[3].second.find("</Relationships>"), 0,
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)");
    sheet_test::write_zip(dir / "styles.xlsx", xlsx);
    sheet_test::write_zip(dir / "styles.xlsb", sheet_test::xlsb_parts(sheet_bin, styles_bin));
    for (const char* file : {"styles.xlsx", "styles.xlsb"}) {
        SCOPED_TRACE(file);
        auto workbook = ss::open_workbook(dir / file);
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_OK(range);
        EXPECT_EQ(dense(*range), expected);
    }
}

}  // namespace

namespace {

// Reads issues.xls through read_xls directly, then gives it cut and scrambled copies of the same
// bytes.
TEST(XlsFormulaResults, ReadsCachedResultsAndRefusesDamagedFiles) {
    std::ifstream in(kShared / "issues.xls", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // read_xls takes the file's bytes directly, with default limits.
    auto workbook = ss::detail::read_xls(file, {});
    ASSERT_OK(workbook);
    ASSERT_EQ((*workbook)->sheet_names().front(), "datatypes");
    auto results = (*workbook)->read_sheet(0);
    ASSERT_OK(results);
    ASSERT_GE(results->rows.size(), 4u);
    // Rows 2 and 3 are formula cells in this file; what is read is their cached results, the text
    // "ab" and the boolean false.
    EXPECT_EQ(ss::text_at(results->rows[2], 0), "ab");
    EXPECT_EQ(ss::text_at(results->rows[3], 0), "false");
    // The index equal to the number of sheets is one past the end.
    EXPECT_FALSE((*workbook)->read_sheet((*workbook)->sheet_names().size()).ok());

    // Cut or scrambled files end in an error, never a read outside the bytes.
    std::vector<std::string> damaged = {"", "short", file.substr(0, 512), file.substr(0, 4096),
                                        file.substr(0, file.size() / 2)};
    std::string looped = file;
    for (std::size_t i = 0x4C; i < 0x4C + 4 * 109; ++i) looped[i] = '\x01';  // every FAT sector is sector 1
    damaged.push_back(looped);
    for (const auto& bytes : damaged) {
        auto read = ss::detail::read_xls(bytes, {});
        // Either stage may refuse; the test fails only if both the open and the read succeed on
        // damaged bytes.
        EXPECT_FALSE(read.ok() && (*read)->read_sheet(0).ok()) << bytes.size();
    }
}

}  // namespace

namespace {

using sheet_test::le_bytes;
using sheet_test::xlsb_record;
using sheet_test::xlsb_text;

// A record header declaring `size` bytes of body, whatever follows it in the part.
using test_support::hostile::xlsb_head;

// An XLWideString of `count` units of `unit` (little-endian).
std::string xlsb_units(std::size_t count, char16_t unit) {
    // A 4-byte count of units, then each unit as 2 little-endian bytes; reserve makes room for all
    // of them at once.
    std::string out = le_bytes(count, 4);
    out.reserve(out.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) out += le_bytes(unit, 2);
    return out;
}

// An xlsb whose sheet is `sheet_records` and whose shared strings part holds `items`.
sheet_test::Parts xlsb_with_strings(const std::string& sheet_records, const std::string& items) {
    // parts[2] holds the workbook's relationships in the xlsb fixture, and the shared strings
    // relationship is added to it as rId3.
    auto parts = sheet_test::xlsb_parts(sheet_records, "");
    parts[2].second.replace(
        parts[2].second.find("</Relationships>"), 0,
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.bin"/>)");
    parts.push_back({"xl/sharedStrings.bin", items});
    return parts;
}

// A shared string item, record 19: a zero flag byte, then the text.
std::string sst_item(const std::string& text) { return xlsb_record(19, std::string(1, '\0') + xlsb_text(text)); }
std::string cell_isst(std::uint32_t col, std::uint32_t index) {
    // A record 7 cell in column `col`, style 0, naming shared string `index`.
    return xlsb_record(7, le_bytes(col, 4) + le_bytes(0, 4) + le_bytes(index, 4));
}

class XlsbRecords : public TempDir {
protected:
    // The first sheet's rows, or the error of opening the workbook or reading the sheet.
    std::pair<Rows, std::string> read(const sheet_test::Parts& parts, const ss::Limits& limits) {
        // Every call writes the same made.xlsb, so each read sees only the parts passed to it.
        sheet_test::write_zip(dir / "made.xlsb", parts);
        auto workbook = ss::open_workbook(dir / "made.xlsb", limits);
        // The error is the open's or the read's; an empty text means both succeeded.
        if (!workbook) return {{}, workbook.error()};
        auto range = (*workbook)->read_sheet(0);
        if (!range) return {{}, range.error()};
        return {dense(*range), ""};
    }
};

// A record that carries text is judged from its declared size: past what a text
// within the cell bound can need, it is refused before its body is read, so a
// record declaring far more than the part holds is refused as too large, not cut short.
TEST_F(XlsbRecords, TextRecordsPastTheCellBoundAreRefusedFromTheirHeader) {
    ss::Limits limits;
    limits.max_cell_text_bytes = 1'000;
    // Row 2 counted from 0, and a cell head for column 1 with style 0, so a cell written after
    // both is B3.
    const std::string row2 = xlsb_record(0, le_bytes(2, 4));
    const std::string cell_b = le_bytes(1, 4) + le_bytes(0, 4);
    // 200 MiB, far past what a 1,000-byte text can need; the parts hold only a few bytes after
    // each such header.
    const std::uint32_t huge = 200u << 20;
    struct Case {
        const char* name;
        sheet_test::Parts parts;
        const char* error;
    };
    // Each declaring case is followed by only its fixed fields, yet each refusal names its cell,
    // string or format, not a truncation. The formula case is a whole record of 600,000 units,
    // refused for its real size.
    const Case cases[] = {
        {"string cell declaring 200 MiB", sheet_test::xlsb_parts(row2 + xlsb_head(6, huge) + cell_b, ""),
         "cell too large: cell B3 holds more than 1000 bytes of text, the most for one cell's text"},
        {"rich string cell declaring 200 MiB",
         sheet_test::xlsb_parts(row2 + xlsb_head(62, huge) + cell_b + std::string(1, '\0'), ""),
         "cell too large: cell B3 holds more than 1000 bytes of text, the most for one cell's text"},
        {"formula text result of 600,000 CJK units",
         sheet_test::xlsb_parts(row2 + xlsb_record(8, cell_b + xlsb_units(600'000, u'\u4E00') + std::string(14, '\0')),
                                ""),
         "cell too large: cell B3 holds more than 1000 bytes of text, the most for one cell's text"},
        {"shared string declaring 200 MiB",
         xlsb_with_strings(row2 + cell_isst(0, 0), sst_item("a") + xlsb_head(19, huge) + std::string(1, '\0')),
         "cell too large: shared string 1 holds more than 1000 bytes of text, the most for one cell's text"},
        {"number format declaring 200 MiB", sheet_test::xlsb_parts(row2, xlsb_head(44, huge) + le_bytes(164, 2)),
         "cell too large: number format 164 holds more than 1000 bytes of text, the most for one cell's text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.parts, limits).second, c.error);
    }
    // In the workbook part, a sheet's entry is refused when the workbook opens.
    auto parts = sheet_test::xlsb_parts(row2, "");
    // The fixture already lists one sheet, so this entry is sheet 2; it is judged when the
    // workbook part is read at open.
    parts[1].second += xlsb_head(156, huge) + le_bytes(0, 8);
    EXPECT_EQ(read(parts, limits).second,
              "cell too large: the name of sheet 2 holds more than 1000 bytes of text, the most for one cell's text");

    // The longest texts within the bound still read, in a cell, a formula result and a rich string.
    const std::string longest(1'000, 'x');
    const std::string formula_tail = le_bytes(0, 2) + le_bytes(0, 4) + le_bytes(0, 4);
    // B3 holds a string cell, C3 a formula with a text result and its tail of fields, and D3 a
    // rich string with its flag byte and the fields after its text.
    const auto within = read(
        sheet_test::xlsb_parts(row2 + xlsb_record(6, cell_b + xlsb_text(longest)) +
                                   xlsb_record(8, le_bytes(2, 4) + le_bytes(0, 4) + xlsb_text(longest) + formula_tail) +
                                   xlsb_record(62, le_bytes(3, 4) + le_bytes(0, 4) + std::string(1, '\x01') +
                                                       xlsb_text(longest) + le_bytes(1, 4) + le_bytes(0, 4)),
                               ""),
        limits);
    EXPECT_EQ(within.second, "");
    EXPECT_TRUE(within.first == (Rows{{longest, longest, longest}}));
}

// Texts are UTF-16 units: ASCII, other scripts, surrogate pairs and lone
// surrogates (each U+FFFD), wherever they stand in the text.
TEST_F(XlsbRecords, TextsAreDecodedFromUtf16) {
    // In the last case, a high surrogate before c, a low one after c and a high one at the very
    // end each become U+FFFD; the valid pair in the third case joins.
    const struct {
        std::u16string units;
        std::string text;
    } cases[] = {
        {u"plain", "plain"},
        {u"\u4E00ab",
         "\xE4\xB8\x80"
         "ab"},
        {u"ab\u4E00\xD83D\xDE00", "ab\xE4\xB8\x80\xF0\x9F\x98\x80"},
        {std::u16string{u'a', 0xD83D, u'c', 0xDE00, u'd', 0xD83D},
         "a\xEF\xBF\xBD"
         "c\xEF\xBF\xBD"
         "d\xEF\xBF\xBD"},
    };
    std::string sheet;
    Rows expected;
    std::uint32_t row = 0;
    for (const auto& c : cases) {
        // A 4-byte count of units, then each unit as 2 little-endian bytes, in a row of its own
        // per case.
        std::string units = le_bytes(c.units.size(), 4);
        for (char16_t unit : c.units) units += le_bytes(unit, 2);
        sheet += xlsb_record(0, le_bytes(row++, 4)) + xlsb_record(6, le_bytes(0, 4) + le_bytes(0, 4) + units);
        expected.push_back({c.text});
    }
    const auto [rows, error] = read(sheet_test::xlsb_parts(sheet, ""), {});
    EXPECT_EQ(error, "");
    EXPECT_TRUE(rows == expected);
}

// An unused record of exactly `length` bytes, header included (length of 3 or more).
std::string xlsb_filler(std::size_t length) {
    // The record header's length depends on its body's size, so each header length from 2 to 5 is
    // tried until the whole record comes to `length`. Record 0x11 is among the types the reader
    // passes over; if no header length fits, the result is empty.
    for (std::size_t header = 2; header <= 5; ++header) {
        std::string record = xlsb_record(0x11, std::string(length - header, '\0'));
        if (record.size() == length) return record;
    }
    return {};
}

// Records of a type the reader does not use stream past unheld: several far larger
// than the import's whole budget read as though they were not there. A record
// whose header or body falls across the part's chunks (64 KiB as the archive hands
// them over) is read whole, wherever the boundary cuts it.
TEST_F(XlsbRecords, UnusedRecordsStreamPastAndRecordsSpanChunks) {
    // An 8 MiB budget against three unused records of 12 MiB each, 36 MiB in all, which must
    // stream past without being held.
    ss::Limits limits;
    limits.max_import_bytes = 8u << 20;
    const std::uint32_t unused_size = 12u << 20;
    std::string sheet =
        xlsb_record(0, le_bytes(0, 4)) + xlsb_record(6, le_bytes(0, 4) + le_bytes(0, 4) + xlsb_text("a"));
    for (std::uint32_t type : {0x2A0u, 0x11u, 0x3FFFu})
        sheet += xlsb_head(type, unused_size) + std::string(unused_size, '\0');
    Rows expected{{"a"}};
    // A string cell of 200 units has a 3-byte header and follows a row header of 6
    // bytes: the boundary falls after the cell header's first, second and third
    // byte, inside its body, and (a cell starting 3 bytes past it) inside the row header.
    const std::ptrdiff_t cell_before_boundary[] = {1, 2, 3, 4, 100, -3};
    std::uint32_t row = 1;
    for (std::ptrdiff_t cut : cell_before_boundary) {
        // The boundary is at least one whole chunk past the current end: with 70,000 bytes
        // written, it is 3 × 65,536 = 196,608. The filler makes the row header end, and the cell
        // begin, `cut` bytes before it: 196,608 - 1 - 70,000 - 6 = 126,601 bytes of filler for a
        // cut of 1.
        const auto boundary = static_cast<std::ptrdiff_t>((sheet.size() / 65'536 + 2) * 65'536);
        const std::string row_header = xlsb_record(0, le_bytes(row, 4));
        sheet += xlsb_filler(static_cast<std::size_t>(boundary - cut - static_cast<std::ptrdiff_t>(sheet.size()) -
                                                      static_cast<std::ptrdiff_t>(row_header.size()))) +
                 row_header;
        // Each row's 200-character text uses its own letter, so a cell read from the wrong place
        // shows up.
        const std::string text(200, static_cast<char>('a' + row));
        sheet += xlsb_record(6, le_bytes(0, 4) + le_bytes(0, 4) + xlsb_text(text));
        expected.push_back({text});
        ++row;
    }
    const auto [rows, error] = read(sheet_test::xlsb_parts(sheet, ""), limits);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(rows == expected);

    // An unused record cut short by the part's end is still damage.
    EXPECT_EQ(read(sheet_test::xlsb_parts(xlsb_head(0x2A0, 1'000) + std::string(10, '\0'), ""), limits).second,
              "truncated record at the end of xl/worksheets/sheet1.bin");
}

// A record longer than any workbook writes is refused from its header, before its
// body is inflated: past what a used record's reader looks at, or of a type no
// reader uses. Exactly the bound still streams past.
TEST_F(XlsbRecords, RecordsLongerThanAnyWorkbookWritesAreRefusedFromTheirHeader) {
    // 16 MiB is the most any workbook record needs; a record of exactly that size streams past.
    const std::uint32_t bound = 16u << 20;
    const std::string row = xlsb_record(0, le_bytes(0, 4));
    const std::string text_cell = xlsb_record(6, le_bytes(0, 4) + le_bytes(0, 4) + xlsb_text("a"));
    EXPECT_EQ(read(sheet_test::xlsb_parts(row + text_cell + xlsb_head(0x2A0, bound) + std::string(bound, '\0'), ""), {})
                  .second,
              "");
    // Each size passes the bound: record 672 by one byte, record 16383 at 268,435,455 bytes, and a
    // number cell by 17 bytes, so even after the 16 it reads, the rest is one byte past the bound.
    const struct {
        std::uint32_t type;
        std::uint32_t size;
        std::string text;
    } cases[] = {
        {0x2A0, bound + 1,
         "record too large: record 672 in xl/worksheets/sheet1.bin holds 16777217 bytes, more than the 16777216 any "
         "workbook record needs"},
        {0x3FFF, (1u << 28) - 1,
         "record too large: record 16383 in xl/worksheets/sheet1.bin holds 268435455 bytes, more than the 16777216 "
         "any workbook record needs"},
        // A number cell looks at its 16 bytes; the rest would pass unread.
        {5, bound + 17,
         "record too large: record 5 in xl/worksheets/sheet1.bin holds 16777233 bytes, more than the 16777216 any "
         "workbook record needs"},
    };
    // Only 16 bytes follow each header, so reading the body first would end in a truncated record;
    // getting the size text shows the refusal comes from the header.
    for (const auto& c : cases) {
        // Only the header and the bytes looked at are in the part: the refusal comes first.
        EXPECT_EQ(read(sheet_test::xlsb_parts(row + xlsb_head(c.type, c.size) + std::string(16, '\0'), ""), {}).second,
                  c.text)
            << c.type;
    }
}

// Shared strings are counted before they are held: one empty string past the count
// bound is refused with the count, and a table past its chunks of room reads back
// every string, empty ones included.
TEST_F(XlsbRecords, SharedStringsAreCountedAndReadBack) {
    ss::Limits limits;
    limits.max_cells = 1'000;
    std::string empties;
    // 1,001 empty items, one past max_cells of 1,000, which also bounds the number of shared
    // strings.
    for (int i = 0; i < 1'001; ++i) empties += sst_item("");
    EXPECT_EQ(read(xlsb_with_strings(xlsb_record(0, le_bytes(0, 4)), empties), limits).second,
              "shared strings too large: xl/sharedStrings.bin holds more than 1000 strings");

    std::string items;
    // 70,000 items; every index divisible by 3 is an empty string.
    for (std::uint32_t i = 0; i < 70'000; ++i) items += sst_item(i % 3 == 0 ? "" : "s" + std::to_string(i));
    std::string sheet = xlsb_record(0, le_bytes(0, 4));
    // Worked from the rule: 3 is the only pick divisible by 3, so it reads empty, while 1, 4,096,
    // 4,097, 65,536 and 69,998 read as "s" and their index. The picks sit on both sides of 4,096
    // and beyond 65,536.
    const std::uint32_t picked[] = {1, 3, 4'096, 4'097, 65'536, 69'998};
    Rows expected(1);
    for (std::uint32_t col = 0; col < std::size(picked); ++col) {
        sheet += cell_isst(col, picked[col]);
        expected[0].push_back(picked[col] % 3 == 0 ? "" : "s" + std::to_string(picked[col]));
    }
    const auto [rows, error] = read(xlsb_with_strings(sheet, items), {});
    EXPECT_EQ(error, "");
    EXPECT_TRUE(rows == expected);
}

// The import's budget is the net under every bound: an ordinary workbook of 100,000
// shared strings that every other bound accepts is refused with the budget's text
// once the budget is smaller than its table.
TEST_F(XlsbRecords, TheBudgetRefusesAnOrdinaryWorkbookOnItsOwn) {
    std::string items, sheet;
    // 100,000 strings of "PRODUTO " and a number, ten rows each naming one of the first ten.
    for (std::uint32_t i = 0; i < 100'000; ++i) items += sst_item("PRODUTO " + std::to_string(i));
    for (std::uint32_t row = 0; row < 10; ++row) sheet += xlsb_record(0, le_bytes(row, 4)) + cell_isst(0, row);
    const auto parts = xlsb_with_strings(sheet, items);
    // Under the default limits the same parts read without error.
    EXPECT_EQ(read(parts, {}).second, "");
    ss::Limits limits;
    // 512 KiB is below the table's size, and the refusal names the shared strings part and that
    // figure.
    limits.max_import_bytes = 512 * 1024;
    EXPECT_EQ(read(parts, limits).second,
              "workbook too large: reading xl/sharedStrings.bin needs more than 524288 bytes of memory");
}

// The first sheet's range, or the refusal of the open or of the read.
util::Result<ss::SheetRange> first_sheet(const fs::path& path, const ss::Limits& limits) {
    auto workbook = ss::open_workbook(path, limits);
    // take_error moves the open's error into a result of the range's type.
    if (!workbook) return std::move(workbook).take_error();
    return (*workbook)->read_sheet(0);
}

class ImportBudget : public TempDir {};

// Under a small memory budget, ordinary workbooks that every other bound accepts
// are refused by the budget alone, in every reader, naming the part being read:
// the cells' blocks pass it while their texts fit, or the first block of texts
// does; the same files read whole under the default budget.
TEST_F(ImportBudget, RefusesOrdinaryWorkbooksThatEveryOtherBoundAccepts) {
    // Ten columns of 3,000 rows, each cell the distinct number r × 10 + c written as text.
    constexpr int kRows = 3'000, kCols = 10;  // 30,000 short texts
    std::vector<std::vector<std::string>> rows(kRows, std::vector<std::string>(kCols));
    std::string ods_rows, xlsb_records;
    std::vector<sheet_test::BiffCell> xls_cells;
    for (int r = 0; r < kRows; ++r) {
        ods_rows += "<table:table-row>";
        xlsb_records += sheet_test::xlsb_record(0, sheet_test::le_bytes(static_cast<std::uint64_t>(r), 4));
        for (int c = 0; c < kCols; ++c) {
            rows[r][c] = std::to_string(r * kCols + c);
            ods_rows += "<table:table-cell><text:p>" + rows[r][c] + "</text:p></table:table-cell>";
            xlsb_records +=
                sheet_test::xlsb_record(6, sheet_test::le_bytes(static_cast<std::uint64_t>(c), 4) +
                                               sheet_test::le_bytes(0, 4) + sheet_test::xlsb_text(rows[r][c]));
            // The xls file holds the same values as number cells.
            xls_cells.push_back({sheet_test::BiffCell::number, static_cast<std::uint16_t>(r),
                                 static_cast<std::uint16_t>(c), static_cast<double>(r * kCols + c), "", 0});
        }
        ods_rows += "</table:table-row>";
    }
    // 100 shared strings, each used by the only cell of one row.
    std::string items, shared_rows;
    for (int i = 0; i < 100; ++i) {
        items += "<si><t>" + std::to_string(i) + "</t></si>";
        shared_rows += "<row><c t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
    }
    sheet_test::write_zip(dir / "cells.xlsx", sheet_test::xlsx_parts(sheet_test::sheet_xml(rows)));
    sheet_test::write_zip(dir / "cells.ods", {{"content.xml", ods_content(ods_rows)}});
    sheet_test::write_zip(dir / "strings.xlsx", xlsx_with_strings(shared_rows, items));
    sheet_test::write_zip(dir / "cells.xlsb", sheet_test::xlsb_parts(xlsb_records, ""));
    std::ofstream(dir / "cells.xls", std::ios::binary) << sheet_test::biff8_workbook("Planilha1", xls_cells);

    struct Case {
        const char* file;
        std::uint64_t budget;
        const char* part;  // null where the reader names its part as it chooses
    };
    const Case cases[] = {
        {"cells.xlsx", 2u << 20, "xl/worksheets/sheet1.xml"},  // the texts' block fits, the cells' blocks do not
        {"cells.xlsx", 1u << 20, "xl/worksheets/sheet1.xml"},  // the first block of texts passes it
        {"cells.ods", 2u << 20, "content.xml"},
        {"cells.ods", 1u << 20, "content.xml"},
        {"strings.xlsx", 1u << 20, "xl/sharedStrings.xml"},
        {"cells.xlsb", 2u << 20, nullptr},
        {"cells.xls", 2u << 20, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + std::to_string(c.budget));
        // The file must read whole under the default limits before it is checked against the small
        // budget.
        ASSERT_OK(first_sheet(dir / c.file, {}));
        ss::Limits limits;
        limits.max_import_bytes = c.budget;
        auto refused = first_sheet(dir / c.file, limits);
        ASSERT_FALSE(refused.ok());
        // The figure in the text is the budget exactly: 2u << 20 gives "needs more than 2097152
        // bytes of memory".
        const std::string tail = " needs more than " + std::to_string(c.budget) + " bytes of memory";
        if (c.part) {
            EXPECT_EQ(refused.error(), "workbook too large: reading " + std::string(c.part) + tail);
        } else {
            EXPECT_TRUE(refused.error().starts_with("workbook too large: reading ")) << refused.error();
            EXPECT_TRUE(refused.error().ends_with(tail)) << refused.error();
        }
    }
}

// What a range keeps stays counted while the range lives, its builder gone, and only then.
TEST_F(ImportBudget, ARangesTextsAndArraysStayChargedWhileItLives) {
    // A 64 MiB budget made current through the scope, so the builder and the range it yields
    // charge it.
    auto budget = std::make_shared<ss::detail::MemoryBudget>(64u << 20);
    ss::detail::BudgetScope scope(budget);
    const ss::Limits limits;
    {
        std::optional<ss::SheetRange> range;
        {
            // Two cells, A1 "a" and B6 "b", cover rows 0 to 5 and columns 0 to 1, so the dense
            // range is six rows of two.
            ss::detail::RangeBuilder builder(limits);
            ASSERT_OK(builder.add(0, 0, "a"));
            ASSERT_OK(builder.add(5, 1, "b"));
            auto finished = builder.finish();
            ASSERT_OK(finished);
            // The range is moved out, and the builder is destroyed at the end of this block,
            // before the held figure is read.
            range = std::move(*finished);
        }
        // The block of texts, two cells and the starts of six rows.
        EXPECT_EQ(budget->held(), (std::uint64_t{1} << 20) + 2 * sizeof(ss::Cell) + 7 * sizeof(std::size_t));
        EXPECT_EQ(dense(*range), (Rows{{"a", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", "b"}}));
    }
    // Once the range is gone nothing is held, while the peak shows that the block of texts was
    // charged while the range lived.
    EXPECT_EQ(budget->held(), 0u);
    EXPECT_GT(budget->peak(), std::uint64_t{1} << 20);
}

// Repeats of an OpenDocument cell are judged, across and down, against the sheet and
// the bounds before anything is gathered; a repeated text is kept once.
TEST_F(MadeWorkbooks, OdsRepeatsAreJudgedBeforeAnythingIsGathered) {
    // One cell element repeated across `cols` columns, holding `text`.
    auto cell = [](std::uint64_t cols, const std::string& text) {
        return "<table:table-cell table:number-columns-repeated=\"" + std::to_string(cols) + "\"><text:p>" + text +
               "</text:p></table:table-cell>";
    };
    // One row element repeated `repeat` times.
    auto row = [](std::uint64_t repeat, const std::string& cells) {
        return "<table:table-row table:number-rows-repeated=\"" + std::to_string(repeat) + "\">" + cells +
               "</table:table-row>";
    };
    // 16,380 empty columns, four short of the sheet's 16,384.
    const std::string empty_cells = "<table:table-cell table:number-columns-repeated=\"16380\"/>";
    const std::string long_text(1'000, 'x');
    struct Case {
        const char* name;
        std::string rows;
        const char* error;
    };
    // Worked numbers: 16,777,213 columns run past column 16,384, so the first outside is 16,385;
    // 16,380 empty columns then 5 text cells reach 16,385; 16,380 + 1 + 16,380 = 32,761 empty
    // columns put the text at 32,762; 3 + 1,048,574 rows end at 1,048,577, one past 1,048,576;
    // 1,048,576 × 16,384 cells far exceed 16,777,216; a million rows of 10 + 10 cells reach 20
    // million with the second text; 40,000 × 16 × 1,000 bytes = 640,000,000 pass 536,870,912.
    const Case cases[] = {
        {"one text across 16,777,213 columns of a repeated row", row(2, cell(16'777'213, "x")),
         "cell outside the sheet limits (row 1, column 16385)"},
        {"the same on a row of its own, after 4 rows", row(4, "") + row(1, cell(16'777'213, "x")),
         "cell outside the sheet limits (row 5, column 16385)"},
        {"a text past the last column", row(1, empty_cells + cell(5, "x")),
         "cell outside the sheet limits (row 1, column 16385)"},
        {"a text starting past the last column",
         row(1, empty_cells + "<table:table-cell/>" + empty_cells + cell(1, "x")),
         "cell outside the sheet limits (row 1, column 32762)"},
        {"a row repeated past the last row", row(3, "") + row(1'048'574, cell(1, "a") + cell(2, "b")),
         "cell outside the sheet limits (row 1048577, column 1)"},
        {"a text below the last row", row(1'048'576, "") + row(1, cell(1, "x")),
         "cell outside the sheet limits (row 1048577, column 1)"},
        {"rows past the sheet in repeats that wrap",
         row(18'446'744'073'709'551'615u, "") + row(2, "") + row(1, cell(1, "x")),
         "cell outside the sheet limits (row 18446744073709551615, column 1)"},
        {"repeats inside the sheet past the cell bound", row(1'048'576, cell(16'384, "x")),
         "sheet too large: more than 16777216 cells"},
        {"the cell bound reached by the second text of the row", row(1'000'000, cell(10, "a") + cell(10, "b")),
         "sheet too large: more than 16777216 cells"},
        {"repeats inside the sheet past the sheet's text", row(40'000, cell(16, long_text)),
         "sheet too large: more than 536870912 bytes of text"},
    };
    // Every case reads under the default limits, whose figures the refusals quote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet_test::write_zip(dir / "repeats.ods", {{"content.xml", ods_content(c.rows)}});
        auto workbook = ss::open_workbook(dir / "repeats.ods");
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_FALSE(range.ok());
        EXPECT_EQ(range.error(), c.error);
    }

    // Within the sheet: a text repeated across a repeated row, beside a typed value,
    // with the empty cells and rows writers repeat to the sheet's last column and row.
    const std::string trailing = "<table:table-cell table:number-columns-repeated=\"16379\"/>";
    // Three GOL cells, two floats and 16,379 empty cells make exactly 16,384 columns, and 2 +
    // 1,048,574 rows make exactly 1,048,576, so nothing passes the sheet and the empty repeats add
    // no content.
    sheet_test::write_zip(
        dir / "repeats.ods",
        {{"content.xml",
          ods_content(row(2, cell(3, "GOL") +
                                 "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" "
                                 "office:value=\"7\"><text:p>7,00</text:p></table:table-cell>" +
                                 trailing) +
                      row(1'048'574, "<table:table-cell table:number-columns-repeated=\"16384\"/>"))}});
    auto workbook = ss::open_workbook(dir / "repeats.ods");
    ASSERT_OK(workbook);
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    EXPECT_EQ(dense(*range), (Rows{{"GOL", "GOL", "GOL", "7", "7"}, {"GOL", "GOL", "GOL", "7", "7"}}));
    // Row 1's third cell and row 0's first point at the same text buffer, so the repeated text is
    // stored once.
    EXPECT_EQ(range->rows[1][2].text.data(), range->rows[0][0].text.data());
}

// A refusal quotes the file's own text (a cell reference, a sheet's or a part's
// name) cut to its first 32 characters.
TEST_F(MadeWorkbooks, RefusalsQuoteTheFilesTextCutShort) {
    struct QuoteCase {
        std::string text, quoted;
    };
    const std::string cedilla = "\xC3\xA7", smile = "\xF0\x9F\x98\x80";
    auto times = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    // Texts of up to 32 characters come back whole; longer ones keep 32 characters and gain "…".
    // Characters are UTF-8 sequences, so 40 two-byte characters keep 32 of them, and "A" with 31
    // four-byte characters makes 32. Bytes that do not form UTF-8 count one each, and an
    // incomplete sequence at the end of a short text is kept as it is.
    for (const auto& c : std::vector<QuoteCase>{
             {"", ""},
             {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
             {std::string(32, 'A'), std::string(32, 'A')},
             {std::string(33, 'A'), std::string(32, 'A') + "…"},
             {times(cedilla, 40), times(cedilla, 32) + "…"},
             {"A" + times(smile, 40), "A" + times(smile, 31) + "…"},
             {std::string(40, '\xFF'), std::string(32, '\xFF') + "…"},                // not UTF-8: a byte each
             {std::string(40, '\x80'), std::string(32, '\x80') + "…"},                // stray continuation bytes
             {std::string(31, 'A') + "\xE3\x82", std::string(31, 'A') + "\xE3\x82"},  // cut short at the end
         })
        EXPECT_EQ(ss::detail::quote_of_file(c.text), c.quoted) << c.text;

    // As long as a tag may be (a longer one is refused as a tag before it is read).
    const std::string reference(1'000'000, 'Z');
    // The sheet name is "Planilha " and 5,000 P's; the refusal keeps its first 32 characters,
    // "Planilha " and 23 P's.
    const std::string name = "Planilha " + std::string(5'000, 'P');
    const std::string main_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    auto named_sheet = sheet_test::xlsx_parts(sheet_test::sheet_xml({{"a"}}));
    // Renames the sheet in the workbook part, then drops the worksheet part, so the named sheet
    // has no part to read.
    for (auto& [part, xml] : named_sheet)
        if (part == "xl/workbook.xml") xml.replace(xml.find("Planilha1"), 9, name);
    std::erase_if(named_sheet, [](const auto& part) { return part.first == "xl/worksheets/sheet1.xml"; });
    // A package whose root relationship targets a name of 100,000 w's that no entry carries.
    const sheet_test::Parts far_workbook = {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
             std::string(100'000, 'w') + R"("/></Relationships>)"}};
    struct Case {
        const char* file;
        sheet_test::Parts parts;
        std::string error;
    };
    // The quoted cell reference is the 1,000,000 Z's cut to 32.
    const Case cases[] = {
        {"reference.xlsx",
         sheet_test::xlsx_parts("<worksheet " + main_ns + R"(><sheetData><row><c r=")" + reference +
                                R"("><v>1</v></c></row></sheetData></worksheet>)"),
         "bad cell reference " + std::string(32, 'Z') + "…"},
        {"sheet.xlsx", named_sheet, "the sheet \"Planilha " + std::string(23, 'P') + "…\" has no part in the package"},
        {"workbook.xlsx", far_workbook, "not a workbook: no " + std::string(32, 'w') + "… in the package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        sheet_test::write_zip(dir / c.file, c.parts);
        // The open or the read may refuse; first_sheet gives whichever error came.
        auto range = first_sheet(dir / c.file, {});
        ASSERT_FALSE(range.ok());
        EXPECT_EQ(range.error(), c.error);
    }
}

}  // namespace
