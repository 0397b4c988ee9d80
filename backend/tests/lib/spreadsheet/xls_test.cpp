/*
 * Tests for the reader of binary Excel workbooks: each test builds a workbook in memory with the
 * BIFF and compound-file fixtures, opens it, and compares sheet names, dense rows or the exact
 * refusal text. `read_first` is the common path: open the bytes with `read_xls`, list the sheets,
 * then read sheet 0 into dense rows. The tests that go through `open_workbook` write a file to
 * disk first, because those tests are about refusing a file from its header or from the memory
 * budget before the whole file is read. The hostile-file test patches single little-endian fields
 * of a valid compound file with `put32`.
 */
#include "common/assert_ok.h"
#include "common/files.h"
#include "lib/spreadsheet/biff_fixture.h"
#include "lib/spreadsheet/dense_rows.h"
#include "lib/spreadsheet/readers.h"
#include "lib/spreadsheet/spreadsheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace ss = lib::spreadsheet;
namespace biff = sheet_test::biff;
using biff::Version;
using sheet_test::dense;
using sheet_test::Rows;

// The first sheet's rows, or the error of opening the workbook or reading the sheet.
struct Read {
    // Sheet names in workbook order; left empty when opening fails.
    std::vector<std::string> names;
    // Rows of sheet 0; left empty when there is no sheet or an error.
    Rows rows;
    // Empty on success, so tests can compare it with "".
    std::string error;
};
// A workbook with no sheets returns its (empty) names and no error, without calling read_sheet(0).
// Each failure keeps whatever was already read, so a sheet error still reports the names.
Read read_first(const std::string& file, const ss::Limits& limits = {}) {
    auto workbook = ss::detail::read_xls(file, limits);
    if (!workbook) return {{}, {}, workbook.error()};
    Read read{(*workbook)->sheet_names(), {}, {}};
    if (read.names.empty()) return read;
    auto range = (*workbook)->read_sheet(0);
    if (!range) return {read.names, {}, range.error()};
    read.rows = dense(*range);
    return read;
}

// Encodes an integer as an RK value: the value moves up two bits and bit 1 marks it as an integer.
// Example: 42 becomes 42 << 2 | 2 = 170. Setting bit 0 as well divides by 100, so rk_int(1234) |
// 0x01 reads as 12.34.
std::uint32_t rk_int(std::int32_t value) { return static_cast<std::uint32_t>(value) << 2 | 0x02; }

TEST(XlsReader, Biff8CellsFormatsSharedStringsAndFormulaResults) {
    // The three XFs after the default set are the ones the cells use as XF 16, 17 and 18, giving
    // formats 164, 14 and 165. XF 15 gives plain numbers.
    const std::string globals = biff::codepage(0x04B0) + biff::format(Version::biff8, 164, "[hh]:mm:ss") +
                                biff::format(Version::biff8, 165, "yyyy-mm-dd hh:mm") + biff::default_xfs() +
                                biff::xf(164) + biff::xf(14) + biff::xf(165) +
                                biff::sst({"short", "Catalogo", "after"}, 1, 3);
    // "Pe\xE7" and "a" are split so that the hex escape stops at E7 and does not also swallow the
    // 'a'. The 0x04BC record sits between a formula and its STRING record, so the string result
    // must still reach the formula's cell. The empty-string result at column 5 and the blank at
    // column 6 add no columns, and the MULBLANK row reads as empty.
    const std::string cells =
        biff::label_sst(0, 0, 0) + biff::label_sst(0, 1, 1) + biff::label_sst(0, 2, 2) +
        biff::label(Version::biff8, 0, 3,
                    "Pe\xE7"
                    "a") +
        biff::number(1, 0, 16, 10.632060185185185) + biff::number(1, 1, 17, 42736) + biff::number(1, 2, 18, 42736.5) +
        biff::rk(2, 0, 15, rk_int(42)) + biff::rk(2, 1, 15, rk_int(1234) | 0x01) + biff::rk(2, 2, 15, 0x3FE00000) +
        biff::mulrk(3, 0, {{16, rk_int(1)}, {15, rk_int(-7)}, {15, rk_int(3)}}) +
        biff::formula(4, 0, 15, biff::bits_of(2.5)) + biff::formula(4, 1, 15, biff::special_result(0, 0)) +
        biff::record(0x04BC, std::string(8, '\0')) + biff::string_result(Version::biff8, "sum") +
        biff::formula(4, 2, 15, biff::special_result(1, 1)) + biff::formula(4, 3, 15, biff::special_result(2, 0x07)) +
        biff::formula(4, 5, 15, biff::special_result(3, 0)) + biff::blank(4, 6) + biff::mulblank(5, 0, 200) +
        biff::number(6, 0, 15, 7);
    // The second sheet has type 2 and no cells; the third is never read here, so only sheet 0's
    // rows are checked.
    const std::string file = biff::compound_file(biff::stream(
        Version::biff8, globals, {{"Dados", cells}, {"Grafico", "", 2}, {"Outra", biff::number(0, 0, 15, 1)}}));
    // Expected values, traced: 10.632060185185185 days is 255.169 hours, so [hh]:mm:ss gives
    // 255:10:10. Serial 42736 is 2017-01-01 and 42736.5 adds 12:00:00. An integer RK of 1 under XF
    // 16 is one day, so it reads as 24:00:00.
    const Read read = read_first(file);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.names, (std::vector<std::string>{"Dados", "Grafico", "Outra"}));
    EXPECT_EQ(read.rows, (Rows{{"short", "Catalogo", "after", "Peça"},
                               {"255:10:10", "2017-01-01", "2017-01-01 12:00:00", ""},
                               {"42", "12.34", "0.5", ""},
                               {"24:00:00", "-7", "3", ""},
                               {"2.5", "sum", "true", "#DIV/0!"},
                               {"", "", "", ""},
                               {"7", "", "", ""}}));
}

