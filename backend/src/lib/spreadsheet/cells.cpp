/*
 * Builds a sheet's cells and formats values as display texts. TextArena copies texts into
 * budget-charged blocks; RangeBuilder checks each cell against the sheet bounds, cell count and
 * text limits, appends it to growing blocks while noting whether cells come in reading order, and
 * finish() sorts when they did not, keeps the last cell at each place and packs the cells with
 * per-row starts. The remaining functions build error texts, write numbers, classify number
 * formats as dates, times or durations, turn serials and ISO values into texts, and name error
 * codes.
 */
#include "lib/spreadsheet/cells.h"

#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lib::spreadsheet::detail {

// An empty text takes no storage. A text over 256 KiB gets an exactly sized block charged exactly;
// a smaller one is bump-allocated in the current block. On a budget refusal nothing is kept and
// none is returned. The returned views stay valid while the arena lives because each block's bytes
// never move.
std::optional<std::string_view> TextArena::keep(std::string_view text) {
    // Blocks of 1 MiB; a text of more than a quarter block gets one of its own.
    constexpr std::size_t kBlock = 1 << 20;
    if (text.empty()) return std::string_view();
    if (text.size() > kBlock / 4) {
        if (!charge_.add(text.size())) return std::nullopt;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        std::copy(text.begin(), text.end(), blocks_.back().get());
        bytes_ += text.size();
        return std::string_view(blocks_.back().get(), text.size());
    }
    // When the text does not fit, the unused tail of the current block is abandoned and a fresh 1
    // MiB block becomes current; large texts above never replace the current block.
    if (text.size() > free_size_) {
        if (!charge_.add(kBlock)) return std::nullopt;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        free_ = blocks_.back().get();
        free_size_ = kBlock;
    }
    char* at = free_;
    std::copy(text.begin(), text.end(), at);
    free_ += text.size();
    free_size_ -= text.size();
    bytes_ += text.size();
    return std::string_view(at, text.size());
}

namespace {

util::Error outside_sheet(std::uint64_t row, std::uint64_t col) {
    return util::make_error("cell outside the sheet limits (row " + std::to_string(row + 1) + ", column " +
                            std::to_string(col + 1) + ")");
}

util::Error too_many_cells(const Limits& limits) {
    return util::make_error("sheet too large: more than " + std::to_string(limits.max_cells) + " cells");
}

}  // namespace

// count_ counts every placement, replacements included, so the cell limit can be reached by
// rewriting one place.
util::Status RangeBuilder::admit(std::uint64_t row, std::uint64_t col) const {
    if (row >= kMaxRows || col >= kMaxCols) return outside_sheet(row, col);
    if (count_ >= limits_.max_cells) return too_many_cells(limits_);
    return {};
}

bool RangeBuilder::push(const Placed& cell) {
    // Blocks double from 4096 cells up to 64 MiB of cells each; earlier blocks never move, so
    // last() stays valid as blocks are added.
    constexpr std::size_t kFirstBlock = 4096, kLargestBlock = (64u << 20) / sizeof(Placed);
    if (blocks_.empty() || blocks_.back().size == blocks_.back().capacity) {
        const std::size_t capacity =
            blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kLargestBlock);
        // The whole capacity is charged when a block is made, not per cell.
        if (!blocks_charge_.add(capacity * sizeof(Placed))) return false;
        blocks_.push_back({std::make_unique_for_overwrite<Placed[]>(capacity), 0, capacity});
    }
    Block& block = blocks_.back();
    block.cells[block.size++] = cell;
    ++placed_;
    return true;
}

void RangeBuilder::drop(Block& block) {
    // Releases the block's full capacity from the charge and frees its array.
    blocks_charge_.set(blocks_charge_.bytes() - block.capacity * sizeof(Placed));
    block = {};
}

