/*
 * Splits a BIFF stream into records and reads their fields. BiffRecordReader::next returns one
 * record's body plus the raw bytes of the CONTINUE records after it, headers kept. BiffCursor
 * walks the body and each continuation as segments, so its integer, byte and text reads cross
 * record boundaries unnoticed, except where BIFF8 strings restate their width. read_biff_text
 * decodes the two text layouts, and codepage_label maps a CODEPAGE value to a decoder label.
 */
#include "lib/spreadsheet/biff_records.h"

#include "lib/charset.h"
#include "lib/spreadsheet/cells.h"
#include "util/text.h"

namespace lib::spreadsheet::detail {
namespace {

constexpr std::uint16_t kContinue = 0x003C;

// Little-endian 16-bit read; the caller must ensure at + 1 is in range.
std::uint32_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

}  // namespace

util::Result<std::optional<BiffRecord>> BiffRecordReader::next() {
    // Past the last whole record header the stream holds only padding.
    auto header = [&](std::size_t at) -> std::optional<std::pair<std::uint16_t, std::size_t>> {
        // Fewer than 4 bytes left end the stream with an empty result rather than an error.
        if (at + 4 > stream_.size()) return std::nullopt;
        return std::pair{static_cast<std::uint16_t>(le16(stream_, at)),
                         static_cast<std::size_t>(le16(stream_, at + 2))};
    };
    auto first = header(at_);
    if (!first) return std::optional<BiffRecord>();
    auto runs_past = [&] {
        return damaged_workbook("a record at offset " + std::to_string(at_) +
                                " runs past the end of the workbook stream");
    };
    if (at_ + 4 + first->second > stream_.size()) return runs_past();
    BiffRecord record{first->first, stream_.substr(at_ + 4, first->second), {}};
    at_ += 4 + first->second;
    const std::size_t continues_from = at_;
    // CONTINUE records are folded in whole, headers included, so the next call starts at the next
    // non-CONTINUE record; the cursor reads those headers back to find each segment's size.
    for (auto more = header(at_); more && more->first == kContinue; more = header(at_)) {
        if (at_ + 4 + more->second > stream_.size()) return runs_past();
        at_ += 4 + more->second;
    }
    record.continues = stream_.substr(continues_from, at_ - continues_from);
    return std::optional<BiffRecord>(record);
}

bool BiffCursor::next_segment() {
    if (rest_.size() < 4) return false;
    const std::size_t size = le16(rest_, 2);
    current_ = rest_.substr(4, size);
    rest_.remove_prefix(4 + size);
    return true;
}

bool BiffCursor::at_end() {
    // Empty segments are skipped, so at_end is true only when no bytes are left in any segment.
    while (current_.empty())
        if (!next_segment()) return true;
    return false;
}

std::optional<std::uint32_t> BiffCursor::uint(std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        if (at_end()) return std::nullopt;
        // Little-endian across segments: a 4-byte value may take 1 byte from one segment and 3
        // from the next.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(current_.front())) << (8 * i);
        current_.remove_prefix(1);
    }
    return value;
}

bool BiffCursor::skip(std::uint64_t bytes) {
    while (bytes > 0) {
        if (at_end()) return false;
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, current_.size()));
        current_.remove_prefix(step);
        bytes -= step;
    }
    return true;
}

std::optional<std::string> BiffCursor::bytes(std::size_t count) {
    std::string out;
    while (out.size() < count) {
        if (at_end()) return std::nullopt;
        const std::size_t step = std::min(count - out.size(), current_.size());
        out.append(current_.substr(0, step));
        current_.remove_prefix(step);
    }
    return out;
}

std::optional<std::string> BiffCursor::characters(std::size_t count, bool wide) {
    std::string out;
    util::text::Utf16Decoder decoder;
    for (std::size_t i = 0; i < count; ++i) {
        // A string split by a CONTINUE restates its width: the continuation begins with a flag
        // byte whose low bit chooses 1- or 2-byte characters for the rest. Unlike the other reads,
        // an empty continuation ends the string as cut short.
        if (current_.empty()) {
            if (!next_segment()) return std::nullopt;
            if (current_.empty()) return std::nullopt;
            wide = current_.front() & 1;
            current_.remove_prefix(1);
        }
        char16_t unit;
        if (wide) {
            if (current_.size() < 2) return std::nullopt;
            unit = static_cast<char16_t>(le16(current_, 0));
            current_.remove_prefix(2);
        } else {
            if (current_.empty()) return std::nullopt;
            unit = static_cast<unsigned char>(current_.front());
            current_.remove_prefix(1);
        }
        decoder.add(unit, out);
    }
    decoder.finish(out);
    return out;
}

std::optional<std::string> read_biff_text(BiffCursor& cursor, BiffVersion version, std::size_t count_bytes,
                                          std::string_view codepage_label) {
    auto count = cursor.uint(count_bytes);
    if (!count) return std::nullopt;
    // BIFF5 text has no flag byte: count bytes in the workbook's code page.
    if (version == BiffVersion::biff5) {
        auto raw = cursor.bytes(*count);
        if (!raw) return std::nullopt;
        return charset::decode_to_utf8(*raw, codepage_label);
    }
    if (*count == 0 && cursor.at_end()) return std::string();  // some writers leave out the flag byte
    auto flags = cursor.uint(1);
    if (!flags) return std::nullopt;
    // Flag 0x08 adds a 2-byte count of formatting runs and 0x04 a 4-byte size of phonetic data.
    // Both come before the characters and are skipped after them. For example, count 3, flags 0x09
    // and 2 runs give six bytes of characters, then 8 bytes skipped.
    std::optional<std::uint32_t> runs = 0, phonetic_bytes = 0;
    if (*flags & 0x08) runs = cursor.uint(2);
    if (*flags & 0x04) phonetic_bytes = cursor.uint(4);
    if (!runs || !phonetic_bytes) return std::nullopt;
    auto text = cursor.characters(*count, *flags & 0x01);
    if (!text || !cursor.skip(std::uint64_t{4} * *runs) || !cursor.skip(*phonetic_bytes)) return std::nullopt;
    return text;
}

std::string_view codepage_label(std::uint32_t codepage) {
    switch (codepage) {
        case 367: return "us-ascii";
        case 866: return "ibm866";
        case 874: return "windows-874";
        case 932: return "shift_jis";
        case 936: return "gbk";
        case 949: return "euc-kr";
        case 950: return "big5";
        case 1250: return "windows-1250";
        case 1251: return "windows-1251";
        case 1253: return "windows-1253";
        case 1254: return "windows-1254";
        case 1255: return "windows-1255";
        case 1256: return "windows-1256";
        case 1257: return "windows-1257";
        case 1258: return "windows-1258";
        case 10000:
        case 0x8000: return "macintosh";
        default: return "windows-1252";  // 1252, 0x8001 and the code pages without a decoder
    }
}

}  // namespace lib::spreadsheet::detail
