// The workbook globals of a BIFF5 or BIFF8 stream: its version, code page and
// date system, the sheets with their offsets, the shared strings, and the
// date kind of every cell format (XF), indexed once for the cell records.
#pragma once

#include "lib/spreadsheet/biff_records.h"
#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/shared_string_table.h"
#include "lib/spreadsheet/spreadsheet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lib::spreadsheet::detail {

struct BiffSheetEntry {
    std::string name;
    std::uint32_t offset = 0;  // of the sheet's BOF record in the stream
    // Worksheets and macro sheets; a chart sheet or a module has no cells to show
    // (a chart's substream caches its series in cell records of its own).
    bool holds_cells = true;
};

struct BiffGlobals {
    BiffVersion version = BiffVersion::biff8;
    std::string codepage_label = "windows-1252";
    bool date1904 = false;
    std::vector<BiffSheetEntry> sheets;  // every kind, in workbook order
    SharedStringTable shared_strings;
    std::vector<DateKind> xf_kinds;         // by XF index
    Charge sheets_charge, xf_kinds_charge;  // the two tables' room

    DateKind kind_of_xf(std::uint32_t xf) const { return xf < xf_kinds.size() ? xf_kinds[xf] : DateKind::none; }
};

inline constexpr std::string_view kBeforeBiff5Text =
    "the workbook is older than the 5.0/95 binary format (BIFF2-BIFF4) and cannot be read";
inline constexpr std::string_view kPasswordText = "the workbook is password-protected";

// True when the bytes begin with the BOF record of a BIFF2, BIFF3 or BIFF4 stream.
bool is_before_biff5(std::string_view bytes);

// Refuses streams older than BIFF5 and encrypted workbooks with their own texts.
util::Result<BiffGlobals> read_biff_globals(std::string_view stream, const Limits& limits);

}  // namespace lib::spreadsheet::detail