// With DATE1904, serial 0 reads as 1904-01-01 and 1.5 as 1904-01-02 12:00:00. The sheet name is
// decoded with the workbook's code page too.
TEST(XlsReader, Biff5WorkbooksKeepFormulaResultsAndReadTextsInTheirCodePage) {
    // Windows-1251: "Лист", "Привет", "Да".
    const std::string globals = biff::codepage(1251) + biff::date1904() +
                                biff::format(Version::biff5, 164, "dd/mm/yyyy") + biff::default_xfs() + biff::xf(164);
    // The three special results are a string followed by its STRING record, then a boolean false.
    // A formula with a plain double result reads as that number.
    const std::string cells =
        biff::label(Version::biff5, 0, 0, "\xCF\xF0\xE8\xE2\xE5\xF2") + biff::formula(1, 0, 15, biff::bits_of(3)) +
        biff::formula(2, 0, 15, biff::special_result(0, 0)) + biff::string_result(Version::biff5, "\xC4\xE0") +
        biff::formula(3, 0, 15, biff::special_result(1, 0)) + biff::number(4, 0, 16, 0) + biff::number(5, 0, 16, 1.5);
    // The BIFF5 stream is stored under the name "Book".
    const std::string file =
        biff::compound_file(biff::stream(Version::biff5, globals, {{"\xCB\xE8\xF1\xF2", cells}}), "Book");
    const Read read = read_first(file);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.names, (std::vector<std::string>{"Лист"}));
    EXPECT_EQ(read.rows, (Rows{{"Привет"}, {"3"}, {"Да"}, {"false"}, {"1904-01-01"}, {"1904-01-02 12:00:00"}}));

    // Without a CODEPAGE record, or with one no decoder knows, the texts are windows-1252.
    struct Case {
        const char* name;
        std::string globals;
        std::string text;
    };
    // Each case decodes the same two bytes E9 80. Only code pages a decoder knows change the text;
    // the values 1200 and 0x8001 fall back to windows-1252, and 0x8000 reads like 10000.
    const Case cases[] = {
        {"none", "", "é€"},
        {"unknown", biff::codepage(1200), "é€"},
        {"0x8001", biff::codepage(0x8001), "é€"},
        {"macintosh", biff::codepage(10000), "ÈÄ"},
        {"macintosh 0x8000", biff::codepage(0x8000), "ÈÄ"},
        {"cyrillic", biff::codepage(1251), "йЂ"},
    };
    // Each case builds its own file, so the CODEPAGE record of one case cannot carry over to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = biff::label(Version::biff5, 0, 0, "\xE9\x80");
        const Read cased =
            read_first(biff::compound_file(biff::stream(Version::biff5, c.globals, {{"S", sheet}}), "Book"));
        EXPECT_EQ(cased.error, "");
        EXPECT_EQ(cased.rows, (Rows{{c.text}}));
    }
}

