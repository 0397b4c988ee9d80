// Rebuilding the catalogue from the first sheet of a workbook: brands, products,
// vehicles, makes and their links in one transaction, then the brand groups and
// a raised catalogue version.
#pragma once

#include "lib/spreadsheet/spreadsheet.h"
#include "platform/shell_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace importer {

struct ImportResult {
    std::uint64_t processed_rows = 0;     // data rows after the header, blank ones included
    std::uint64_t upserted_products = 0;  // product rows inserted or updated
    std::uint64_t linked_vehicles = 0;    // vehicle names linked, once per name
    std::int64_t new_db_version = 0;
};
void to_json(nlohmann::ordered_json& out, const ImportResult& result);

// The import_excel command: the workbook at `path` into the catalogue of the data folder.
util::Result<ImportResult> import_excel(const platform::ShellHandle& app, const std::string& path);

// The same on a given catalogue file, the workbook read within `limits`.
util::Result<ImportResult> import_workbook(const std::filesystem::path& workbook, const std::filesystem::path& db_path,
                                           const lib::spreadsheet::Limits& limits = {});

}  // namespace importer
