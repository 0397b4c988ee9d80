// The workbook package: part texts, cell references, escaping, and the ZIP
// entries as a reader sees them.
#include "common/assert_ok.h"
#include "fixture.h"
#include "lib/spreadsheet/spreadsheet.h"
#include "print/export_columns.h"
#include "print/xlsx_writer.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>

namespace {

namespace fs = std::filesystem;
using print::SheetRows;

// Columns are 1-based letters with no zero digit. 27 is AA, and 703 = 26·26 + 26 + 1 is AAA, the
// first three-letter column.
TEST(XlsxText, ColumnLetters) {
    const std::pair<std::size_t, const char*> cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"},  {28, "AB"},
                                                         {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [column, letters] : cases) EXPECT_EQ(print::column_letters(column), letters) << column;
}

TEST(XlsxText, Escaping) {
    // The five XML specials become entities, line feed and tab stay literal, and accented UTF-8
    // passes through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {R"(a"b&c'd<e>f)", "a&quot;b&amp;c&apos;d&lt;e&gt;f"},
        {"linha 1\nlinha 2\tfim", "linha 1\nlinha 2\tfim"},
        // A carriage return, alone or before a line feed, which XML readers would turn into one.
        {"a\r\nb|c\rd\r", "a&#13;\nb|c&#13;d&#13;"},
        {"ção é ü", "ção é ü"},
        // What XML cannot carry is written in the spreadsheet's escape form...
        {std::string("a\x01"
                     "b\x1f"
                     "c\x0b",
                     6),
         "a_x0001_b_x001F_c_x000B_"},
        {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", "_xFFFE_|_xFFFF_|\xEF\xBF\xBD"},
        // ...so a literal escape form must not be read as one.
        {"_x0041_ and _x12_ and _xZZZZ_", "_x005F_x0041_ and _x12_ and _xZZZZ_"},
    };
    // Control characters and U+FFFE/U+FFFF become _xHHHH_ with four upper-case hex digits, and
    // U+FFFD stays. A literal _xHHHH_ gets its underscore written as _x005F_, while "_x12_" and
    // "_xZZZZ_" do not match the pattern and are left. The control text is split into separate
    // literals so each \x escape ends before the next letter.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(print::xml_escape(text), escaped) << text;
}

// Whether a standard XML parser reads the text as one well-formed document.
bool well_formed(const std::string& xml) {
    // Expat parses the whole text as one final buffer, and any error makes the result false.
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

TEST(XlsxText, EveryTextYieldsWellFormedXml) {
    std::string all_bytes;
    // Every 7-bit byte including NUL and controls, then U+FFFE and U+FFFF, with a third cell
    // holding a lone UTF-8 lead byte. The sheet must still be well formed.
    for (int c = 0; c < 0x80; ++c) all_bytes += static_cast<char>(c);
    all_bytes += "\xEF\xBF\xBE\xEF\xBF\xBF";
    EXPECT_TRUE(well_formed(print::sheet_xml({{all_bytes, "", "\xC3"}})));
}

// The texts of the sheet's cells as a standard XML parser gives them, row by row.
SheetRows parsed_texts(const std::string& xml) {
    // Start tags open a new row on <row> and a new cell on <t>. Text is appended only inside <t>,
    // since the parser may hand one text over in several pieces. The parser also turns &#13; back
    // into a carriage return.
    struct State {
        SheetRows rows;
        bool in_text = false;
    } state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char**) {
            auto& s = *static_cast<State*>(data);
            const std::string_view element(name);
            if (element == "row") s.rows.emplace_back();
            if (element == "t") {
                s.rows.back().emplace_back();
                s.in_text = true;
            }
        },
        [](void* data, const XML_Char* name) {
            if (std::string_view(name) == "t") static_cast<State*>(data)->in_text = false;
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto& s = *static_cast<State*>(data);
        if (s.in_text) s.rows.back().back().append(text, static_cast<std::size_t>(length));
    });
    EXPECT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK);
    XML_ParserFree(parser);
    return state.rows;
}

// Carriage returns survive a plain XML reader, which turns a literal one into a line feed.
TEST(XlsxText, CarriageReturnsReadBackFromXml) {
    // Mixed CR, CRLF and LF, runs included, must read back unchanged.
    const SheetRows rows = {{"a\r\nb", "c\rd", "e\r"}, {"\r\r\n\n", "tab\tand\nlf"}};
    EXPECT_EQ(parsed_texts(print::sheet_xml(rows)), rows);
}

