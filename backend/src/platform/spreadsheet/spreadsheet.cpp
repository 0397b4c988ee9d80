/*
 * Reads cell text by column from a sorted row and opens a workbook by choosing a reader from the
 * file name's extension.
 */
#include "platform/spreadsheet/spreadsheet.h"

#include <algorithm>

#include "platform/spreadsheet/readers.h"
#include "util/text.h"

namespace platform::spreadsheet {

std::string_view text_at(const Row& row, std::uint32_t col) {
    // This is a binary search, so the row's cells must be sorted by ascending col. A column with
    // no cell, or an empty row, gives an empty view.
    auto it = std::lower_bound(row.begin(), row.end(), col, [](const Cell& cell, std::uint32_t c) { return cell.col < c; });
    return it != row.end() && it->col == col ? std::string_view(it->text) : std::string_view();
}

util::Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path, const Limits& limits) {
    const std::string name = path.filename().string();
    const std::string_view ext = util::text::extension_of(name);
    // Only the file name's extension decides the reader. Any extension not listed here, including
    // none, ends in the unknown-format error.
    if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return detail::open_ooxml(path, limits);
    if (ext == "xlsb") return detail::open_xlsb(path, limits);
    if (ext == "ods") return detail::open_ods(path, limits);
    if (ext == "xls" || ext == "xla") return detail::open_xls(path, limits);
    return util::make_error(std::string(kUnknownFormatText));
}

}  // namespace platform::spreadsheet
