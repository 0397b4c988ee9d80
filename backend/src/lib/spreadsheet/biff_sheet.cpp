/*
 * Reads one worksheet's substream into a SheetRange of display texts. read_biff_sheet checks that
 * the sheet begins with a BOF record, then walks the records, counting nested BOF/EOF pairs so
 * that the records of embedded substreams are passed over, and hands each record at the sheet's
 * own level to SheetWalk. SheetWalk decodes cell records using the globals (version, code page,
 * shared strings, cell formats, 1904 flag) and adds each value to a RangeBuilder. A formula whose
 * cached result is a text stores its position in awaiting_text_, and the STRING record that
 * follows fills that cell. finish() then builds the range.
 */
#include "lib/spreadsheet/biff_sheet.h"

#include <cstdio>
#include <cstring>

namespace lib::spreadsheet::detail {
namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A;
constexpr std::uint16_t kFormula = 0x0006, kString = 0x0207, kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD,
                        kLabel = 0x0204, kLabelSst = 0x00FD, kRString = 0x00D6, kBoolErr = 0x0205, kBlank = 0x0201,
                        kMulBlank = 0x00BE;

// memcpy is the defined way in C++ to reinterpret the 64 bits as a double; the bits are taken as
// already assembled little-endian (low dword | high dword << 32).
double ieee_double(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An RK value: a 30-bit integer or the high 30 bits of a double, perhaps times 100.
double rk_value(std::uint32_t rk) {
    // Bit 1 chooses the form. Integer: the signed shift keeps the sign, so 0x196 (bits 1 set, 0
    // clear) gives 406 >> 2 = 101, and 0x197 gives 101 / 100 = 1.01. Double: the 30 bits become
    // the top of the double with 34 zero bits below, so 0x3FF00000 gives bits 0x3FF0000000000000 =
    // 1.0.
    double value = rk & 0x02 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                             : ieee_double(static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32);
    return rk & 0x01 ? value / 100 : value;
}

// Only these types reach the decoding in cell_record; every other record type of the sheet is
// ignored there.
bool is_cell_record(std::uint16_t type) {
    switch (type) {
        case kFormula:
        case kString:
        case kNumber:
        case kRk:
        case kMulRk:
        case kLabel:
        case kLabelSst:
        case kRString:
        case kBoolErr:
        case kBlank:
        case kMulBlank: return true;
        default: return false;
    }
}

class SheetWalk {
public:
    SheetWalk(const BiffGlobals& globals, const Limits& limits) : globals_(globals), range_(limits) {}

    // STRING is handled before row and column are read because its body is only the text. BLANK
    // and MULBLANK return before awaiting_text_ is reset, so they leave a pending formula text in
    // place. MULRK returns before the XF read because its XF values sit beside each RK.
    util::Status cell_record(const BiffRecord& record) {
        if (!is_cell_record(record.type)) return {};
        BiffCursor cursor(record);
        if (record.type == kString) return formula_text(cursor);
        if (record.type == kBlank || record.type == kMulBlank) return {};  // nothing to show
        auto row = cursor.uint(2), col = cursor.uint(2);
        if (!row || !col) return cut_short(record);
        if (record.type == kMulRk) return multiple_rk(record, *row, *col);
        auto xf = cursor.uint(2);
        if (!xf) return cut_short(record);
        awaiting_text_.reset();
        switch (record.type) {
            case kNumber: {
                // Reading low first means a present high implies a present low, so checking high
                // alone covers both.
                auto low = cursor.uint(4), high = cursor.uint(4);
                if (!high) return cut_short(record);
                return range_.add(*row, *col, number(ieee_double(*low | std::uint64_t{*high} << 32), *xf));
            }
            case kRk: {
                auto rk = cursor.uint(4);
                if (!rk) return cut_short(record);
                return range_.add(*row, *col, number(rk_value(*rk), *xf));
            }
            case kLabel:
            case kRString: {
                // LABEL and RSTRING share the text layout with a 2-byte count; the formatting runs
                // that follow an RSTRING's text are left unread.
                auto text = read_biff_text(cursor, globals_.version, 2, globals_.codepage_label);
                if (!text) return cut_short(record);
                return range_.add(*row, *col, std::move(*text));
            }
            case kLabelSst: {
                auto index = cursor.uint(4);
                if (!index) return cut_short(record);
                // An index past the shared-string table is reported with the cell's name rather
                // than read.
                if (*index >= globals_.shared_strings.size())
                    return missing_shared_string(*row, *col, *index, globals_.shared_strings.size());
                return range_.add(*row, *col, globals_.shared_strings[*index]);
            }
            case kBoolErr: {
                // As with the number, is_error is read after value, so its presence proves both
                // bytes were there.
                auto value = cursor.uint(1), is_error = cursor.uint(1);
                if (!is_error) return cut_short(record);
                // A set error flag turns the byte into an error name through error_name; otherwise
                // any nonzero byte reads as true.
                return range_.add(*row, *col, *is_error ? error_name(*value) : *value ? "true" : "false");
            }
            case kFormula: return formula(cursor, *row, *col, *xf, record);
            default: return {};
        }
    }

    util::Result<SheetRange> finish() { return range_.finish(); }

private:
    // The XF's date kind decides the text: a date, time or duration goes through serial_text with
    // the workbook's 1904 flag, any other number through number_text.
    std::string number(double value, std::uint32_t xf) const {
        const DateKind kind = globals_.kind_of_xf(xf);
        return kind == DateKind::none ? number_text(value) : serial_text(value, kind, globals_.date1904);
    }

    util::Status multiple_rk(const BiffRecord& record, std::uint32_t row, std::uint32_t first_col) {
        awaiting_text_.reset();
        // The body is row, first column, one XF+RK pair of 6 bytes per cell, then a 2-byte last
        // column; so 12 bytes is one cell and a 24-byte body gives (24 - 6) / 6 = 3 cells. The
        // count comes from the body size alone, not the last-column field.
        if (record.body.size() < 12) return cut_short(record);
        const std::size_t count = (record.body.size() - 6) / 6;
        BiffCursor cursor(record);
        // Steps over the row and first column that the caller's cursor already read.
        cursor.skip(4);
        for (std::size_t i = 0; i < count; ++i) {
            auto xf = cursor.uint(2), rk = cursor.uint(4);
            if (!rk) return cut_short(record);
            // Cell i lands in column first_col + i; the first refusal from the range stops the
            // record.
            UTIL_TRY(range_.add(row, first_col + i, number(rk_value(*rk), *xf)));
        }
        return {};
    }

    // The cached result: a number, or (when its last two bytes are FFFF) a
    // boolean, an error, an empty text, or a text in the STRING record that follows.
    util::Status formula(BiffCursor& cursor, std::uint32_t row, std::uint32_t col, std::uint32_t xf,
                         const BiffRecord& record) {
        auto low = cursor.uint(4), high = cursor.uint(4);
        if (!high) return cut_short(record);
        // The top two bytes of the 8-byte result being FFFF mark a non-number; then byte 0 of the
        // field is the kind and byte 2 its value.
        if ((*high >> 16) != 0xFFFF)
            return range_.add(row, col, number(ieee_double(*low | std::uint64_t{*high} << 32), xf));
        const std::uint32_t kind = *low & 0xFF, value = (*low >> 16) & 0xFF;
        switch (kind) {
            // Nothing is added yet; the cell gets its text only if a STRING record arrives before
            // another cell record resets awaiting_text_.
            case 0: awaiting_text_ = {row, col}; return {};
            case 1: return range_.add(row, col, value ? "true" : "false");
            case 2: return range_.add(row, col, error_name(value));
            // Kind 3 and any other kind add no cell, so the position stays empty.
            default: return {};  // an empty text
        }
    }

    // A STRING record with no pending formula is ignored. The pending position is cleared before
    // the text is read, so a damaged STRING cannot fill a later cell.
    util::Status formula_text(BiffCursor& cursor) {
        if (!awaiting_text_) return {};
        const auto [row, col] = *awaiting_text_;
        awaiting_text_.reset();
        auto text = read_biff_text(cursor, globals_.version, 2, globals_.codepage_label);
        if (!text)
            return damaged_workbook("the text result of the formula in row " + std::to_string(row + 1) +
                                    " is cut short");
        return range_.add(row, col, std::move(*text));
    }

    static util::Error cut_short(const BiffRecord& record) {
        char type[8];
        // The buffer holds "0x", four hex digits and the terminator, enough for any 16-bit type.
        std::snprintf(type, sizeof type, "0x%04X", static_cast<unsigned>(record.type));
        return damaged_workbook(std::string("a cell record (type ") + type + ") is cut short");
    }

    const BiffGlobals& globals_;
    RangeBuilder range_;
    // Row and column of a formula whose text result is still to come in a STRING record.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> awaiting_text_;
};

}  // namespace

util::Result<SheetRange> read_biff_sheet(std::string_view stream, const BiffGlobals& globals,
                                         const BiffSheetEntry& sheet, const Limits& limits) {
    // An offset at or past the end is refused before any record is read.
    if (sheet.offset >= stream.size())
        return damaged_workbook("sheet " + quote_of_file(sheet.name) + " begins past the workbook stream");
    BiffRecordReader reader(stream, sheet.offset);
    UTIL_ASSIGN_OR_RETURN(auto bof, reader.next());
    if (!bof || bof->type != kBof)
        return damaged_workbook("sheet " + quote_of_file(sheet.name) + " does not begin with a BOF record");
    SheetWalk walk(globals, limits);
    // Charts embedded in the sheet are substreams of their own, between a BOF and an EOF.
    for (std::size_t depth = 1; depth > 0;) {
        UTIL_ASSIGN_OR_RETURN(auto next, reader.next());
        // A stream that ends before the sheet's EOF still yields the cells read so far.
        if (!next) break;
        const BiffRecord& record = *next;
        if (record.type == kBof) {
            ++depth;
        } else if (record.type == kEof) {
            --depth;
        } else if (depth == 1) {
            UTIL_TRY(walk.cell_record(record));
        }
    }
    return walk.finish();
}

}  // namespace lib::spreadsheet::detail
