#include "print/excel_export.h"

#include "catalog/catalog.h"
#include "print/file_output.h"
#include "print/print_query.h"
#include "print/xlsx_writer.h"
#include "util/rows.h"
#include "util/text.h"

#include <functional>

namespace print {
namespace {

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

std::string similar_cell(std::string_view stored) {
    std::string spaced(util::text::trim(stored));
    for (char& c : spaced)
        if (c == '\n' || c == '\r' || c == ',' || c == ';' || c == '|') c = ' ';
    std::vector<std::string> refs;
    for (auto word : words(spaced)) {
        if (auto colon = word.find(':'); colon != std::string_view::npos) {
            word = util::text::trim(word.substr(colon + 1));
            if (word.empty()) continue;
        }
        push_unique_ci(refs, util::text::ascii_upper(word));
    }
    return join(refs, " ");
}

}  // namespace

void push_unique_ci(std::vector<std::string>& list, std::string_view text) {
    const auto trimmed = util::text::trim(text);
    if (trimmed.empty()) return;
    for (const auto& held : list)
        if (util::text::equals_ascii_ci(held, trimmed)) return;
    list.emplace_back(trimmed);
}

util::Status for_each_export_row(util::sql::Connection& db, const PrintCatalogParams& params,
                                 const std::function<void(const ExportColumns&)>& visit) {
    const PrintQuery query = build_print_query(kExportSelect, params);
    util::sql::Prepared stmt(db, query.sql);
    if (!stmt) return stmt.take_error();
    bind_print_params(*stmt, query);
    ExportColumns columns;
    std::optional<std::string>* fields[] = {&columns.code,     &columns.lines,   &columns.group,
                                            &columns.vehicles, &columns.details, &columns.similar};
    for (;;) {
        UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
        if (!row) return {};
        int column = 0;
        for (auto* field : fields) {
            UTIL_ASSIGN_OR_RETURN(*field, util::rows::optional_text(*stmt, column++));
        }
        visit(columns);
    }
}

util::Result<std::vector<ExportColumns>> query_export_rows(util::sql::Connection& db,
                                                           const PrintCatalogParams& params) {
    std::vector<ExportColumns> found;
    UTIL_TRY(for_each_export_row(db, params, [&](const ExportColumns& columns) { found.push_back(columns); }));
    return found;
}

std::vector<std::string> export_cells(const ExportColumns& columns) {
    auto text = [](const std::optional<std::string>& value) -> std::string_view {
        return value ? std::string_view(*value) : std::string_view();
    };
    std::vector<std::string> lines;
    for (auto piece : split(text(columns.lines), ',')) {
        const auto trimmed = util::text::trim(piece);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    std::vector<std::string> vehicles;
    for (auto piece : split(text(columns.vehicles), ',')) push_unique_ci(vehicles, piece);
    return {std::string(text(columns.code)),    join(lines, "; "),
            std::string(text(columns.group)),   join(vehicles, "\n"),
            std::string(text(columns.details)), similar_cell(text(columns.similar))};
}

std::string excel_output_path(std::string_view path) {
    const auto lower = util::text::ascii_lower(path);
    if (lower.size() >= 5 && lower.ends_with(".xlsx")) return std::string(path);
    return std::string(path) + ".xlsx";
}

void to_json(nlohmann::ordered_json& out, const ExcelExportResult& result) {
    out = nlohmann::ordered_json{{"rows", result.rows}, {"output", result.output}};
}

util::Result<ExcelExportResult> export_print_excel_cmd(const platform::ShellHandle& app,
                                                       const PrintCatalogParams& params, const std::string& path) {
    auto db_path = catalog::catalog_db_path(app);
    if (!db_path) return std::move(db_path).take_error();
    auto db = catalog::open_catalog_db(*db_path);
    if (!db) return std::move(db).take_error();
    UTIL_TRY(catalog::ensure_schema(*db));

    // Each product's row goes into the sheet's XML as the statement yields it: no list of
    // them is held.
    SheetXml sheet;
    sheet.add_row({"CODIGO", "LINHA", "GRUPO", "VEICULOS", "DETALHES", "SIMILARES"});
    std::size_t products = 0;
    UTIL_TRY(for_each_export_row(*db, params, [&](const ExportColumns& columns) {
        sheet.add_row(export_cells(columns));
        ++products;
    }));
    db->close();

    const std::string output = excel_output_path(path);
    UTIL_TRY(create_parent_folders(output));
    const std::string sheet_part = std::move(sheet).finish();
    UTIL_TRY(write_xlsx_sheet(output, sheet_part));
    return ExcelExportResult{products, output};
}

}  // namespace print
