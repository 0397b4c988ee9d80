#include "workbook_input.h"

#include "common/files.h"
#include "common/hostile_workbooks.h"
#include "fuzz_target.h"
#include "lib/spreadsheet/spreadsheet.h"

#include <charconv>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {
namespace {

namespace sheet = lib::spreadsheet;
namespace hostile = test_support::hostile;

// Far below the program's own limits, so that a reader that outgrows them shows
// as a blow-up within the fuzzer's memory limit rather than as a slow run. The
// budget for what an import holds stays the program's own: the fuzzer's memory
// limits are set at it (run_fuzz.sh).
constexpr sheet::Limits kLimits{.max_part_bytes = kMaxPartBytes,
                                .max_cells = 1'000'000,
                                .max_text_bytes = 64ull << 20,
                                .max_file_bytes = kMaxPartBytes};

constexpr std::string_view kDescription = "#parts\n";
constexpr std::string_view kPartHeading = "== ";

struct Part {
    std::string name;
    hostile::Pieces pieces;
};

// The pieces of one part's text: plain runs and "{COUNT*TEXT}" repeats, the counts
// cut so that all parts together stay within `budget` bytes.
hostile::Pieces pieces_of(std::string_view text, std::uint64_t& budget) {
    hostile::Pieces pieces;
    auto add = [&](std::string_view piece, std::uint64_t times) {
        if (piece.empty() || budget == 0) return;
        times = std::min(times, budget / piece.size());
        if (times == 0) return;
        budget -= times * piece.size();
        if (times == 1 && !pieces.empty() && pieces.back().times == 1) pieces.back().text += piece;
        else pieces.push_back({std::string(piece), times});
    };
    while (!text.empty()) {
        const std::size_t open = text.find('{');
        add(text.substr(0, open), 1);
        if (open == std::string_view::npos) break;
        text.remove_prefix(open);
        // "{" digits "*" TEXT "}"; anything else keeps its "{" as text.
        std::uint64_t count = 0;
        const auto [after, error] = std::from_chars(text.data() + 1, text.data() + text.size(), count);
        const std::size_t star = static_cast<std::size_t>(after - text.data());
        const std::size_t close = text.find('}', star);
        if (star == 1 || star >= text.size() || text[star] != '*' || close == std::string_view::npos) {
            add(text.substr(0, 1), 1);
            text.remove_prefix(1);
            continue;
        }
        // A count too large to read is as large as the budget allows.
        add(text.substr(star + 1, close - star - 1), error == std::errc() ? count : UINT64_MAX);
        text.remove_prefix(close + 1);
    }
    return pieces;
}

std::vector<Part> parts_of(std::string_view description) {
    std::vector<Part> parts;
    std::uint64_t budget = kMaxBuiltBytes;
    std::string_view rest = description;
    while (rest.starts_with(kPartHeading)) {
        rest.remove_prefix(kPartHeading.size());
        const std::size_t name_end = std::min(rest.find('\n'), rest.size());
        Part part{std::string(rest.substr(0, name_end)), {}};
        rest.remove_prefix(std::min(name_end + 1, rest.size()));
        std::size_t next = rest.find("\n" + std::string(kPartHeading));
        const std::string_view text = rest.substr(0, next);
        part.pieces = pieces_of(text, budget);
        parts.push_back(std::move(part));
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    }
    return parts;
}

// The parts one after another as the file, written a piece at a time.
void write_joined(const std::filesystem::path& file, const std::vector<Part>& parts) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& part : parts)
        for (const auto& piece : part.pieces) {
            const std::uint64_t per_block = std::max<std::uint64_t>(1, (1u << 20) / piece.text.size());
            std::string block;
            for (std::uint64_t i = 0; i < std::min(per_block, piece.times); ++i) block += piece.text;
            for (std::uint64_t done = 0; done < piece.times; done += per_block) {
                const std::uint64_t now = std::min(per_block, piece.times - done);
                out.write(block.data(), static_cast<std::streamsize>(now * piece.text.size()));
            }
        }
}

void write_input(const std::filesystem::path& file, std::string_view input, std::string_view extension) {
    if (!input.starts_with(kDescription)) return test_support::write_file(file, input);
    const auto parts = parts_of(input.substr(kDescription.size()));
    if (extension == "xls") return write_joined(file, parts);
    std::vector<hostile::Member> members;
    for (const auto& part : parts) members.push_back(hostile::member(part.name, part.pieces));
    hostile::write_zip(file, members);
}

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
    write_input(file, fuzz::as_text(data, size), extension);
    auto workbook = sheet::open_workbook(file, kLimits);
    if (!workbook) return;
    const std::size_t sheets = (*workbook)->sheet_names().size();
    for (std::size_t index = 0; index < sheets; ++index) {
        auto range = (*workbook)->read_sheet(index);
        if (range) expect_range(*range);
    }
}

}  // namespace fuzz
