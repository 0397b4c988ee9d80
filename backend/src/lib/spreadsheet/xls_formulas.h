// The cells of a BIFF8 workbook that FreeXL gives wrongly or not at all: the
// cached results of formula cells (FreeXL leaves them empty) and BOOLERR cells
// (FreeXL gives booleans and error values as integers). The compound file is
// opened here and the sheet's records walked for FORMULA, the STRING record that
// follows a text result, and BOOLERR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::spreadsheet::detail {

struct RecordCell {
    std::uint32_t row;
    std::uint32_t col;
    std::string text;  // display text
};

// `file` is the whole compound file; the sheet is found by its name.
util::Result<std::vector<RecordCell>> read_record_cells(std::string_view file, std::string_view sheet_name);

}  // namespace platform::spreadsheet::detail
