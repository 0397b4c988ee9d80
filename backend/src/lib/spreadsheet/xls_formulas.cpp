/*
 * Reads the cells of one named sheet straight from a legacy binary workbook. workbook_stream finds
 * the "Workbook" stream in the compound file by following the FAT, or the mini FAT for a small
 * stream. read_record_cells then walks that stream twice. The first walk reads the globals: the
 * sheet's offset, the number formats, the cell formats and the date system. The second walk starts
 * at the sheet's offset and turns three record types into RecordCell texts. A text result arrives
 * in a later record, so one cell is held back until that record comes.
 */
#include "lib/spreadsheet/xls_formulas.h"

#include <cstring>
#include <optional>

#include "lib/spreadsheet/cells.h"

namespace platform::spreadsheet::detail {
namespace {

// Any id at or above this mark ends a chain, so every chain loop below stops on it as well as on
// its own bounds.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// Builds an n-byte little-endian value with no bounds check; callers keep at + n inside bytes. For
// example, bytes 0x34 0x12 give 0x1234.
std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

util::Error damaged(const char* what) { return util::make_error(std::string("damaged compound file: ") + what); }

// The "Workbook" stream of a compound file.
util::Result<std::string> workbook_stream(std::string_view file) {
    // The fixed-offset header fields read below all lie within these first 512 bytes.
    if (file.size() < 512 || file.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return damaged("no header");
    const unsigned shift = le(file, 0x1E, 2), mini_shift = le(file, 0x20, 2);
    // Only shifts 9 and 12 (512- or 4096-byte sectors) with 64-byte mini sectors are accepted.
    if ((shift != 9 && shift != 12) || mini_shift != 6) return damaged("sector size");
    const std::size_t sector = std::size_t{1} << shift, mini_sector = 64;
    // sector_at places id at (id + 1) * sector, because the first sector-sized block holds the
    // header. A 2048-byte file with 512-byte sectors gives sectors = 4; ids 0 to 2 lie in the
    // file, and id 3 fails the offset check. sectors also caps every chain walk, so a cyclic chain
    // is refused instead of looping.
    const std::size_t sectors = (file.size() - 512 + sector - 1) / sector + 1;
    auto sector_at = [&](std::uint32_t id) -> std::optional<std::string_view> {
        std::size_t offset = (static_cast<std::size_t>(id) + 1) * sector;
        if (id >= sectors || offset >= file.size()) return std::nullopt;
        return file.substr(offset, std::min(sector, file.size() - offset));
    };
    // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
    std::vector<std::uint32_t> fat_sectors;
    const std::uint32_t fat_count = le(file, 0x2C, 4);
    // The header lists up to 109 FAT sector ids from offset 0x4C, taken only until fat_count is
    // reached.
    for (std::size_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(le(file, 0x4C + 4 * i, 4));
    for (std::uint32_t difat = le(file, 0x44, 4), steps = 0; fat_sectors.size() < fat_count && difat < kEndOfChain;
         ++steps) {
        auto bytes = sector_at(difat);
        if (!bytes || steps > sectors || bytes->size() < sector) return damaged("DIFAT");
        // Each DIFAT sector adds sector/4 - 1 ids (127 with 512-byte sectors); its last 4 bytes
        // name the next DIFAT sector.
        for (std::size_t i = 0; i + 1 < sector / 4 && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(le(*bytes, 4 * i, 4));
        difat = le(*bytes, sector - 4, 4);
    }
    std::vector<std::uint32_t> fat;
    for (auto id : fat_sectors) {
        auto bytes = sector_at(id);
        if (!bytes || bytes->size() < sector) return damaged("FAT");
        // Each FAT sector adds sector/4 entries; entry i is the sector that follows sector i.
        for (std::size_t i = 0; i < sector / 4; ++i) fat.push_back(le(*bytes, 4 * i, 4));
    }
    // A stream's sectors to the end of its chain, then cut to its size when known.
    auto read_chain = [&](std::uint32_t start, std::optional<std::uint64_t> size) -> util::Result<std::string> {
        std::string out;
        // With a known size the walk stops once enough bytes are in: a 300-byte stream in 512-byte
        // sectors reads one sector and is cut to 300. Without a size it reads to the chain's end.
        for (std::uint32_t id = start, steps = 0; id < kEndOfChain && (!size || out.size() < *size); ++steps) {
            auto bytes = sector_at(id);
            // id must also index the FAT, because the next id is looked up there.
            if (!bytes || id >= fat.size() || steps > sectors) return damaged("sector chain");
            out.append(*bytes);
            id = fat[id];
        }
        if (size) {
            if (out.size() < *size) return damaged("short stream");
            out.resize(static_cast<std::size_t>(*size));
        }
        return out;
    };
    // The directory has no recorded size, so its whole chain is read.
    auto directory = read_chain(le(file, 0x30, 4), std::nullopt);
    if (!directory) return std::move(directory).take_error();
    std::optional<std::pair<std::uint32_t, std::uint64_t>> root, book;
    // Entries are 128 bytes each; a partial entry at the end is ignored.
    for (std::size_t at = 0; at + 128 <= directory->size(); at += 128) {
        std::string_view entry = std::string_view(*directory).substr(at, 128);
        // The name length is in bytes, capped at 64. Zero units are dropped and non-ASCII units
        // become '?', which is enough to compare with an ASCII name.
        const std::size_t name_bytes = std::min<std::size_t>(le(entry, 64, 2), 64);
        std::string name;
        for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
            std::uint32_t unit = le(entry, i, 2);
            if (unit) name += static_cast<char>(unit < 0x80 ? unit : '?');
        }
        const unsigned type = static_cast<unsigned char>(entry[66]);
        const std::uint32_t start = le(entry, 116, 4);
        // With 512-byte sectors only the low 32 bits of the size are read; with 4096-byte sectors
        // all 64 bits are.
        const std::uint64_t size =
            shift == 9 ? le(entry, 120, 4) : le(entry, 120, 4) | (std::uint64_t{le(entry, 124, 4)} << 32);
        // A later matching entry replaces an earlier one.
        if (type == 5) root = {start, size};
        if (type == 2 && name == "Workbook") book = {start, size};
    }
    if (!book) return damaged("no Workbook stream");
    // The size is checked against the file before any bytes are gathered for it.
    if (book->second > file.size()) return damaged("stream size");
    // A stream at or above the header's cutoff at 0x38 is read from regular sectors; a smaller one
    // comes from the mini stream.
    if (book->second >= le(file, 0x38, 4)) return read_chain(book->first, book->second);
    // A small stream lives in the mini stream, chained by the mini FAT.
    if (!root) return damaged("no root entry");
    // The mini stream is the root entry's chain, with its declared size capped at the file's size.
    auto mini_stream = read_chain(root->first, std::min<std::uint64_t>(root->second, file.size()));
    if (!mini_stream) return std::move(mini_stream).take_error();
    // The mini FAT's length is its sector count (at 0x40) times the sector size.
    auto mini_fat_bytes = read_chain(le(file, 0x3C, 4), static_cast<std::uint64_t>(le(file, 0x40, 4)) * sector);
    if (!mini_fat_bytes) return std::move(mini_fat_bytes).take_error();
    std::string out;
    const std::size_t mini_count = mini_fat_bytes->size() / 4;
    for (std::uint32_t id = book->first, steps = 0; id < kEndOfChain && out.size() < book->second; ++steps) {
        // Mini sector id is a 64-byte slice of the mini stream (id 3 starts at byte 192). The next
        // id is the mini FAT's 4-byte entry at 4 * id, and the step cap refuses a cycle.
        const std::size_t offset = static_cast<std::size_t>(id) * mini_sector;
        if (id >= mini_count || steps > mini_count || offset >= mini_stream->size()) return damaged("mini chain");
        out.append(std::string_view(*mini_stream).substr(offset, mini_sector));
        id = le(*mini_fat_bytes, 4 * static_cast<std::size_t>(id), 4);
    }
    if (out.size() < book->second) return damaged("short stream");
    out.resize(static_cast<std::size_t>(book->second));
    return out;
}

// XLUnicodeString bodies: compressed (one byte per character, Latin-1) or UTF-16LE.
std::string unicode_chars(std::string_view bytes, std::size_t count, bool wide) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The loop stops when the bytes run out, so a count larger than the body gives a shorter
        // text instead of a read past it.
        if (wide ? 2 * i + 1 >= bytes.size() : i >= bytes.size()) break;
        std::uint32_t unit = wide ? le(bytes, 2 * i, 2) : static_cast<unsigned char>(bytes[i]);
        // A high unit followed by a low unit joins into one code point: 0xD83D, 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (wide && unit >= 0xD800 && unit <= 0xDBFF && 2 * i + 3 < bytes.size()) {
            std::uint32_t low = le(bytes, 2 * i + 2, 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Every other unit, compressed bytes included, is appended as a code point of its own
        // value.
        append_utf8(out, unit);
    }
    return out;
}

}  // namespace

util::Result<std::vector<RecordCell>> read_record_cells(std::string_view file, std::string_view sheet_name) {
    auto stream = workbook_stream(file);
    if (!stream) return std::move(stream).take_error();
    const std::string_view book = *stream;
    struct Record {
        std::uint32_t type;
        std::string_view body;
    };
    // A record is a 2-byte type and a 2-byte size followed by the body. A header or body that runs
    // past the stream ends the walk as if the end had been reached.
    auto record_at = [&](std::size_t& at) -> std::optional<Record> {
        if (at + 4 > book.size()) return std::nullopt;
        std::uint32_t type = le(book, at, 2), size = le(book, at + 2, 2);
        if (at + 4 + size > book.size()) return std::nullopt;
        Record record{type, book.substr(at + 4, size)};
        at += 4 + size;
        return record;
    };
    // Globals: the sheets' offsets, the number formats, the formats of the XF records, the date system.
    std::optional<std::uint32_t> sheet_offset;
    std::vector<std::pair<std::uint32_t, DateKind>> formats;
    std::vector<std::uint32_t> xf_formats;
    bool date1904 = false;
    for (std::size_t at = 0;;) {
        auto record = record_at(at);
        if (!record || record->type == 0x000A) break;
        std::string_view body = record->body;
        // Bytes 0–3 hold the sheet's stream offset, byte 6 the name's character count, and bit 0
        // of byte 7 the wide flag. Only the first sheet with a matching name counts.
        if (record->type == 0x0085 && body.size() >= 8) {
            const std::size_t count = static_cast<unsigned char>(body[6]);
            const bool wide = body[7] & 1;
            if (unicode_chars(body.substr(8), count, wide) == sheet_name && !sheet_offset)
                sheet_offset = le(body, 0, 4);
        } else if (record->type == 0x041E && body.size() >= 5) {
            // Bytes 0–1 hold the format id, bytes 2–3 the character count, and bit 0 of byte 4 the
            // wide flag; classify_format derives the DateKind from the format text.
            const std::size_t count = le(body, 2, 2);
            formats.emplace_back(le(body, 0, 2), classify_format(unicode_chars(body.substr(5), count, body[4] & 1)));
        } else if (record->type == 0x00E0 && body.size() >= 4) {
            // Records are kept in order, so a position in xf_formats is the cell format index that
            // cell records use.
            xf_formats.push_back(le(body, 2, 2));
        } else if (record->type == 0x0022 && body.size() >= 2) {
            // A value of 1 selects the 1904 date system; if several such records appear, the last
            // one wins.
            date1904 = le(body, 0, 2) == 1;
        }
    }
    if (!sheet_offset) return util::make_error("no sheet named " + std::string(sheet_name));
    // An index past the known cell formats means no date. A format id the workbook defines wins
    // over builtin_format_kind, and among repeated ids the first one wins.
    auto kind_of = [&](std::uint32_t xf) {
        if (xf >= xf_formats.size()) return DateKind::none;
        for (const auto& [id, kind] : formats)
            if (id == xf_formats[xf]) return kind;
        return builtin_format_kind(xf_formats[xf]);
    };

    std::vector<RecordCell> results;
    std::optional<RecordCell> awaiting_string;
    for (std::size_t at = *sheet_offset;;) {
        auto record = record_at(at);
        if (!record || record->type == 0x000A) break;
        std::string_view body = record->body;
        if (record->type == 0x0006 && body.size() >= 14) {
            // A new record of this type drops any text cell still waiting, so a text result
            // attaches only to the record just before its string record.
            awaiting_string.reset();
            RecordCell cell{le(body, 0, 2), le(body, 2, 2), {}};
            const std::string_view value = body.substr(6, 8);
            // When the last two value bytes are both 0xFF, byte 0 selects a non-numeric result.
            // Otherwise the 8 bytes are read as a little-endian double.
            if (static_cast<unsigned char>(value[6]) == 0xFF && static_cast<unsigned char>(value[7]) == 0xFF) {
                switch (static_cast<unsigned char>(value[0])) {
                    // continue skips the push. Type 0 waits for the next 0x0207 record, and types
                    // other than 0, 1 and 2 give no cell.
                    case 0: awaiting_string = cell; continue;
                    case 1: cell.text = value[2] ? "true" : "false"; break;
                    case 2: cell.text = error_name(static_cast<unsigned char>(value[2])); break;
                    default: continue;  // an empty text
                }
            } else {
                double number;
                std::uint64_t bits = le(value, 0, 4) | (std::uint64_t{le(value, 4, 4)} << 32);
                std::memcpy(&number, &bits, sizeof number);
                // Bytes 4–5 give the cell format index. A date kind turns the serial into date or
                // time text, with date1904 choosing the epoch; any other value goes through
                // number_text.
                DateKind kind = kind_of(le(body, 4, 2));
                cell.text = kind == DateKind::none ? number_text(number) : serial_text(number, kind, date1904);
            }
            results.push_back(std::move(cell));
        } else if (record->type == 0x0207 && awaiting_string && body.size() >= 3) {
            // This is only taken while a cell is waiting. The count comes from bytes 0–1 and the
            // wide flag from bit 0 of byte 2.
            awaiting_string->text = unicode_chars(body.substr(3), le(body, 0, 2), body[2] & 1);
            results.push_back(std::move(*awaiting_string));
            awaiting_string.reset();
        } else if (record->type == 0x0205 && body.size() >= 8) {
            // Byte 6 is the value; a non-zero byte 7 makes it an error code instead of a boolean.
            const unsigned value = static_cast<unsigned char>(body[6]);
            const bool is_error = body[7] != 0;
            results.push_back({le(body, 0, 2), le(body, 2, 2),
                               is_error ? error_name(value)
                               : value  ? "true"
                                        : "false"});
        }
    }
    // Cells come out in record order; nothing sorts them by row or column.
    return results;
}

}  // namespace platform::spreadsheet::detail