// Every sheet in workbook order; a chart sheet or a module reads as an empty sheet,
// though a chart's substream caches its series in cell records, while a macro sheet
// holds cells as a worksheet does.
TEST(XlsReader, EverySheetIsListedAndChartSheetsReadEmpty) {
    // Cached series cells inside the chart substream must not turn into rows.
    const std::string series_cache = biff::number(0, 0, 15, 5) + biff::label(Version::biff8, 1, 0, "G-1");
    const std::string file =
        biff::compound_file(biff::stream(Version::biff8, biff::default_xfs(),
                                         {{"Grafico", series_cache, 2},
                                          {"Dados", biff::number(0, 0, 15, 1)},
                                          {"Modulo", "", 6},
                                          {"Macros", biff::label(Version::biff8, 0, 0, "=A1"), 1}}));
    // Each sheet is read by index here rather than through read_first, so the sheets after the
    // first are checked too.
    auto workbook = ss::detail::read_xls(file, {});
    ASSERT_OK(workbook);
    EXPECT_EQ((*workbook)->sheet_names(), (std::vector<std::string>{"Grafico", "Dados", "Modulo", "Macros"}));
    // The macro sheet's "=A1" is a LABEL, so it reads as text, not as a formula.
    const Rows expected[] = {{}, {{"1"}}, {}, {{"=A1"}}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        auto range = (*workbook)->read_sheet(i);
        ASSERT_OK(range) << i;
        EXPECT_EQ(dense(*range), expected[i]) << i;
    }
}

// Each name in ordinary sectors and in the mini stream, where writers keep small streams.
TEST(XlsReader, StreamNamesAreFoundWhateverTheirCase) {
    // Stream names are matched without regard to case, both for BIFF8 "Workbook" and BIFF5 "Book".
    for (const auto& [version, name] : std::vector<std::pair<Version, std::string>>{{Version::biff8, "WORKBOOK"},
                                                                                    {Version::biff8, "workbook"},
                                                                                    {Version::biff5, "BOOK"},
                                                                                    {Version::biff5, "bOOk"}}) {
        SCOPED_TRACE(name);
        const std::string stream = biff::stream(version, biff::default_xfs(), {{"S", biff::number(0, 0, 15, 5)}});
        // The third argument stores the stream in the mini stream instead of ordinary sectors, so
        // both lookup paths are exercised.
        for (bool in_mini_stream : {false, true}) {
            const Read read = read_first(biff::compound_file(stream, name, in_mini_stream));
            EXPECT_EQ(read.error, "");
            EXPECT_EQ(read.rows, (Rows{{"5"}}));
        }
    }
    // A compound file whose only stream has another name is refused as holding no workbook, not as
    // damaged.
    const Read other = read_first(biff::compound_file(biff::stream(Version::biff8, "", {}), "Other"));
    EXPECT_EQ(other.error, "the compound file holds no workbook");
}

