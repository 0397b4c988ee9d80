// What the command layer uses of the print catalogue: the selection record, the
// rows the page's PDF generator draws from, the spreadsheet export and the PDF save.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/wire_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace print {

// The print dialog's selection. Text filters are compared trimmed and ASCII
// upper-cased; favorites_only is carried but no query reads it.
struct PrintCatalogParams {
    std::optional<std::vector<std::string>> lines;
    std::optional<std::vector<std::string>> groups;
    std::optional<std::vector<std::string>> makes;
    std::optional<std::vector<std::string>> vehicles;
    bool launch_only = false;
    bool favorites_only = false;
    std::optional<std::int64_t> limit;
};

// `params` as an object (snake_case keys, the two flags also in camelCase) or as
// an array of the seven fields in declaration order.
util::Result<PrintCatalogParams> print_catalog_params_from_object(const nlohmann::json& object);
util::Result<PrintCatalogParams> print_catalog_params_from_array(const nlohmann::json& array);

struct PrintRow {
    std::int64_t product_id = 0;
    std::string code;
    std::string description;
    std::string brand;
    std::optional<std::string> group;
    std::optional<std::string> line;
    std::optional<std::string> make;
    std::string vehicle;
    std::optional<std::string> similar;
    // The absolute path of a printable local file once the command answers.
    std::optional<std::string> image;
};
void to_json(nlohmann::ordered_json& out, const PrintRow& row);

struct ExcelExportResult {
    std::uint64_t rows = 0;
    std::string output;
};
void to_json(nlohmann::ordered_json& out, const ExcelExportResult& result);

// The print catalogue's answer: the selection's rows as the array of their to_json,
// each image the absolute path of a printable file or null. Each row is written as
// the statement yields it, so the list of rows never exists.
util::Result<util::WireJson> get_print_catalog_cmd(const platform::ShellHandle& app, const PrintCatalogParams& params);
// The same answer as a list of rows, built step by step (query, code fallback,
// printable images): the form the command's text is checked and measured against.
util::Result<std::vector<PrintRow>> get_print_catalog_rows(const platform::ShellHandle& app,
                                                           const PrintCatalogParams& params);
util::Result<ExcelExportResult> export_print_excel_cmd(const platform::ShellHandle& app,
                                                       const PrintCatalogParams& params, const std::string& path);
util::Status save_pdf_base64(const std::string& path, const std::string& data_base64);

}  // namespace print
