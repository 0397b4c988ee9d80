/*
 * Builds the export's header, widths and per-product cells from the kExportColumns table, along
 * with the cell formatters that the table points to. The formatters split stored texts at commas
 * or white space, trim the pieces and drop empty ones. The vehicle and similar-reference
 * formatters also drop case-insensitive duplicates, keeping the first one seen. export_cells
 * passes each column's stored text, or an empty view for a missing one, to that column's
 * formatter.
 */
#include "print/export_columns.h"

#include "util/text.h"

namespace print {
namespace {

// Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty piece. The
// callers drop these after trimming.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// The pieces of the text between runs of Unicode white space.
std::vector<std::string_view> words(std::string_view text) {
    return util::text::split_pieces(text, util::text::is_white_space);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Appends the trimmed text unless it is empty or already held under ASCII case folding.
void push_unique_ci(std::vector<std::string>& list, std::string_view text) {
    const auto trimmed = util::text::trim(text);
    if (trimmed.empty()) return;
    for (const auto& held : list)
        if (util::text::equals_ascii_ci(held, trimmed)) return;
    list.emplace_back(trimmed);
}

}  // namespace

std::string stored_cell(std::string_view stored) { return std::string(stored); }

std::string lines_cell(std::string_view stored) {
    std::vector<std::string> lines;
    for (auto piece : split(stored, ',')) {
        const auto trimmed = util::text::trim(piece);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    return join(lines, "; ");
}

std::string vehicles_cell(std::string_view stored) {
    std::vector<std::string> vehicles;
    // For example, " BMW, bmw ,Audi" becomes "BMW" and "Audi" on two lines, because the first case
    // variant wins.
    for (auto piece : split(stored, ',')) push_unique_ci(vehicles, piece);
    return join(vehicles, "\n");
}

std::string similar_cell(std::string_view stored) {
    std::string spaced(util::text::trim(stored));
    for (char& c : spaced)
        if (c == '\n' || c == '\r' || c == ',' || c == ';' || c == '|') c = ' ';
    std::vector<std::string> refs;
    for (auto word : words(spaced)) {
        // Only the text after the first colon counts: "ref:AB12" gives "AB12", while a bare "ref:"
        // is skipped. Words without a colon are kept whole.
        if (auto colon = word.find(':'); colon != std::string_view::npos) {
            word = util::text::trim(word.substr(colon + 1));
            if (word.empty()) continue;
        }
        // Upper-casing happens before the duplicate check, so "ab12" and "AB12" appear once.
        push_unique_ci(refs, util::text::ascii_upper(word));
    }
    return join(refs, " ");
}

std::vector<std::string> export_header() {
    std::vector<std::string> header;
    for (const auto& column : kExportColumns) header.emplace_back(column.header);
    return header;
}

ColumnWidths export_column_widths() {
    ColumnWidths widths;
    for (const auto& column : kExportColumns) widths.push_back(column.width);
    return widths;
}

std::vector<std::string> export_cells(const ExportColumns& columns) {
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
        cells.push_back(kExportColumns[c].cell(columns[c] ? std::string_view(*columns[c]) : std::string_view()));
    return cells;
}

}  // namespace print
