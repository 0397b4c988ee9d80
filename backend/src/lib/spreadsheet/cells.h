// Shared pieces of the workbook readers: collecting a sheet's cells under the
// limits, and the display texts of numbers, dates and times.
#pragma once

#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/charged.h"
#include "lib/spreadsheet/spreadsheet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lib::spreadsheet::detail {

// The largest sheet any of the formats can describe.
inline constexpr std::uint64_t kMaxRows = 1'048'576;
inline constexpr std::uint64_t kMaxCols = 16'384;

// Texts kept at stable addresses in large blocks, so that millions of cells cost
// their bytes and not an allocation each. The blocks are charged to the import's
// budget (the one installed when the arena was made) for as long as the arena lives,
// so the texts of a range stay counted while the range is held.
class TextArena {
public:
    // The kept copy of `text`; none when the budget cannot hold another block.
    [[nodiscard]] std::optional<std::string_view> keep(std::string_view text);
    std::uint64_t bytes() const { return bytes_; }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t free_size_ = 0;
    std::uint64_t bytes_ = 0;
    Charge charge_;
};

// Collects the non-empty cells of one sheet (in any order; a later cell at the
// same place replaces an earlier one) and turns them into the used range. What it
// grows (the cells' blocks, the range's arrays, the sheet's own texts) is charged to
// the import's budget installed when it was made; the range's arrays and texts stay
// charged while the range lives.
class RangeBuilder {
public:
    explicit RangeBuilder(const Limits& limits) : limits_(limits), own_(std::make_shared<TextArena>()) {}

    // Empty texts are dropped; a cell past the sheet limits or past the cell and
    // text budgets is an error. The text is copied into the sheet's own texts.
    util::Status add(std::uint64_t row, std::uint64_t col, std::string_view text);
    // The same for a text that `owner` holds (given once with keep_texts): not
    // copied, nor counted as the sheet's own text.
    util::Status add_kept(std::uint64_t row, std::uint64_t col, std::string_view text);
    void keep_texts(std::shared_ptr<const void> owner) { owners_.push_back(std::move(owner)); }

    // A repeated cell: refuses, before anything is kept, `cols` cells along a row from
    // (row, col), each showing `bytes` of text, repeated down `rows` rows on top of
    // `row_cells` cells of `row_bytes` already gathered for each of those rows: past
    // the sheet's rows or columns (naming the first cell past them), past the cell
    // bound, one cell's text bound or the sheet's text.
    util::Status check_repeat(std::uint64_t row, std::uint64_t rows, std::uint64_t col, std::uint64_t cols,
                              std::uint64_t bytes, std::uint64_t row_cells, std::uint64_t row_bytes) const;
    // Keeps a repeated cell's text once among the sheet's own texts, for add_run;
    // counted as text only as the cells showing it are placed.
    util::Result<std::string_view> keep_once(std::string_view text);
    // Places `count` cells along a row from (row, col), each showing `kept` (from
    // keep_once) and each counting its bytes as the sheet's own text.
    util::Status add_run(std::uint64_t row, std::uint64_t col, std::uint64_t count, std::string_view kept);

    // Refuses a cell whose text, grown by `more` bytes past `held`, would pass the
    // bound of one cell's text or the sheet's text still allowed; checked before the
    // text grows.
    util::Status check_growth(std::uint64_t row, std::uint64_t col, std::uint64_t held, std::uint64_t more) const;
    const Limits& limits() const { return limits_; }
    // The used range; refused when the budget cannot hold its arrays.
    util::Result<SheetRange> finish();

private:
    struct Placed {
        std::uint32_t row;
        std::uint32_t col;
        std::string_view text;
    };
    std::uint64_t cells_left() const { return limits_.max_cells - count_; }
    std::uint64_t text_left() const { return limits_.max_text_bytes - text_bytes_; }
    util::Status admit(std::uint64_t row, std::uint64_t col) const;
    [[nodiscard]] bool place(std::uint64_t row, std::uint64_t col, std::string_view text);

