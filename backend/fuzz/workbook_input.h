// Shared by the workbook targets: the reader is chosen by a file's extension, so
// the input is written to a file in a folder of this process's own, then every
// sheet of the workbook is read and checked against what spreadsheet.h promises.
//
// An input is the workbook's own bytes, or a description from which a large
// workbook is built out of a few bytes:
//
//   #parts
//   == xl/worksheets/sheet1.xml
//   <worksheet ...><sheetData>{4194304*<x>}...</sheetData></worksheet>
//   == xl/sharedStrings.xml
//   ...
//
// Each "== NAME" line starts a part that runs to the next such line or the end;
// "{COUNT*TEXT}" in a part stands for TEXT (up to the next "}") COUNT times over.
// The parts are packed as the members of a ZIP package, or, for the legacy binary
// format, follow one another as the file. What the parts expand to is cut at
// kMaxBuiltBytes, a little past the part bound the targets read under, so that the
// bound's own refusal stays within reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

inline constexpr std::uint64_t kMaxPartBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxBuiltBytes = kMaxPartBytes + (1ull << 20);

void read_workbook_bytes(const std::uint8_t* data, std::size_t size, std::string_view extension);

}  // namespace fuzz