// While cells arrive in order, one landing on the same place as the last replaces it, so the later
// value wins without growing. The first cell before its predecessor in row-then-column order, e.g.
// (0,3) after (0,5), clears ordered_ for good, since it is recomputed only while ordered_ holds.
bool RangeBuilder::place(std::uint64_t row, std::uint64_t col, std::string_view text) {
    ++count_;
    const Placed cell{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), text};
    if (placed_ > 0 && ordered_) {
        Placed& previous = last();
        if (previous.row == cell.row && previous.col == cell.col) {
            previous = cell;
            return true;
        }
        ordered_ = previous.row < cell.row || (previous.row == cell.row && previous.col < cell.col);
    }
    return push(cell);
}

util::Status RangeBuilder::check_growth(std::uint64_t row, std::uint64_t col, std::uint64_t held,
                                        std::uint64_t more) const {
    // Checks held + more against the per-cell limit and the sheet's remaining text allowance,
    // written as subtractions so the sums cannot overflow.
    if (more > limits_.max_cell_text_bytes || held > limits_.max_cell_text_bytes - more)
        return cell_text_too_large("cell " + cell_name(row, col), limits_);
    if (more > text_left() || held > text_left() - more) return sheet_text_too_large(limits_);
    return {};
}

util::Status RangeBuilder::add(std::uint64_t row, std::uint64_t col, std::string_view text) {
    // An empty text adds no cell and counts against nothing.
    if (text.empty()) return {};
    UTIL_TRY(admit(row, col));
    UTIL_TRY(check_growth(row, col, 0, text.size()));
    const auto kept = own_->keep(text);
    if (!kept || !place(row, col, *kept)) return budget_refusal();
    text_bytes_ += text.size();
    return {};
}

// Places a caller's view as given: no copy into the arena, no text size checks and no addition to
// text_bytes_.
util::Status RangeBuilder::add_kept(std::uint64_t row, std::uint64_t col, std::string_view text) {
    if (text.empty()) return {};
    UTIL_TRY(admit(row, col));
    if (!place(row, col, text)) return budget_refusal();
    return {};
}

// Checks a rows by cols block of cells of `bytes` each in one step; row_cells and row_bytes are
// what each row of the block already adds. Divisions keep the products from overflowing: with rows
// 3, cols 4, row_cells 0 and 10 cells left, 4 > 10 / 3 = 3 refuses the 12 cells.
util::Status RangeBuilder::check_repeat(std::uint64_t row, std::uint64_t rows, std::uint64_t col, std::uint64_t cols,
                                        std::uint64_t bytes, std::uint64_t row_cells, std::uint64_t row_bytes) const {
    if (rows == 0 || cols == 0) return {};
    // The first cell past the sheet in reading order: on this row past the last
    // column, else on the first row past the last.
    if (row >= kMaxRows) return outside_sheet(row, col);
    // The reported column is the first one past the sheet, or col itself when it already lies
    // beyond.
    if (col >= kMaxCols || cols > kMaxCols - col) return outside_sheet(row, std::max(col, kMaxCols));
    if (rows > kMaxRows - row) return outside_sheet(kMaxRows, col);
    // Within the sheet, so every product below stays far inside 64 bits.
    if (row_cells + cols > cells_left() / rows) return too_many_cells(limits_);
    UTIL_TRY(check_growth(row, col, 0, bytes));
    if (row_bytes + cols * bytes > text_left() / rows) return sheet_text_too_large(limits_);
    return {};
}

util::Result<std::string_view> RangeBuilder::keep_once(std::string_view text) {
    const auto kept = own_->keep(text);
    if (!kept) return budget_refusal();
    return *kept;
}

// One row run of count copies of an already kept text: checked once, placed count times, its bytes
// counted count times.
util::Status RangeBuilder::add_run(std::uint64_t row, std::uint64_t col, std::uint64_t count, std::string_view kept) {
    if (kept.empty() || count == 0) return {};
    UTIL_TRY(check_repeat(row, 1, col, count, kept.size(), 0, 0));
    for (std::uint64_t k = 0; k < count; ++k)
        if (!place(row, col + k, kept)) return budget_refusal();
    text_bytes_ += count * kept.size();
    return {};
}