// Text from the end of the first open up to the next close, or a marker naming the missing
// opening.
std::string between(const std::string& xml, const std::string& open, const std::string& close) {
    auto start = xml.find(open);
    if (start == std::string::npos) return "<missing " + open + ">";
    start += open.size();
    return xml.substr(start, xml.find(close, start) - start);
}

// The export's header row and widths, from its table of columns.
TEST(XlsxText, SheetRangesStylesAndCells) {
    const SheetRows header = {print::export_header()};
    // Header cells use style 1, widths come from export_column_widths in column order, the first
    // row is frozen, and the filter covers the header.
    auto only_header = print::sheet_xml(header, print::export_column_widths());
    EXPECT_EQ(only_header,
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
              R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:F1"/>)"
              R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" )"
              R"(state="frozen"/></sheetView></sheetViews><cols><col min="1" max="1" width="18" customWidth="1"/>)"
              R"(<col min="2" max="2" width="18" customWidth="1"/><col min="3" max="3" width="32" customWidth="1"/>)"
              R"(<col min="4" max="4" width="64" customWidth="1"/><col min="5" max="5" width="48" customWidth="1"/>)"
              R"(<col min="6" max="6" width="38" customWidth="1"/></cols><sheetData><row r="1">)"
              R"(<c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">CODIGO</t></is></c>)"
              R"(<c r="B1" s="1" t="inlineStr"><is><t xml:space="preserve">LINHA</t></is></c>)"
              R"(<c r="C1" s="1" t="inlineStr"><is><t xml:space="preserve">GRUPO</t></is></c>)"
              R"(<c r="D1" s="1" t="inlineStr"><is><t xml:space="preserve">VEICULOS</t></is></c>)"
              R"(<c r="E1" s="1" t="inlineStr"><is><t xml:space="preserve">DETALHES</t></is></c>)"
              R"(<c r="F1" s="1" t="inlineStr"><is><t xml:space="preserve">SIMILARES</t></is></c>)"
              R"(</row></sheetData><autoFilter ref="A1:F1"/></worksheet>)");

    // Row 3 has a seventh cell and row 4 just one. The expected range is A1:F4 even though G3 is
    // written, so its width is not taken from the widest row.
    SheetRows table = header;
    table.push_back({"a", "", "c", "d", "e", "f"});
    table.push_back({"1", "2", "3", "4", "5", "6", "7"});
    table.push_back({"x&y"});
    auto xml = print::sheet_xml(table, print::export_column_widths());
    EXPECT_EQ(between(xml, "<dimension ref=\"", "\""), "A1:F4");
    EXPECT_EQ(between(xml, "<autoFilter ref=\"", "\""), "A1:F4");
    // Body cells use style 2, and an empty text is still written as a cell.
    EXPECT_NE(xml.find(R"(<c r="B2" s="2" t="inlineStr"><is><t xml:space="preserve"></t></is></c>)"),
              std::string::npos);
    EXPECT_NE(xml.find(R"(<c r="G3" s="2" t="inlineStr"><is><t xml:space="preserve">7</t></is></c>)"),
              std::string::npos);
    EXPECT_NE(
        xml.find(R"(<row r="4"><c r="A4" s="2" t="inlineStr"><is><t xml:space="preserve">x&amp;y</t></is></c></row>)"),
        std::string::npos);

    // No rows and one empty row both give the smallest range, A1:A1.
    EXPECT_EQ(between(print::sheet_xml({}), "<dimension ref=\"", "\""), "A1:A1");
    EXPECT_EQ(between(print::sheet_xml({{}}), "<dimension ref=\"", "\""), "A1:A1");
}

TEST(XlsxText, ColumnWidthsAreTheCallersOwn) {
    const SheetRows rows = {{"a", "b", "c"}};
    const auto panes = R"(state="frozen"/></sheetView></sheetViews>)";
    // Without widths no <cols> is written. Two widths for three columns give exactly two <col>
    // entries, for columns 1 and 2.
    EXPECT_EQ(between(print::sheet_xml(rows), panes, "<sheetData>"), "") << "no widths, no <cols>";
    EXPECT_EQ(between(print::sheet_xml(rows, {7, 120}), panes, "<sheetData>"),
              R"(<cols><col min="1" max="1" width="7" customWidth="1"/>)"
              R"(<col min="2" max="2" width="120" customWidth="1"/></cols>)");
}

