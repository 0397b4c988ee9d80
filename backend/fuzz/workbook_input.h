// Shared by the workbook targets: the reader is chosen by a file's extension, so
// the input is written to a file in a folder of this process's own, then every
// sheet of the workbook is read and checked against what spreadsheet.h promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

void read_workbook_bytes(const std::uint8_t* data, std::size_t size, std::string_view extension);

}  // namespace fuzz
