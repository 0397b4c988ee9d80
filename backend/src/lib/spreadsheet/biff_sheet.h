// The cells of one worksheet of a BIFF5 or BIFF8 stream as display texts: texts,
// numbers (dates and times by their cell format), booleans, error values and the
// cached results of formulas.
#pragma once

#include "lib/spreadsheet/biff_globals.h"

#include <string_view>

namespace lib::spreadsheet::detail {

util::Result<SheetRange> read_biff_sheet(std::string_view stream, const BiffGlobals& globals,
                                         const BiffSheetEntry& sheet, const Limits& limits);

}  // namespace lib::spreadsheet::detail
