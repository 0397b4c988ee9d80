// A minimal one-sheet workbook writer: the sheet "Resultado" holding a table of
// inline strings, the first row a bold frozen header with an auto-filter, the
// cells wrapped and top-aligned, the column widths the caller gives. Each part is
// one line of UTF-8 XML; every entry is deflated with the stamp 1980-01-01 00:00:00.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace print {

using SheetRows = std::vector<std::vector<std::string>>;
// The widths of the first columns, in characters, from column A on; a sheet given
// none leaves every width to the reader.
using ColumnWidths = std::vector<unsigned>;

// 1 -> "A", 26 -> "Z", 27 -> "AA", 703 -> "AAA".
std::string column_letters(std::size_t column);

// The five XML specials as entity references, and CR as the character reference
// &#13; (a literal one a reader would turn into LF). Characters XML cannot carry
// (the other C0 controls but tab and LF; U+FFFE, U+FFFF) are written in the
// spreadsheet escape form _xHHHH_; a literal _xHHHH_ in the text has its underscore
// escaped, so every text reads back as it was given.
std::string xml_escape(std::string_view text);
// The same, appended to `out`.
void append_xml_escaped(std::string& out, std::string_view text);

// The worksheet part written a row at a time (the first row is the header): the
// rows need not be held, only their XML. Its head, which names the sheet's extent,
// is put before the rows when the part is finished.
class SheetXml {
public:
    explicit SheetXml(ColumnWidths widths = {}) : widths_(std::move(widths)) {}
    void add_row(const std::vector<std::string>& cells);
    std::string finish() &&;

private:
    ColumnWidths widths_;
    std::string rows_;
    std::vector<std::string> letters_;  // the column names met so far
    std::size_t width_ = 1, height_ = 0;
};

// The worksheet part for the rows (the first row is the header).
std::string sheet_xml(const SheetRows& rows, const ColumnWidths& widths = {});

// The whole package as ZIP bytes, for the rows or around a finished worksheet part.
util::Result<std::string> xlsx_package(const SheetRows& rows, const ColumnWidths& widths = {});
util::Result<std::string> xlsx_package_of_sheet(std::string_view sheet);

// Writes the package to `path`, replacing any file there only once it is complete.
util::Status write_xlsx(const std::filesystem::path& path, const SheetRows& rows, const ColumnWidths& widths = {});
util::Status write_xlsx_sheet(const std::filesystem::path& path, std::string_view sheet);

}  // namespace print
