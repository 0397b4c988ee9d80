// The spreadsheet export's columns, left to right: each one's header, its width and
// what fills its cells. The header row, the sheet's widths and every product's cells
// come from this one table; the export's statement (excel_export.cpp) selects one
// stored text per column, in the table's order. A new column is a row here and an
// expression there.
#pragma once

#include "print/xlsx_writer.h"

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print {

// What fills a cell: the text the statement selected (empty for NULL) made into the cell's text.
using ExportCell = std::string (*)(std::string_view stored);
// The text as it is stored.
std::string stored_cell(std::string_view stored);
// The categories joined with ",": each trimmed, the empty ones dropped, joined with "; ".
std::string lines_cell(std::string_view stored);
// The vehicle names joined with ",": the first of the case variants, one a line.
std::string vehicles_cell(std::string_view stored);
// The similar references: split at white space and , ; | and line breaks, the text
// after a colon taken, upper-cased, each once, joined with a space.
std::string similar_cell(std::string_view stored);

struct ExportColumn {
    std::string_view header;
    unsigned width;  // in characters
    ExportCell cell;
};

inline constexpr ExportColumn kExportColumns[] = {
    {"CODIGO", 18, stored_cell},     {"LINHA", 18, lines_cell},     {"GRUPO", 32, stored_cell},
    {"VEICULOS", 64, vehicles_cell}, {"DETALHES", 48, stored_cell}, {"SIMILARES", 38, similar_cell},
};

// The stored texts of one product, one per column, as the statement gives them.
using ExportColumns = std::array<std::optional<std::string>, std::size(kExportColumns)>;

// The header row, the widths and one product's cells.
std::vector<std::string> export_header();
ColumnWidths export_column_widths();
std::vector<std::string> export_cells(const ExportColumns& columns);

}  // namespace print
