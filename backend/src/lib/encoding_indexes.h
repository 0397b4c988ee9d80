// The index tables of the web's legacy encodings. The build generates their definitions from
// a pinned published copy (devtools/encoding_indexes.mjs); only the charset decoders use them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace lib::charset::indexes {

// The upper half (bytes 0x80-0xFF) of a single-byte encoding; U+FFFD marks an unmapped byte.
struct SingleByteIndex {
    std::string_view name;  // the index's name, the encoding's in lower case ("windows-1252")
    std::array<char16_t, 128> upper;
};
extern const std::array<SingleByteIndex, 27> kSingleByte;

// Pointer -> code point, 0 where the index has none. Each array is as long as the largest
// pointer its decoders can form, so a pointer is never checked against its length.
extern const std::array<char16_t, 23940> kGb18030;  // 126 lead bytes x 190 trail bytes
extern const std::array<char32_t, 19782> kBig5;     // 126 x 157
extern const std::array<char16_t, 11280> kJis0208;  // the 60 Shift_JIS lead bytes x 188
extern const std::array<char16_t, 8836> kJis0212;   // 94 x 94
extern const std::array<char16_t, 23940> kEucKr;    // 126 x 190

// The four-byte gb18030 sequences: from `pointer` on, code points run on from `code_point`.
struct Gb18030Range {
    std::uint32_t pointer;
    char32_t code_point;
};
extern const std::span<const Gb18030Range> kGb18030Ranges;  // ascending, the first at pointer 0

}  // namespace lib::charset::indexes
