// The spreadsheet of a print selection: one row per product under the header row,
// the columns those of kExportColumns (print/export_columns.h).
#pragma once

#include "print/export_columns.h"
#include "print/print.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace print {

// The export's own statement on an open connection: each product's columns handed to
// `visit` as the statement yields them (valid for that call), or the whole list.
util::Status for_each_export_row(util::sql::Connection& db, const PrintCatalogParams& params,
                                 const std::function<void(const ExportColumns&)>& visit);
util::Result<std::vector<ExportColumns>> query_export_rows(util::sql::Connection& db, const PrintCatalogParams& params);

// The path as given when it ends in ".xlsx" (any case), else with ".xlsx" added.
std::string excel_output_path(std::string_view path);

}  // namespace print
