#include "workbook_input.h"

#include "common/files.h"
#include "fuzz_target.h"
#include "lib/spreadsheet/spreadsheet.h"

#include <string>

namespace fuzz {
namespace {

namespace sheet = lib::spreadsheet;

// Far below the program's own limits, so that a reader that outgrows them shows
// as a blow-up within the fuzzer's memory limit rather than as a slow run.
constexpr sheet::Limits kLimits{.max_part_bytes = 64ull << 20, .max_cells = 1'000'000, .max_text_bytes = 64ull << 20};

void expect_range(const sheet::SheetRange& range) {
    if (range.empty()) return;
    fuzz::expect(range.width > 0, "a range with rows has columns");
    bool first_col_used = false;
    bool last_col_used = false;
    for (const auto& row : range.rows) {
        std::uint32_t next_col = 0;
        for (const auto& cell : row) {
            fuzz::expect(cell.col >= next_col && cell.col < range.width, "cells ascend within the range");
            fuzz::expect(!cell.text.empty(), "a row holds only non-empty cells");
            next_col = cell.col + 1;
            first_col_used = first_col_used || cell.col == 0;
            last_col_used = last_col_used || cell.col + 1 == range.width;
        }
    }
    fuzz::expect(!range.rows.front().empty() && !range.rows.back().empty(), "the range starts and ends with cells");
    fuzz::expect(first_col_used && last_col_used, "the range is no wider than its cells");
}

}  // namespace

void read_workbook_bytes(const std::uint8_t* data, std::size_t size, std::string_view extension) {
    // The process's own folder, removed when the process ends normally.
    static const test_support::TempDir folder("catalog-fuzz-");
    const auto file = folder.path() / ("input." + std::string(extension));
    test_support::write_file(file, fuzz::as_text(data, size));
    auto workbook = sheet::open_workbook(file, kLimits);
    if (!workbook) return;
    const std::size_t sheets = (*workbook)->sheet_names().size();
    for (std::size_t index = 0; index < sheets; ++index) {
        auto range = (*workbook)->read_sheet(index);
        if (range) expect_range(*range);
    }
}

}  // namespace fuzz