// A builder with no cells yields the default range.
util::Result<SheetRange> RangeBuilder::finish() {
    SheetRange range;
    if (placed_ == 0) return range;
    // The arrays finish() makes: the sorted copy while it lasts, the range's cells and
    // row starts for as long as the range lives.
    Charge sorted_charge, arrays_charge;
    // Out of order: sorted apart, stably, so the last of several cells at one place is the one kept.
    std::vector<Placed> sorted;
    if (!ordered_) {
        // The sorted copy is charged through sorted_charge, which releases it when finish()
        // returns.
        if (!sorted_charge.set(placed_ * sizeof(Placed))) return budget_refusal();
        sorted.reserve(placed_);
        for (auto& block : blocks_) {
            sorted.insert(sorted.end(), block.cells.get(), block.cells.get() + block.size);
            // Each block is dropped right after copying, so at most one block is held beside the
            // growing copy.
            drop(block);
        }
        blocks_.clear();
        // The stable sort keeps insertion order among cells at one place, and the loop below keeps
        // the last of each run: (1,2,a), (0,0,b), (1,2,c) become (0,0,b), (1,2,c).
        std::stable_sort(sorted.begin(), sorted.end(), [](const Placed& a, const Placed& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            if (i + 1 == sorted.size() || sorted[i + 1].row != sorted[i].row || sorted[i + 1].col != sorted[i].col)
                sorted[kept++] = sorted[i];
        sorted.resize(kept);
    }
    std::uint32_t min_col = kMaxCols, max_col = 0;
    // Rows arrive sorted but columns can be anywhere across rows, so the column bounds are
    // measured over every cell.
    auto measure = [&](const Placed& cell) {
        min_col = std::min(min_col, cell.col);
        max_col = std::max(max_col, cell.col);
    };
    for (const auto& block : blocks_) std::for_each(block.cells.get(), block.cells.get() + block.size, measure);
    std::for_each(sorted.begin(), sorted.end(), measure);
    range.first_row = ordered_ ? blocks_.front().cells[0].row : sorted.front().row;
    range.first_col = min_col;
    range.width = max_col - min_col + 1;
    const std::uint32_t height = (ordered_ ? last().row : sorted.back().row) - range.first_row + 1;

    const std::size_t cell_count = ordered_ ? placed_ : sorted.size();
    // Charges the packed cells and height + 1 row starts before allocating them.
    if (!arrays_charge.set(cell_count * sizeof(Cell) + (std::size_t{height} + 1) * sizeof(std::size_t)))
        return budget_refusal();
    std::vector<Cell> cells;
    cells.reserve(cell_count);
    std::vector<std::size_t> starts;
    starts.reserve(std::size_t{height} + 1);
    // starts[r] is the index of row r's first cell and starts[r + 1] ends it; empty rows repeat
    // the next start. With first row 2 and cells in rows 2, 2, 4 of height 3, starts become 0, 2,
    // 2 and then 3 from the loop after.
    auto take = [&](const Placed& cell) {
        while (starts.size() <= cell.row - range.first_row) starts.push_back(cells.size());
        // Columns are stored relative to the range's first column.
        cells.push_back({cell.col - min_col, cell.text});
    };
    for (auto& block : blocks_) {
        std::for_each(block.cells.get(), block.cells.get() + block.size, take);
        drop(block);
    }
    std::for_each(sorted.begin(), sorted.end(), take);
    while (starts.size() <= height) starts.push_back(cells.size());
    blocks_.clear();
    placed_ = 0;
    range.rows = RangeRows(std::move(cells), std::move(starts));
    // The range keeps the text owners, this arena and the arrays' charge alive, so its views stay
    // valid and its memory stays counted for its whole life.
    range.texts = std::move(owners_);
    range.texts.push_back(std::move(own_));
    range.texts.push_back(std::make_shared<const Charge>(std::move(arrays_charge)));
    return range;
}

util::Error damaged_workbook(std::string_view what) {
    return util::make_error(std::string(kDamagedText) + std::string(what));
}

// Bijective base 26: column 0 is A, 25 is Z, 26 is AA; for column 27, c = 28 gives B, then c = 1
// gives A, so AB, followed by the 1-based row.
std::string cell_name(std::uint64_t row, std::uint64_t col) {
    std::string name;
    for (std::uint64_t c = col + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name + std::to_string(row + 1);
}

// Cuts the text after 32 UTF-8 characters and appends an ellipsis only when something was cut.
std::string quote_of_file(std::string_view text) {
    constexpr std::size_t kQuotedCharacters = 32;
    std::size_t at = 0;
    for (std::size_t n = 0; n < kQuotedCharacters && at < text.size(); ++n) {
        const auto lead = static_cast<unsigned char>(text[at++]);
        // A lead byte takes its following continuation bytes as one character, stopping at the
        // first byte that is not one; bytes from 0xF8 up and stray continuation bytes count as one
        // character each.
        const std::size_t continuations = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        for (std::size_t k = 0; k < continuations && at < text.size() && (text[at] & 0xC0) == 0x80; ++k) ++at;
    }
    if (at == text.size()) return std::string(text);
    return std::string(text.substr(0, at)) + "…";
}

util::Error missing_shared_string(std::uint64_t row, std::uint64_t col, std::uint64_t index, std::size_t count) {
    return util::make_error(std::string(kDamagedText) + "cell " + cell_name(row, col) + " refers to shared string " +
                            std::to_string(index) + ", but the package holds " + std::to_string(count));
}

util::Error cell_text_too_large(std::string_view what, const Limits& limits) {
    return util::make_error("cell too large: " + std::string(what) + " holds more than " +
                            std::to_string(limits.max_cell_text_bytes) +
                            " bytes of text, the most for one cell's text");
}

util::Error sheet_text_too_large(const Limits& limits) {
    return util::make_error("sheet too large: more than " + std::to_string(limits.max_text_bytes) + " bytes of text");
}

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero is tested before the fixed path so that negative zero writes as 0, not -0.
    if (value == 0) return "0";  // also -0
    char buffer[64];
    // Below 10^17 fixed notation's shortest text is as short as any: a whole number
    // keeps every one of its digits (2^56 as 72057594037927936).
    if (std::fabs(value) < 1e17) {
        // to_chars without a precision writes the shortest text that reads back as the value, here
        // in fixed form, e.g. 0.1 as 0.1.
        auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (fixed.ec == std::errc()) return std::string(buffer, fixed.ptr);
    }
    // Above, fixed notation writes a whole number's exact expansion (1e23 as
    // 99999999999999991611392): the shortest digits that read back as the value are
    // placed without an exponent instead.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string text;
    if (scientific.front() == '-') {
        text += '-';
        scientific.remove_prefix(1);
    }
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exponent = scientific.substr(e + 1);
    if (exponent.front() == '+') exponent.remove_prefix(1);
    int power = 0;
    // Then the digits are placed by the exponent: 1e+23 gives digits 1, power 23, whole 24 and so
    // 1 followed by 23 zeros; 1e-300 gives whole -299, so 0. then 299 zeros then 1.
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
    // Digits before the decimal point; zero or fewer for a value below 1.
    const long whole = static_cast<long>(power) + 1;
    if (whole <= 0) return text + "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    const auto whole_digits = static_cast<std::size_t>(whole);
    if (whole_digits >= digits.size()) return text + digits + std::string(whole_digits - digits.size(), '0');
    return text + digits.substr(0, whole_digits) + "." + digits.substr(whole_digits);
}

// Accepts only a text that parses to its end after trimming and dropping a leading plus; anything
// else comes back unchanged, untrimmed.
std::string number_text(std::string_view written) {
    std::string_view trimmed = util::text::trim(written);
    if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size())
        return std::string(written);
    return number_text(value);
}

DateKind classify_format(std::string_view code) {
    bool y = false, d = false, m = false, h = false, s = false, elapsed = false;
    std::string letters;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == ';') break;  // the first section decides
        if (c == '"') {
            std::size_t close = code.find('"', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            std::size_t close = code.find(']', i + 1);
            std::string_view inner = code.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
            std::string lower = util::text::ascii_lower(inner);
            if (!lower.empty() && std::all_of(lower.begin(), lower.end(), [&](char x) { return x == lower[0]; }) &&
                (lower[0] == 'h' || lower[0] == 'm' || lower[0] == 's'))
                elapsed = true;
            i = close == std::string_view::npos ? code.size() : close;
        } else {
            char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            letters += lower;
            y |= lower == 'y';
            d |= lower == 'd';
            m |= lower == 'm';
            h |= lower == 'h';
            s |= lower == 's';
        }
    }
    // A General code reads as a number whatever letters the rest of the section holds.
    if (letters.find("general") != std::string::npos) return DateKind::none;
    if (elapsed) return DateKind::elapsed;
    if (y || d || (m && !h && !s)) return h || s ? DateKind::datetime : DateKind::date;
    if (h || s) return DateKind::time;
    return DateKind::none;
}

