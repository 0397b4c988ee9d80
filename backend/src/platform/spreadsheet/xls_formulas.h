// The cached results of formula cells in a BIFF8 workbook, which FreeXL does not
// give: the compound file is opened here, the sheet's records walked for FORMULA
// and the STRING record that follows a text result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::spreadsheet::detail {

struct FormulaResult {
    std::uint32_t row;
    std::uint32_t col;
    std::string text;  // display text
};

// `file` is the whole compound file; the sheet is found by its name.
util::Result<std::vector<FormulaResult>> read_formula_results(std::string_view file, std::string_view sheet_name);

}  // namespace platform::spreadsheet::detail
