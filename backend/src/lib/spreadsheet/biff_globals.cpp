/*
 * Reads the globals substream of a BIFF5 or BIFF8 workbook record by record, from its leading BOF
 * to the first EOF or the stream's end. It collects the code page, the date mode, the number
 * formats, the cell formats (XF), the sheet entries and, in BIFF8, the shared string table.
 * Encrypted workbooks and streams older than BIFF5 are refused with the fixed texts. The XF date
 * kinds are resolved only after the loop, so an XF may name a format whose FORMAT record comes
 * later. A refused add or room request ends reading with budget_refusal.
 */
#include "lib/spreadsheet/biff_globals.h"

#include "lib/spreadsheet/charged.h"

#include <algorithm>

namespace lib::spreadsheet::detail {
namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F, kCodePage = 0x0042, kDateMode = 0x0022, kFormat = 0x041E, kXf = 0x00E0,
                        kBoundSheet = 0x0085, kSst = 0x00FC;
constexpr unsigned kWorksheetType = 0, kMacroSheetType = 1;
constexpr std::size_t kSmallestSharedString = 3;  // a count and a flag byte

util::Status read_shared_strings(const BiffRecord& record, const Limits& limits, SharedStringTable& strings) {
    BiffCursor cursor(record);
    // total is only checked for presence; unique sets how many strings are read.
    auto total = cursor.uint(4), unique = cursor.uint(4);
    if (!total || !unique) return damaged_workbook("the shared string table is cut short");
    // Counts the SST body and its CONTINUE records, headers included. Each string takes at least 3
    // bytes, so 30 bytes allow at most 10 strings, and a huge count is refused before anything is
    // read.
    const std::size_t bytes = record.body.size() + record.continues.size();
    if (*unique > bytes / kSmallestSharedString)
        return damaged_workbook("the shared string table counts " + std::to_string(*unique) +
                                " strings, more than its bytes can hold");
    if (*unique > limits.max_cells)
        return util::make_error("shared strings too large: the workbook counts more than " +
                                std::to_string(limits.max_cells) + " strings");
    // The count is the file's word: room for more is made as the strings are read.
    std::uint64_t text_bytes = 0;
    // Writers that count too many strings stop early; a cell naming a missing one is refused then.
    while (strings.size() < *unique && !cursor.at_end()) {
        auto text = read_biff_text(cursor, BiffVersion::biff8, 2, {});
        if (!text) return damaged_workbook("shared string " + std::to_string(strings.size()) + " is cut short");
        if (text->size() > limits.max_cell_text_bytes)
            return cell_text_too_large("shared string " + std::to_string(strings.size()), limits);
        // The running total caps all text together, on top of the per-string cap above.
        text_bytes += text->size();
        if (text_bytes > limits.max_text_bytes)
            return util::make_error("shared strings too large: the workbook holds more than " +
                                    std::to_string(limits.max_text_bytes) + " bytes of text");
        if (!strings.add(*text)) return budget_refusal();
    }
    return {};
}

}  // namespace

bool is_before_biff5(std::string_view bytes) {
    // Checks the first record header: type bytes of the three pre-BIFF5 BOF forms, and a zero high
    // length byte.
    if (bytes.size() < 4 || bytes[0] != 0x09) return false;
    const unsigned high = static_cast<unsigned char>(bytes[1]);
    return (high == 0x00 || high == 0x02 || high == 0x04) && bytes[3] == 0;
}

util::Result<BiffGlobals> read_biff_globals(std::string_view stream, const Limits& limits) {
    BiffGlobals globals;
    if (is_before_biff5(stream)) return util::make_error(std::string(kBeforeBiff5Text));
    BiffRecordReader reader(stream, 0);
    UTIL_ASSIGN_OR_RETURN(auto bof, reader.next());
    if (!bof || bof->type != kBof || bof->body.size() < 4)
        return damaged_workbook("the workbook stream does not begin with a BOF record");
    const std::uint32_t version = *BiffCursor(*bof).uint(2);  // the body holds at least 4 bytes
    if (version < 0x0500) return util::make_error(std::string(kBeforeBiff5Text));
    // Versions from 0x0500 below 0x0600 read as BIFF5; all higher ones read as BIFF8.
    globals.version = version < 0x0600 ? BiffVersion::biff5 : BiffVersion::biff8;
    const bool biff8 = globals.version == BiffVersion::biff8;

    NumberFormats formats;
    std::vector<std::uint32_t> xf_formats;
    Charge xf_formats_charge;
    while (true) {
        UTIL_ASSIGN_OR_RETURN(auto next, reader.next());
        // A stream with no EOF ends at its last whole record.
        if (!next || next->type == kEof) break;
        const BiffRecord& record = *next;
        BiffCursor cursor(record);
        switch (record.type) {
            case kFilePass: return util::make_error(std::string(kPasswordText));
            case kCodePage:
                // Text read before a CODEPAGE record is decoded with the default label, and text
                // after it with the new one.
                if (auto page = cursor.uint(2)) globals.codepage_label = codepage_label(*page);
                break;
            case kDateMode:
                // Only the value 1 selects the 1904 date system; a short record keeps the default.
                if (auto mode = cursor.uint(2)) globals.date1904 = *mode == 1;
                break;
            case kFormat: {
                auto id = cursor.uint(2);
                auto code =
                    id ? read_biff_text(cursor, globals.version, biff8 ? 2 : 1, globals.codepage_label) : std::nullopt;
                if (!code) return damaged_workbook("a number format record is cut short");
                if (!formats.add(*id, classify_format(*code))) return budget_refusal();
                break;
            }
            case kXf: {
                // BIFF5 and BIFF8 lay the rest out differently; both begin with the font and the format.
                auto font = cursor.uint(2), format = cursor.uint(2);
                if (!font || !format) return damaged_workbook("a cell format record is cut short");
                if (!make_room(xf_formats, xf_formats_charge)) return budget_refusal();
                // An XF's index is its position among XF records, so every XF is appended in
                // order.
                xf_formats.push_back(*format);
                break;
            }
            case kBoundSheet: {
                auto offset = cursor.uint(4), state = cursor.uint(1), type = cursor.uint(1);
                auto name = offset && state && type ? read_biff_text(cursor, globals.version, 1, globals.codepage_label)
                                                    : std::nullopt;
                if (!name) return damaged_workbook("a sheet record is cut short");
                if (!make_room(globals.sheets, globals.sheets_charge)) return budget_refusal();
                globals.sheets.push_back(
                    {std::move(*name), *offset, *type == kWorksheetType || *type == kMacroSheetType});
                break;
            }
            case kSst:
                if (biff8) {
                    SharedStringTable strings;
                    UTIL_TRY(read_shared_strings(record, limits, strings));
                    // A later SST replaces an earlier one; a BIFF5 SST is ignored.
                    globals.shared_strings = std::move(strings);
                }
                break;
            default: break;
        }
    }
    // Room for the whole table is reserved first, then each XF's format id is mapped to its date
    // kind.
    if (!reserve_charged(globals.xf_kinds, xf_formats.size(), globals.xf_kinds_charge)) return budget_refusal();
    for (auto format : xf_formats) globals.xf_kinds.push_back(formats.kind_of(format));
    return globals;
}

}  // namespace lib::spreadsheet::detail