TEST(XlsReader, RefusedWorkbooksSayWhy) {
    // The bytes of a BIFF4 BOF record; the cases use them both as a bare file and as the stream
    // inside a compound file.
    const std::string biff4_bof = std::string("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10);
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    };
    // A FILEPASS record is refused even in BIFF5 with no CODEPAGE record, so the password check
    // does not depend on the code page.
    const Case cases[] = {
        {"password, BIFF5 without a code page",
         biff::compound_file(
             biff::stream(Version::biff5, biff::filepass(Version::biff5), {{"S", biff::number(0, 0, 15, 5)}}), "Book"),
         "the workbook is password-protected"},
        {"password",
         biff::compound_file(
             biff::stream(Version::biff8, biff::filepass() + biff::default_xfs(), {{"S", biff::number(0, 0, 15, 5)}})),
         "the workbook is password-protected"},
        {"biff4 file", biff4_bof + std::string(100, '\0'),
         "the workbook is older than the 5.0/95 binary format (BIFF2-BIFF4) and cannot be read"},
        {"biff4 stream", biff::compound_file(biff4_bof),
         "the workbook is older than the 5.0/95 binary format (BIFF2-BIFF4) and cannot be read"},
        {"no compound file", "not a compound file", "not a binary workbook (bad compound file header)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_first(c.file).error, c.error);
    }
}

// A file on disk is refused from its header before it is read whole: these files
// claim 1 TiB (sparse, no room on disk), which reading whole could not even hold.
TEST(XlsReader, FilesThatAreNoWorkbookAreRefusedFromTheirHeader) {
    // max_file_bytes is 2 TiB, above the 1 TiB the files claim, so the refusal must come from the
    // header and not from the size cap.
    test_support::TempDir temp{"xls-header-"};
    ss::Limits limits;
    limits.max_file_bytes = 2ull << 40;
    const struct {
        const char* name;
        std::string head;
        const char* error;
    } cases[] = {
        {"zeros.xls", "", "not a binary workbook (bad compound file header)"},
        {"biff4.xls", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8),
         "the workbook is older than the 5.0/95 binary format (BIFF2-BIFF4) and cannot be read"},
        {"short.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
         "not a binary workbook (bad compound file header)"},
    };
    // zeros.xls has no content, so after resizing it is 1 TiB of zeros; resize_file extends it
    // without writing those bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = temp.path() / c.name;
        std::ofstream(path, std::ios::binary) << c.head;
        // The compound file signature alone, in a file shorter than a header, is refused too.
        if (std::string_view(c.name) != "short.xls") std::filesystem::resize_file(path, 1ull << 40);
        auto workbook = ss::open_workbook(path, limits);
        ASSERT_FALSE(workbook.ok());
        EXPECT_EQ(workbook.error(), c.error);
    }
}

// Every field the header alone can refuse is judged from the file's first 512 bytes,
// before the file is read: these files claim 1 TiB (sparse), which reading whole
// could not even hold. A header with no sector after it is refused by its size.
TEST(XlsReader, HeaderFieldsAreJudgedBeforeTheFileIsRead) {
    test_support::TempDir temp{"xls-fields-"};
    ss::Limits limits;
    limits.max_file_bytes = 2ull << 40;
    // The first 512 bytes of a valid compound file with an empty BIFF8 stream; each case patches
    // one field of it.
    const std::string good_header = biff::compound_file(biff::stream(Version::biff8, "", {})).substr(0, 512);
    // Writes `value` little-endian over `bytes` bytes at offset `at` of a copy of the header.
    auto with = [&](std::size_t at, std::uint32_t value, int bytes) {
        std::string head = good_header;
        for (int i = 0; i < bytes; ++i) head[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return head;
    };
    // Each case checks one field: the sector shift at 0x1E (10 gives 1024-byte sectors, which is
    // refused), the mini sector shift at 0x20, the FAT count at 0x2C, and the first DIFAT slot at
    // 0x4C. For "FAT sector twice" the count is set to 2 and the second slot at 0x50 to 0, the
    // sector the first slot already names. The directory's first sector is at 0x30. With 4096-byte
    // sectors the header fills a whole 4096-byte sector, so a file of 4096 bytes has no sector
    // after it.
    const struct {
        const char* name;
        std::string head;
        std::uint64_t file_size;
        const char* error;
    } cases[] = {
        {"sector size", with(0x1E, 10, 2), 1ull << 40,
         "damaged workbook: the compound file header gives an unknown sector size"},
        {"mini sector size", with(0x20, 7, 2), 1ull << 40,
         "damaged workbook: the compound file header gives an unknown sector size"},
        {"FAT count", with(0x2C, 0xFFFFFFFF, 4), 1ull << 40,
         "damaged workbook: the compound file header counts more FAT sectors than the file holds"},
        {"FAT sector past the file", with(0x4C, 0x7FFFFFFF, 4), 1ull << 40,
         "damaged workbook: the compound file's FAT runs past the file"},
        {"FAT sector twice", with(0x2C, 2, 4).substr(0, 0x50) + std::string(4, '\0') + good_header.substr(0x54),
         1ull << 40, "damaged workbook: the compound file's FAT names one of its sectors twice"},
        {"directory past the FAT", with(0x30, 0x7FFFFF00, 4), 1ull << 40,
         "damaged workbook: the sector chain of the compound file's directory runs past the file"},
        {"no sector after 512-byte sectors", good_header, 512,
         "damaged workbook: the compound file header is not followed by any sector"},
        {"no sector after 4096-byte sectors", with(0x1E, 12, 2), 4096,
         "damaged workbook: the compound file header is not followed by any sector"},
    };
    // Every case reuses one path, so the trunc flag is needed to stop a longer earlier head from
    // leaving bytes behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = temp.path() / "header.xls";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.head;
        std::filesystem::resize_file(path, c.file_size);
        auto workbook = ss::open_workbook(path, limits);
        ASSERT_FALSE(workbook.ok());
        EXPECT_EQ(workbook.error(), c.error);
    }
}

