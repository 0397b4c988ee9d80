/*
 * Runs the export statement over the print selection and turns each product's stored texts into a
 * spreadsheet row. for_each_export_row reads every column as optional text into one reused
 * ExportColumns and hands it to a visitor. query_export_rows collects those rows, while
 * export_print_excel_cmd writes each one straight into the sheet XML below a header row. The
 * database is closed before any file is touched, and the output path gains ".xlsx" when it lacks
 * it.
 */
#include "print/excel_export.h"

#include "print/file_output.h"
#include "print/print_query.h"
#include "print/xlsx_writer.h"
#include "util/rows.h"
#include "util/text.h"

#include <functional>

namespace print {
namespace {

// One stored text per column of kExportColumns, in its order.
constexpr const char* kExportSelect = R"sql(SELECT
    p.code,
    NULLIF(group_concat(DISTINCT TRIM(COALESCE(v.category,''))), ''),
    p.pgroup,
    group_concat(DISTINCT TRIM(v.name)),
    COALESCE(NULLIF(TRIM(COALESCE(p.details,'')), ''), NULLIF(TRIM(COALESCE(p.description,'')), ''), ''),
    NULLIF(TRIM(COALESCE(p.similar,'')), '')
FROM products p
JOIN brands b ON b.id = p.brand_id
JOIN product_vehicles pv ON pv.product_id = p.id
JOIN vehicles v ON v.id = pv.vehicle_id)sql";

}  // namespace

util::Status for_each_export_row(util::sql::Connection& db, const PrintCatalogParams& params,
                                 const std::function<void(const ExportColumns&)>& visit) {
    // One array is reused for every row and each column is overwritten in turn, so a visitor must
    // copy whatever it keeps beyond its call.
    ExportColumns columns;
    return step_print_query(db, kExportSelect, params, [&](const util::sql::Statement& row) -> util::Status {
        for (std::size_t column = 0; column < columns.size(); ++column) {
            // Column indices follow the SELECT's order, which must match kExportColumns. A failed
            // read stops the statement, and its error is what the call returns.
            UTIL_ASSIGN_OR_RETURN(columns[column], util::rows::optional_text(row, static_cast<int>(column)));
        }
        visit(columns);
        return {};
    });
}

util::Result<std::vector<ExportColumns>> query_export_rows(util::sql::Connection& db,
                                                           const PrintCatalogParams& params) {
    std::vector<ExportColumns> found;
    UTIL_TRY(for_each_export_row(db, params, [&](const ExportColumns& columns) { found.push_back(columns); }));
    return found;
}

std::string excel_output_path(std::string_view path) {
    const auto lower = util::text::ascii_lower(path);
    // The check ignores case: "Out.XLSX" is kept as given, while "out.xls" becomes "out.xls.xlsx".
    if (lower.size() >= 5 && lower.ends_with(".xlsx")) return std::string(path);
    return std::string(path) + ".xlsx";
}

void to_json(nlohmann::ordered_json& out, const ExcelExportResult& result) {
    out = nlohmann::ordered_json{{"rows", result.rows}, {"output", result.output}};
}

util::Result<ExcelExportResult> export_print_excel_cmd(const platform::ShellHandle& app,
                                                       const PrintCatalogParams& params, const std::string& path) {
    UTIL_ASSIGN_OR_RETURN(auto db, open_print_catalog(app));

    // Each product's row goes into the sheet's XML as the statement yields it: no list of
    // them is held.
    SheetXml sheet(export_column_widths());
    sheet.add_row(export_header());
    std::size_t products = 0;
    UTIL_TRY(for_each_export_row(db, params, [&](const ExportColumns& columns) {
        sheet.add_row(export_cells(columns));
        ++products;
    }));
    // Every row is already in the sheet, so the connection can close before the folders and file
    // are written.
    db.close();

    const std::string output = excel_output_path(path);
    UTIL_TRY(create_parent_folders(output));
    // finish consumes the sheet, so no row can be added after this point.
    const std::string sheet_part = std::move(sheet).finish();
    UTIL_TRY(write_xlsx_sheet(output, sheet_part));
    // The count covers product rows only; the header row is not included.
    return ExcelExportResult{products, output};
}

}  // namespace print
