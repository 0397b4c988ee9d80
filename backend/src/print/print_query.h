// The print-catalogue statement: the selection's filters as bound IN lists, the
// launch rule, one row per product in group, make, vehicle, description and code
// order. The spreadsheet export shares it with its own select block.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "print/print.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace print {

struct PrintQuery {
    std::string sql;
    std::vector<std::string> params;  // bound positionally from 1
};

// Appends "<column> IN (?,...)" with one bound value per usable entry (trimmed,
// blanks dropped, ASCII upper-cased, duplicates kept); nothing when none is usable.
void push_in_filter(std::vector<std::string>& clauses, std::vector<std::string>& parameters, std::string_view column,
                    const std::optional<std::vector<std::string>>& values);

// The select block, then filters, grouping, order and limit.
PrintQuery build_print_query(std::string_view select_block, const PrintCatalogParams& params);

// Runs the print statement on an open connection; images are the stored file names.
util::Result<std::vector<PrintRow>> query_print_rows(util::sql::Connection& db, const PrintCatalogParams& params);

// Rows without a usable photograph take the one filed under their product code, if
// any; the images folder is walked only when some row needs it.
void apply_image_fallback(std::vector<PrintRow>& rows, const std::filesystem::path& images_dir);

}  // namespace print
