// Reading workbooks: the sheet names in workbook order and one sheet's used range
// as rows of display texts. The kind is chosen by the file name's extension
// (xlsx, xlsm, xlam, xls, xla, xlsb, ods, compared exactly in small letters).
// Every sheet is listed, a chart sheet too, which reads as an empty sheet.
//
// Display texts: a text as stored; an integer in decimal digits; another number
// in its shortest round-trip decimal form without exponent; a boolean "true" or
// "false"; a date "YYYY-MM-DD", with " HH:MM:SS" when the value or its format has
// a time of day; a time "HH:MM:SS" (elapsed-time formats count whole hours); an
// error value as the file writes it ("#DIV/0!"). A cell's text is its own:
// comments and the drawings anchored to it are left out. Merged cells are read as
// the files hold them: the value sits in the first cell of the merge, the cells it
// covers are empty.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lib::spreadsheet {

// One non-empty cell of a range row; col counts from the range's first column.
struct Cell {
    std::uint32_t col = 0;
    std::string text;
};
// The non-empty cells of one row in ascending column order; a blank row is empty.
using Row = std::vector<Cell>;

// The display text of a row's cell; empty when the row has nothing there.
std::string_view text_at(const Row& row, std::uint32_t col);

// The smallest rectangle holding every cell whose display text is not empty.
// rows[i] is sheet row first_row + i; every row of the rectangle is present.
struct SheetRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t width = 0;
    std::vector<Row> rows;

    bool empty() const { return rows.empty(); }
};

// Bounds that keep a hostile or broken file from exhausting memory.
struct Limits {
    std::uint64_t max_part_bytes = 512ull << 20;  // one decompressed XML or binary part
    std::uint64_t max_cells = 4'000'000;          // non-empty cells of one sheet
    std::uint64_t max_text_bytes = 256ull << 20;  // display texts of one sheet (and, apart, the shared strings)
};

class Workbook {
public:
    virtual ~Workbook() = default;
    virtual const std::vector<std::string>& sheet_names() const = 0;
    virtual util::Result<SheetRange> read_sheet(std::size_t index) = 0;
};

// The reader's text for a name whose extension is none of the seven.
inline constexpr std::string_view kUnknownFormatText = "Cannot detect file format";

util::Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path, const Limits& limits = {});

}  // namespace lib::spreadsheet
