// The spreadsheet of a print selection: one row of six texts per product under
// the header CODIGO, LINHA, GRUPO, VEICULOS, DETALHES, SIMILARES.
#pragma once

#include "print/print.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print {

// Appends the trimmed text unless it is empty or already held under ASCII case folding.
void push_unique_ci(std::vector<std::string>& list, std::string_view text);

// The six stored columns of one product as the statement gives them.
struct ExportColumns {
    std::optional<std::string> code;
    std::optional<std::string> lines;  // categories joined with ","
    std::optional<std::string> group;
    std::optional<std::string> vehicles;  // vehicle names joined with ","
    std::optional<std::string> details;
    std::optional<std::string> similar;
};
std::vector<std::string> export_cells(const ExportColumns& columns);

// The export's own statement on an open connection: each product's columns handed to
// `visit` as the statement yields them (valid for that call), or the whole list.
util::Status for_each_export_row(util::sql::Connection& db, const PrintCatalogParams& params,
                                 const std::function<void(const ExportColumns&)>& visit);
util::Result<std::vector<ExportColumns>> query_export_rows(util::sql::Connection& db, const PrintCatalogParams& params);

// The path as given when it ends in ".xlsx" (any case), else with ".xlsx" added.
std::string excel_output_path(std::string_view path);

}  // namespace print
