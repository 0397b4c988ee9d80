// The records of a BIFF5 or BIFF8 workbook stream: each record with the CONTINUE
// records that carry the rest of its body, and a cursor that reads across them,
// including the texts that restart their flag byte in every CONTINUE record.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lib::spreadsheet::detail {

enum class BiffVersion { biff5, biff8 };

struct BiffRecord {
    std::uint16_t type = 0;
    std::string_view body;
    std::string_view continues;  // the CONTINUE records that follow, headers included
};

// Walks the records from an offset of the stream; a record that runs past the
// stream is damage.
class BiffRecordReader {
public:
    BiffRecordReader(std::string_view stream, std::size_t offset) : stream_(stream), at_(offset) {}
    // The next record, or none at the end of the stream.
    util::Result<std::optional<BiffRecord>> next();

private:
    std::string_view stream_;
    std::size_t at_;
};

// Reads a record's body and its CONTINUE bodies as one sequence of bytes.
class BiffCursor {
public:
    explicit BiffCursor(const BiffRecord& record) : current_(record.body), rest_(record.continues) {}

    bool at_end();
    // Little-endian unsigned of 1, 2 or 4 bytes; none when the record ends first.
    std::optional<std::uint32_t> uint(std::size_t bytes);
    bool skip(std::uint64_t bytes);
    // Raw bytes (a BIFF5 text in its code page).
    std::optional<std::string> bytes(std::size_t count);
    // `count` characters of a BIFF8 text as UTF-8: one byte each when compressed,
    // UTF-16LE otherwise; a CONTINUE record begins with the flag byte of the rest.
    std::optional<std::string> characters(std::size_t count, bool wide);

private:
    bool next_segment();

    std::string_view current_;
    std::string_view rest_;
};

// A text of a cell or globals record: BIFF8 writes a character count of
// `count_bytes` bytes, a flag byte (with rich-text runs and phonetic data to
// skip) and the characters; BIFF5 a count and bytes in the workbook's code page.
std::optional<std::string> read_biff_text(BiffCursor& cursor, BiffVersion version, std::size_t count_bytes,
                                          std::string_view codepage_label);

// The WHATWG encoding label of a workbook code page (windows-1252 for those it does not know).
std::string_view codepage_label(std::uint32_t codepage);

}  // namespace lib::spreadsheet::detail