// The import's budget is the net under every bound: an ordinary workbook that
// every other bound accepts is refused with the budget's text, naming the file
// while it is read whole and the workbook stream once that is read out of it.
TEST(XlsReader, TheBudgetRefusesAnOrdinaryWorkbookOnItsOwn) {
    test_support::TempDir temp{"xls-budget-"};
    std::vector<sheet_test::BiffCell> cells;
    // 2,000 rows of a text and a number make a workbook large enough that the budget, not another
    // bound, is what refuses it.
    for (std::uint16_t row = 0; row < 2'000; ++row) {
        cells.push_back({sheet_test::BiffCell::text, row, 0, 0, "PRODUTO " + std::to_string(row), 0});
        cells.push_back({sheet_test::BiffCell::number, row, 1, row * 1.5, {}, 0});
    }
    const std::string file = sheet_test::biff8_workbook("Planilha1", cells);
    const std::filesystem::path path = temp.path() / "ordinary.xls";
    std::ofstream(path, std::ios::binary) << file;
    ASSERT_OK(ss::open_workbook(path));
    // A budget of one byte less than the file fails while the file is read whole and names the
    // file. One and a half times the file lets the file in but fails while the stream is copied
    // out, naming "Workbook".
    const std::uint64_t whole = file.size();
    const struct {
        std::uint64_t budget;
        const char* part;
    } cases[] = {{whole - 1, "ordinary.xls"}, {whole + whole / 2, "Workbook"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        ss::Limits limits;
        limits.max_import_bytes = c.budget;
        auto workbook = ss::open_workbook(path, limits);
        ASSERT_FALSE(workbook.ok());
        EXPECT_EQ(workbook.error(), "workbook too large: reading " + std::string(c.part) + " needs more than " +
                                        std::to_string(c.budget) + " bytes of memory");
    }
}

// Writes a 32-bit little-endian value into the bytes, overwriting 4 bytes at `at`.
void put32(std::string& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Reads a 32-bit little-endian value; each char is cast to unsigned char first, so bytes of 0x80
// and above do not sign-extend.
std::uint32_t get32(const std::string& file, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i])) << (8 * i);
    return value;
}

