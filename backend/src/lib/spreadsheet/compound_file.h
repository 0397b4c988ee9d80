// Streams of a compound file (the container of the binary workbooks), read from
// the file's bytes alone: every table and chain is bounded by the sectors the
// file holds, so a hostile header costs no more than the file's own size.
#pragma once

#include "lib/spreadsheet/budget.h"
#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lib::spreadsheet::detail {

// Bytes read out of the file, charged to the import's budget for as long as they are held.
struct CompoundBytes {
    std::string bytes;
    Charge charge;
};

// A stream found by one of the names asked for, with its content.
struct CompoundStream {
    std::string_view name;  // the name asked for that found it
    CompoundBytes content;
};

// The content of the first of `names` that the file holds as a stream (names
// compared with ASCII case ignored). A file that is no compound file fails with
// a text naming it so; one that contradicts itself fails with a damage text.
util::Result<CompoundStream> read_compound_stream(std::string_view file, std::initializer_list<std::string_view> names);

// True when the bytes begin with the compound file signature.
bool is_compound_file(std::string_view file);

// The bytes of the header with which every compound file begins.
inline constexpr std::size_t kCompoundHeaderBytes = 512;
// Fails, as read_compound_stream does, unless `head` (the file's first
// kCompoundHeaderBytes, or the whole of a shorter file) is the header of a
// compound file of `file_size` bytes: its signature, sector sizes and FAT count,
// and, when the header names the whole FAT, the FAT's sectors and where the
// directory begins; all that the header alone can refuse, so that a file is
// judged before it is read.
util::Status check_compound_header(std::string_view head, std::uint64_t file_size);

}  // namespace lib::spreadsheet::detail
