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
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lib::spreadsheet {

// One non-empty cell of a range row; col counts from the range's first column.
// The text is held by the SheetRange the cell came from (and by its copies).
struct Cell {
    std::uint32_t col = 0;
    std::string_view text;
};
// The non-empty cells of one row in ascending column order; a blank row is empty.
using Row = std::span<const Cell>;

// The display text of a row's cell; empty when the row has nothing there.
std::string_view text_at(const Row& row, std::uint32_t col);

// The rows of a used range: all its cells in one array, each row a span of it, so
// that a sheet of millions of cells costs little more than its cells.
class RangeRows {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;

        iterator() = default;
        iterator(const RangeRows* rows, std::size_t index) : rows_(rows), index_(index) {}
        Row operator*() const { return (*rows_)[index_]; }
        iterator& operator++() {
            ++index_;
            return *this;
        }
        iterator operator++(int) { return {rows_, index_++}; }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        const RangeRows* rows_ = nullptr;
        std::size_t index_ = 0;
    };

    RangeRows() = default;
    // starts[i] is the first cell of row i; starts has one more entry than there are rows.
    RangeRows(std::vector<Cell> cells, std::vector<std::size_t> starts)
        : cells_(std::move(cells)), starts_(std::move(starts)) {}

    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t i) const { return Row(cells_.data() + starts_[i], starts_[i + 1] - starts_[i]); }
    Row front() const { return (*this)[0]; }
    Row back() const { return (*this)[size() - 1]; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    std::vector<Cell> cells_;
    std::vector<std::size_t> starts_;
};

// The smallest rectangle holding every cell whose display text is not empty.
// rows[i] is sheet row first_row + i; every row of the rectangle is present.
struct SheetRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t width = 0;
    RangeRows rows;
    // What holds the cells' texts (the sheet's own, the workbook's shared strings).
    std::vector<std::shared_ptr<const void>> texts;

    bool empty() const { return rows.empty(); }
};

// Bounds that keep a hostile or broken file from exhausting memory or time. Each
// counts what a file really holds, never what it declares. A full sheet of the
// spreadsheet programs (1,048,576 rows) of 16 columns fits them.
struct Limits {
    std::uint64_t max_part_bytes = 4ull << 30;    // one decompressed XML or binary part, streamed
    std::uint64_t max_cells = 16'777'216;         // non-empty cells of one sheet
    std::uint64_t max_text_bytes = 512ull << 20;  // texts one sheet holds of its own (and, apart, the shared strings)
    // The text of one cell or one shared string, counted as the file writes it. The
    // office programs hold at most 32,767 UTF-16 units in a cell: 131,068 bytes of
    // UTF-8 in a 4-byte script, 229,369 bytes when each unit is written escaped
    // (_xHHHH_). 1 MiB leaves room over both and keeps a one-cell bomb far below
    // the sheet's bound.
    std::uint64_t max_cell_text_bytes = 1ull << 20;
    std::uint64_t max_file_bytes = 512ull << 20;  // a workbook read whole (the legacy binary one)
    // All that one import's readers hold at once for the workbook (the parser's own
    // memory, stacks, record buffers, shared strings, cells and texts): the net under
    // the bounds above, whatever the workbook's shape. The largest workbooks the office
    // programs write, full sheets of 1,048,576 rows, hold at their peak (the cells'
    // blocks beside the range's arrays, 48 bytes a cell, and the texts) 722 MiB by
    // the readers' own count with 11 columns of catalogue text, inline or as an ods,
    // 749 MiB as shared strings, and 1,047 MiB with 16 columns of which 9 are texts
    // new on each row. 1.5 GiB holds that last one with half of it again to spare, and
    // any sheet of inline texts within the cell and text bounds above (at most about
    // 1.35 GiB); past it lies only what no office program writes.
    std::uint64_t max_import_bytes = 1536ull << 20;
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