// ZIP fields are little-endian: the low byte comes first.
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Central-directory fields beside the local header's time, date and extra length, so both copies
// can be checked.
struct RawEntry {
    std::string name;
    std::uint16_t method, time, date, local_time, local_date, extra, local_extra, comment;
};

// The central directory as stored, with each entry's local header.
std::vector<RawEntry> raw_entries(const std::string& zip) {
    // The end record is 22 bytes when the archive has no comment, so it must sit right at the end.
    // Its offset 10 holds the entry count and offset 16 the start of the central directory.
    const auto end = zip.size() - 22;
    EXPECT_EQ(u32(zip, end), 0x06054b50u) << "end of central directory without a comment";
    EXPECT_EQ(zip.find("PK\x06\x06"), std::string::npos) << "no ZIP64 records";
    std::vector<RawEntry> entries;
    std::size_t at = u32(zip, end + 16);
    for (std::uint16_t i = 0; i < u16(zip, end + 10); ++i) {
        // In each central entry the method is at 10, time at 12, date at 14, the name, extra and
        // comment lengths at 28, 30 and 32, and the local header offset at 42; the name starts at
        // 46. In the local header, time is at 10, date at 12 and extra length at 28.
        EXPECT_EQ(u32(zip, at), 0x02014b50u);
        const auto name_length = u16(zip, at + 28);
        const std::size_t local = u32(zip, at + 42);
        RawEntry entry{zip.substr(at + 46, name_length),
                       u16(zip, at + 10),
                       u16(zip, at + 12),
                       u16(zip, at + 14),
                       u16(zip, local + 10),
                       u16(zip, local + 12),
                       u16(zip, at + 30),
                       u16(zip, local + 28),
                       u16(zip, at + 32)};
        entries.push_back(entry);
        // The next entry follows the fixed 46 bytes and the three variable fields.
        at += 46 + name_length + entry.extra + entry.comment;
    }
    return entries;
}

// The whole uncompressed entry, or "<missing>" when no entry has that name.
std::string entry_text(zip_t* archive, const char* name) {
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) != 0) return "<missing>";
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen(archive, name, 0);
    const auto read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    EXPECT_EQ(read, static_cast<zip_int64_t>(stat.size));
    return bytes;
}

class XlsxPackage : public print_test::PrintTest {};

TEST_F(XlsxPackage, EntriesOrderStampsAndContent) {
    const auto path = out / "book.xlsx";
    const SheetRows rows = {{"CODIGO", "LINHA", "GRUPO", "VEICULOS", "DETALHES", "SIMILARES"},
                            {"A-1", "LEVE", "Freios", "GOL\nUNO", "Pastilha", "X1 Y2"}};
    ASSERT_OK(print::write_xlsx(path, rows));
    const auto zip = print_test::read_file(path);

    // Parts must come in this order, each deflated, stamped with the DOS epoch and with no extra
    // fields or comments. That leaves nothing in the package that depends on when it was written.
    const char* names[] = {"[Content_Types].xml",        "_rels/.rels",   "xl/workbook.xml",
                           "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"};
    auto entries = raw_entries(zip);
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].method, 8) << "deflate";
        // 1980-01-01 00:00:00 in DOS form: date (0 << 9) | (1 << 5) | 1, time 0.
        EXPECT_EQ(entries[i].date, 0x21);
        EXPECT_EQ(entries[i].time, 0);
        EXPECT_EQ(entries[i].local_date, 0x21);
        EXPECT_EQ(entries[i].local_time, 0);
        EXPECT_EQ(entries[i].extra, 0);
        EXPECT_EQ(entries[i].local_extra, 0);
        EXPECT_EQ(entries[i].comment, 0);
    }

    int error = 0;
    // ZIP_CHECKCONS asks libzip to check the archive's consistency on open.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << error;
    // The first five parts do not depend on the rows, so their sizes are fixed. The sheet instead
    // must equal sheet_xml of the rows with no widths.
    const std::size_t sizes[] = {679, 295, 286, 423, 971};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(entry_text(archive, names[i]).size(), sizes[i]) << names[i];
    for (const char* name : names) EXPECT_TRUE(well_formed(entry_text(archive, name))) << name;
    // The workbook names its only sheet Resultado, and the styles hold a bold Calibri 11 font.
    EXPECT_NE(entry_text(archive, names[2]).find(R"(<sheet name="Resultado" sheetId="1" r:id="rId1"/>)"),
              std::string::npos);
    EXPECT_NE(entry_text(archive, names[4]).find(R"(<font><b/><sz val="11"/><name val="Calibri"/></font>)"),
              std::string::npos);
    EXPECT_EQ(entry_text(archive, names[5]), print::sheet_xml(rows));
    zip_discard(archive);

    // The same rows give the same bytes whatever the clock says.
    EXPECT_EQ(*print::xlsx_package(rows), zip);
}