// Each of these once cost a reader gigabytes or minutes; each must be refused with its reason.
TEST(XlsReader, HostileFilesAreRefusedWithTheirReason) {
    // Padding the stream to 2 MiB keeps it in ordinary sectors and gives the DIFAT and chain cases
    // enough sectors to point at.
    std::string stream = biff::stream(Version::biff8, biff::default_xfs(), {{"S", biff::number(0, 0, 15, 5)}});
    stream.resize(2u << 20, '\0');
    const std::string big = biff::compound_file(stream);
    // 0x30 holds the directory's first sector; the stream is taken as starting in the sector after
    // it.
    const std::uint32_t directory = get32(big, 0x30), first_stream_sector = directory + 1;
    // Sector n starts at offset 512 * (n + 1), after the header, so the last index is size / 512 -
    // 2. For example, a 1024-byte file has only sector 0.
    const std::uint32_t last_sector = static_cast<std::uint32_t>(big.size() / 512 - 2);
    auto patched = [&](auto patch) {
        std::string file = big;
        patch(file);
        return file;
    };
    // The mini FAT's first entry of a small stream, given to `patch` with the file.
    auto patched_mini = [](auto patch) {
        std::string file = biff::compound_file(
            biff::stream(Version::biff8, biff::default_xfs(), {{"S", biff::number(0, 0, 15, 5)}}), "Workbook", true);
        // 0x3C holds the first mini FAT sector, and its first entry is the next link of the small
        // stream's first mini sector.
        patch(file, 512 * (std::size_t{get32(file, 0x3C)} + 1));
        return file;
    };
    // The file offset of sector `sector`'s entry in the FAT, taking the FAT's first sector as
    // sector 0 at offset 512.
    auto fat_entry = [](std::uint32_t sector) { return 512 + 4 * std::size_t{sector}; };
    auto small = [](const std::string& globals, const std::string& cells) {
        return biff::compound_file(biff::stream(Version::biff8, biff::default_xfs() + globals, {{"S", cells}}));
    };
    // An SST body whose two counts are both 0x7FFFFFFF, with no strings after them.
    std::string huge_sst_body(8, '\0');
    put32(huge_sst_body, 0, 0x7FFFFFFF);
    put32(huge_sst_body, 4, 0x7FFFFFFF);
    // Ten MULRK cells, used once past the last column and once past a three-cell budget.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> ten(10, {15, rk_int(1)});
    ss::Limits three_cells;
    three_cells.max_cells = 3;

    struct Case {
        const char* name;
        std::string file;
        const char* error_part;
        ss::Limits limits = {};
    };
    const Case cases[] = {
        {"FAT count", patched([](std::string& f) { put32(f, 0x2C, 0xFFFFFFFF); }),
         "header counts more FAT sectors than the file holds"},
        {"FAT sector past the file", patched([](std::string& f) { put32(f, 0x4C, 0x7FFFFFFF); }),
         "FAT runs past the file"},
        {"FAT sector twice", patched([](std::string& f) { put32(f, 0x50, 0); }), "FAT names one of its sectors twice"},
        {"DIFAT loop", patched([&](std::string& f) {
             // 300 FAT sectors need a DIFAT chain past the header's slots. Its first sector is the
             // last sector, whose final four bytes name itself as the next one.
             put32(f, 0x2C, 300);
             put32(f, 0x44, last_sector);
             // Offset 508 is the last 4 bytes of a 512-byte sector, the DIFAT sector's next-sector
             // link.
             put32(f, 512 * (std::size_t{last_sector} + 1) + 508, last_sector);
         }),
         "DIFAT chain loops"},
        {"directory loop", patched([&](std::string& f) { put32(f, fat_entry(directory), directory); }),
         "the sector chain of the compound file's directory loops"},
        {"stream loop", patched([&](std::string& f) { put32(f, fat_entry(first_stream_sector), first_stream_sector); }),
         "the sector chain of the compound file's stream loops"},
        {"stream size",
         patched([&](std::string& f) { put32(f, 512 * (std::size_t{directory} + 1) + 248, 0xFFFFFFF0); }),
         "a stream of the compound file is larger than the file"},
        {"mini stream loop", patched_mini([](std::string& f, std::size_t mini_fat) { put32(f, mini_fat, 0); }),
         "mini sector chain loops"},
        {"mini stream past its end",
         patched_mini([](std::string& f, std::size_t mini_fat) { put32(f, mini_fat, 0x00FFFFFF); }),
         "a stream of the compound file runs past the mini stream"},
        {"shared string count", small(biff::record(0x00FC, huge_sst_body), ""),
         "the shared string table counts 2147483647 strings, more than its bytes can hold"},
        {"missing shared string", small(biff::sst({}), biff::label_sst(0, 0, 5)),
         "cell A1 refers to shared string 5, but the package holds 0"},
        {"record past the stream", small("", std::string("\x03\x02\xFF\xFF", 4)),
         "runs past the end of the workbook stream"},
        {"MULRK past the last column", small("", biff::mulrk(0, 16380, ten)), "outside the sheet limits"},
        {"MULRK past the cell budget", small("", biff::mulrk(0, 0, ten)), "sheet too large: more than 3 cells",
         three_cells},
    };
    // Only part of the error is checked, because these refusals may add context around the reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = read_first(c.file, c.limits);
        EXPECT_NE(read.error.find(c.error_part), std::string::npos) << read.error;
    }
    // Unpatched, the large file reads.
    EXPECT_EQ(read_first(big).rows, (Rows{{"5"}}));
}

}  // namespace