    // Cells are kept in blocks that double up to 64 MiB: growing copies nothing, and
    // the large blocks, which the allocator maps apart, go back to the system as
    // soon as finish() has taken their cells, so a sheet is not held twice.
    struct Block {
        std::unique_ptr<Placed[]> cells;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    [[nodiscard]] bool push(const Placed& cell);
    // Hands a block's memory back, and its charge.
    void drop(Block& block);
    Placed& last() { return blocks_.back().cells[blocks_.back().size - 1]; }

    const Limits& limits_;
    std::vector<Block> blocks_;
    Charge blocks_charge_;     // the blocks' capacity
    std::size_t placed_ = 0;   // cells in the blocks
    std::uint64_t count_ = 0;  // cells counted against the budget, replaced ones included
    bool ordered_ = true;      // every cell so far came after the one before it
    std::shared_ptr<TextArena> own_;
    std::vector<std::shared_ptr<const void>> owners_;
    std::uint64_t text_bytes_ = 0;
};

// Reader errors that mean the package contradicts itself begin with this text;
// open_workbook refuses such a workbook rather than reading it in part.
inline constexpr std::string_view kDamagedText = "damaged workbook: ";
// kDamagedText and what is wrong.
util::Error damaged_workbook(std::string_view what);
// "damaged workbook: cell B3 refers to shared string 7, but the package holds 5".
util::Error missing_shared_string(std::uint64_t row, std::uint64_t col, std::uint64_t index, std::size_t count);
// "B3" for row 2, column 1 (both from 0).
std::string cell_name(std::uint64_t row, std::uint64_t col);
// Text of the file (a cell reference, a name, a part name) as a refusal quotes it:
// whole, or its first 32 characters followed by "…" when it is longer, so that a
// hostile file cannot make an answer line of megabytes. Bytes that are not UTF-8
// count as a character each.
std::string quote_of_file(std::string_view text);
// The refusal of a text past limits.max_cell_text_bytes; `what` names it ("cell B3",
// "shared string 7").
util::Error cell_text_too_large(std::string_view what, const Limits& limits);
// The refusal of a sheet's own texts past limits.max_text_bytes.
util::Error sheet_text_too_large(const Limits& limits);

// Shortest round-trip decimal without exponent; whole values as integers ("123").
std::string number_text(double value);
// The same for a number written as text (an XML attribute or element); text that
// is not a number is kept as it is.
std::string number_text(std::string_view written);

enum class DateKind { none, date, datetime, time, elapsed };

// What a number format code shows: a date, a date with time, a time of day, an
// elapsed time, or a plain number.
DateKind classify_format(std::string_view code);
// The kind of a built-in number format id of the OOXML and binary formats.
DateKind builtin_format_kind(std::uint32_t id);

// A workbook's own number formats by id, over the built-in ones; looked up once
// per cell format, so it is indexed rather than scanned (an ordered map, which
// ids chosen to collide cannot slow down).
class NumberFormats {
public:
    // A later format with the same id replaces the earlier one. False when the budget
    // cannot hold more formats (charged a thousand at a time).
    [[nodiscard]] bool add(std::uint64_t id, DateKind kind);
    DateKind kind_of(std::uint64_t id) const;

private:
    std::map<std::uint64_t, DateKind> kinds_;
    Charge charge_;
};

// A serial date in the 1900 (or 1904) system in the given kind; a value outside
// the calendar's range gives its number text instead.
std::string serial_text(double serial, DateKind kind, bool date1904);

// An ISO 8601 date or date-time ("2021-01-01T10:10:10") in display form.
std::string iso_datetime_text(std::string_view iso);
// An ISO 8601 duration ("PT10H10M10S") as "HH:MM:SS"; other text kept.
std::string iso_duration_text(std::string_view iso);

// The display name of a binary error code; the legacy and the binary OOXML
// formats share the codes. Unknown codes show as "#ERR!".
std::string error_name(unsigned code);

}  // namespace lib::spreadsheet::detail