// Built-in format ids that show dates, times and durations; every id not listed is an ordinary
// number.
DateKind builtin_format_kind(std::uint32_t id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return DateKind::date;
    if (id == 22) return DateKind::datetime;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || id == 45 || id == 47) return DateKind::time;
    if (id == 46) return DateKind::elapsed;
    return DateKind::none;
}

// Charges in steps of 1024 entries of 64 bytes, only when the size is at a step and the id is new:
// the first new id charges 64 KiB and the 1025th raises it to 2048 entries. Replacing an id never
// charges; on refusal nothing is inserted.
bool NumberFormats::add(std::uint64_t id, DateKind kind) {
    // What a tree node of the map holds: its value and links, as the allocator rounds them.
    constexpr std::size_t kNodeBytes = 64, kPerCharge = 1024;
    if (kinds_.size() % kPerCharge == 0 && !kinds_.contains(id) &&
        !charge_.set((kinds_.size() + kPerCharge) * kNodeBytes))
        return false;
    kinds_[id] = kind;
    return true;
}

// The workbook's own formats override the built-in ones; ids beyond 32 bits are ordinary numbers.
DateKind NumberFormats::kind_of(std::uint64_t id) const {
    if (auto found = kinds_.find(id); found != kinds_.end()) return found->second;
    return id <= 0xFFFFFFFFu ? builtin_format_kind(static_cast<std::uint32_t>(id)) : DateKind::none;
}

