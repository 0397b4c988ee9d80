// A minimal one-sheet workbook writer: the sheet "Resultado" holding a table of
// inline strings, the first row a bold frozen header with an auto-filter, the
// cells wrapped and top-aligned, six fixed column widths. Each part is one line
// of UTF-8 XML; every entry is deflated with the stamp 1980-01-01 00:00:00.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace print {

using SheetRows = std::vector<std::vector<std::string>>;

// 1 -> "A", 26 -> "Z", 27 -> "AA", 703 -> "AAA".
std::string column_letters(std::size_t column);

// The five XML specials as entity references. Characters XML cannot carry (C0
// controls other than tab, LF and CR; U+FFFE, U+FFFF) are written in the
// spreadsheet escape form _xHHHH_, and a literal _xHHHH_ in the text has its
// underscore escaped, so every text reads back as it was given.
std::string xml_escape(std::string_view text);

// The worksheet part for the rows (the first row is the header).
std::string sheet_xml(const SheetRows& rows);

// The whole package as ZIP bytes.
util::Result<std::string> xlsx_package(const SheetRows& rows);

// Writes the package to `path`, replacing any file there only once it is complete.
util::Status write_xlsx(const std::filesystem::path& path, const SheetRows& rows);

}  // namespace print