// The workbook reader of the importer gives back every text exactly, the ones
// XML cannot carry included.
TEST_F(XlsxPackage, TextsReadBackAsWritten) {
    // A NUL and controls (the length 6 keeps the trailing NUL), a literal escape form, edge
    // blanks, U+FFFF and carriage returns. The importer must hand each back exactly.
    const SheetRows rows = {{"CODIGO", "LINHA", "GRUPO"},
                            {R"(a"b&c'd<e>f)", std::string("x\x01y\x0bz\x00", 6), "_x0041_"},
                            {"ção\nlinha", "  espaços  ", "\xEF\xBF\xBF"},
                            {"a\r\nb", "c\rd", "\r"}};
    const auto path = out / "volta.xlsx";
    ASSERT_OK(print::write_xlsx(path, rows));
    auto workbook = lib::spreadsheet::open_workbook(path);
    ASSERT_OK(workbook);
    EXPECT_EQ((*workbook)->sheet_names(), std::vector<std::string>{"Resultado"});
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    // The row count must match, and each cell is compared by position through text_at.
    ASSERT_EQ(range->rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(lib::spreadsheet::text_at(range->rows[r], static_cast<std::uint32_t>(c)), rows[r][c])
                << "row " << r << " column " << c;
}

// Workbooks written before carried CR in the escape form; the importer reads both.
TEST_F(XlsxPackage, CarriageReturnsReadBackInEitherForm) {
    const SheetRows rows = {{"CODIGO", "LINHA", "GRUPO"}, {"a\r\nb", "c\rd", "e\r"}};
    const std::string sheet = print::sheet_xml(rows);
    std::string escape_form = sheet;
    // Rewrites each &#13; as _x000D_. The search resumes at the replaced spot, which no longer
    // holds &#13;.
    for (auto at = escape_form.find("&#13;"); at != std::string::npos; at = escape_form.find("&#13;", at))
        escape_form.replace(at, 5, "_x000D_");
    // The rows hold carriage returns, so the rewrite must have changed something.
    ASSERT_NE(escape_form, sheet);
    for (const auto& [name, xml] : {std::pair{"reference", sheet}, std::pair{"escape form", escape_form}}) {
        SCOPED_TRACE(name);
        const auto path = out / (std::string(name) + ".xlsx");
        // write_xlsx_sheet packs a sheet XML text given as is, so each form reaches the reader
        // unchanged.
        ASSERT_OK(print::write_xlsx_sheet(path, xml));
        auto workbook = lib::spreadsheet::open_workbook(path);
        ASSERT_OK(workbook);
        auto range = (*workbook)->read_sheet(0);
        ASSERT_OK(range);
        ASSERT_EQ(range->rows.size(), 2u);
        // Only the second row is compared, and both forms must read back as carriage returns.
        for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(lib::spreadsheet::text_at(range->rows[1], c), rows[1][c]) << c;
    }
}

TEST_F(XlsxPackage, AFailedWriteLeavesWhatWasThere) {
    // A folder in the way: the finished package cannot take its place.
    const auto blocked = out / "taken.xlsx";
    // A folder with content carries the workbook's name. Putting the package in its place fails
    // with EISDIR, and the folder and its content stay.
    fs::create_directories(blocked / "keep");
    auto status = print::write_xlsx(blocked, {{"a"}});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), std::error_code(EISDIR, std::generic_category()).message());
    EXPECT_TRUE(fs::is_directory(blocked / "keep"));

    // A missing folder is the caller's to create.
    EXPECT_FALSE(print::write_xlsx(out / "no/such/dir.xlsx", {{"a"}}).ok());

    // Nothing but the two entries above is left in the folder, no temporary file.
    std::vector<std::string> left;
    // Listing out shows only the blocking folder: neither failure left a temporary file, and no
    // folders were made for the missing path.
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.xlsx"});
}

}  // namespace