namespace {

// Proleptic Gregorian date of a day count from 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Shifts the count so that days start from a March 1, putting any leap day at the end of a
    // year; eras are 400-year cycles of 146097 days, with floor division for negative counts. The
    // month comes out March-based, so January and February move the year up by one; z = 0 gives
    // 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Each field has at least two digits; hours can run past 99 for durations.
std::string clock_text(std::int64_t hours, std::int64_t minutes, std::int64_t seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
    return buffer;
}

}  // namespace

std::string serial_text(double serial, DateKind kind, bool date1904) {
    // Negative, infinite, NaN and too-large serials are written as plain numbers whatever the
    // format.
    if (kind == DateKind::none || !std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return number_text(serial);
    // Rounds to the nearest second before splitting into day and time of day, so 0.75 as a time
    // gives 18:00:00.
    const auto total = static_cast<std::int64_t>(std::llround(serial * 86400.0));
    const std::int64_t day = total / 86400, second = total % 86400;
    // A duration counts total hours across days: 1.5 gives 36:00:00.
    if (kind == DateKind::elapsed) return clock_text(total / 3600, (total / 60) % 60, total % 60);
    std::string clock = clock_text(second / 3600, (second / 60) % 60, second % 60);
    if (kind == DateKind::time) return clock;
    // Day 60 of the 1900 system is the 29th of February 1900 that the format counts.
    std::string date;
    if (!date1904 && day == 60) {
        date = "1900-02-29";
    } else {
        // Days from 1970-01-01: 1899-12-31 is day 0 below serial 60, 1899-12-30 from 61 on.
        const std::int64_t epoch = date1904 ? -24107 : (day < 60 ? -25568 : -25569);
        std::int64_t y = 0;
        unsigned m = 0, d = 0;
        civil_from_days(epoch + day, y, m, d);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
        date = buffer;
    }
    // A date format still shows the clock when the serial has a nonzero time of day.
    if (kind == DateKind::datetime || second != 0) date += " " + clock;
    return date;
}

// Without a T the trimmed text is returned as is. A time made only of zeros, colons and a fraction
// of zeros counts as midnight: T00:00:00.000 leaves the date alone, while T12:30:00 becomes the
// date, a space and 12:30:00.
std::string iso_datetime_text(std::string_view iso) {
    std::string text(util::text::trim(iso));
    std::size_t t = text.find('T');
    if (t == std::string::npos) return text;
    std::string time = text.substr(t + 1);
    text.resize(t);
    std::string_view zero = time;
    while (!zero.empty() && (zero.back() == '0' || zero.back() == '.')) zero.remove_suffix(1);
    if (zero.find_first_not_of("0:") == std::string_view::npos) return text;  // midnight: the date alone
    return text + " " + time;
}

// Accepts P, optional days, then after T optional hours, minutes and seconds, and returns the
// input unchanged for anything else, years and months included. Minutes past 60 carry into hours
// and days count 24 hours: PT90M gives 01:30:00 and P1DT2H gives 26:00:00.
std::string iso_duration_text(std::string_view iso) {
    std::string_view rest = util::text::trim(iso);
    bool negative = false;
    if (!rest.empty() && rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }
    if (rest.size() < 2 || rest[0] != 'P') return std::string(iso);
    rest.remove_prefix(1);
    std::int64_t days = 0, hours = 0, minutes = 0;
    std::string seconds = "00";
    bool in_time = false;
    while (!rest.empty()) {
        if (rest.front() == 'T') {
            in_time = true;
            rest.remove_prefix(1);
            continue;
        }
        std::size_t n = 0;
        while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '.')) ++n;
        // A number that runs to the end with no unit letter makes the whole text unparsed.
        if (n == 0 || n == rest.size()) return std::string(iso);
        std::string_view number = rest.substr(0, n);
        char unit = rest[n];
        rest.remove_prefix(n + 1);
        std::int64_t whole = 0;
        auto parsed = std::from_chars(number.data(), number.data() + number.size(), whole);
        bool integral = parsed.ec == std::errc() && parsed.ptr == number.data() + number.size();
        if (unit == 'S' && in_time) {
            std::size_t dot = number.find('.');
            std::string_view int_part = number.substr(0, dot);
            // Seconds keep their written digits, fraction included, padded to two whole digits:
            // PT5.5S gives 00:00:05.5.
            seconds = std::string(int_part.size() < 2 ? 2 - int_part.size() : 0, '0') + std::string(number);
        } else if (!integral) {
            return std::string(iso);
        } else if (unit == 'D' && !in_time) {
            days = whole;
        } else if (unit == 'H' && in_time) {
            hours = whole;
        } else if (unit == 'M' && in_time) {
            minutes = whole;
        } else {
            return std::string(iso);
        }
    }
    hours += days * 24 + minutes / 60;
    minutes %= 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:", negative ? "-" : "", static_cast<long long>(hours),
                  static_cast<long long>(minutes));
    return buffer + seconds;
}

// Any code not listed is shown as #ERR!.
std::string error_name(unsigned code) {
    switch (code) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        case 0x2A: return "#N/A";
        case 0x2B: return "#GETTING_DATA";
        default: return "#ERR!";
    }
}

}  // namespace lib::spreadsheet::detail
