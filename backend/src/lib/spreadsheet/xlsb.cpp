// The binary OOXML workbooks (xlsb): the same package as xlsx, with each part a
// sequence of binary records (a 1-2 byte type and a 1-4 byte size, both in
// 7-bit groups). Records are decoded as they stream out of the archive.
#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/charged.h"
#include "lib/spreadsheet/readers.h"
#include "lib/spreadsheet/shared_string_table.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace lib::spreadsheet::detail {
namespace {

// Record types used here.
enum : std::uint32_t {
    kRowHdr = 0,
    kCellBlank = 1,
    kCellRk = 2,
    kCellError = 3,
    kCellBool = 4,
    kCellReal = 5,
    kCellSt = 6,
    kCellIsst = 7,
    kFmlaString = 8,
    kFmlaNum = 9,
    kFmlaBool = 10,
    kFmlaError = 11,
    kSstItem = 19,
    kFmt = 44,
    kXf = 47,
    kCellRString = 62,
    kWbProp = 153,
    kBundleSh = 156,
    kBeginCellXfs = 617,
    kEndCellXfs = 618,
};

// Reads little-endian values from one record's body; any read past its end
// marks the reader as failed and yields zeroes.
class Body {
public:
    explicit Body(std::string_view bytes) : bytes_(bytes) {}
    bool failed() const { return failed_; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u(4)); }
    double f64() {
        std::uint64_t bits = u(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // XLWideString: a 32-bit count of UTF-16 code units, then the units; null for the
    // nullable form's 0xFFFFFFFF.
    std::optional<std::string> wide_string() {
        std::string out;
        if (!wide_string_into(out)) return std::nullopt;
        return out;
    }
    // The same into `out`, whose room is kept from one text to the next; false for null.
    bool wide_string_into(std::string& out) {
        out.clear();
        std::uint32_t count = u32();
        if (count == 0xFFFFFFFFu) return false;
        if (failed_ || count > (bytes_.size() - pos_) / 2) {
            failed_ = true;
            return true;
        }
        if (count > 0) utf16_to_utf8(take(std::size_t{count} * 2), out);
        return true;
    }

private:
    std::uint64_t u(std::size_t n) {
        std::string_view raw = take(n);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < raw.size(); ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(raw[i])) << (8 * i);
        return value;
    }
    std::string_view take(std::size_t n) {
        static const char zeroes[8] = {};
        if (failed_ || bytes_.size() - pos_ < n) {
            failed_ = true;
            return std::string_view(zeroes, n <= sizeof zeroes ? n : 0);
        }
        std::string_view raw = bytes_.substr(pos_, n);
        pos_ += n;
        return raw;
    }
    static void utf16_to_utf8(std::string_view units, std::string& out) {
        // The ASCII units that most texts begin with (or consist of) are a byte each,
        // written in place; from the first other unit on, the decoder takes over.
        std::size_t ascii = 0;
        while (ascii + 1 < units.size() && units[ascii + 1] == 0 && static_cast<unsigned char>(units[ascii]) < 0x80)
            ascii += 2;
        out.resize(ascii / 2);
        for (std::size_t i = 0; i < ascii; i += 2) out[i / 2] = units[i];
        if (ascii + 1 >= units.size()) return;
        out.reserve(units.size() / 2);
        util::text::Utf16Decoder decoder;
        for (std::size_t i = ascii; i + 1 < units.size(); i += 2)
            decoder.add(static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                              static_cast<unsigned char>(units[i + 1]) << 8),
                        out);
        decoder.finish(out);
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// What a part's reader looks at of a record, judged from its header before the
// body is read: nothing of a type it does not use (the body streams past unseen),
// else the body's first `bytes` (the rest streams past unheld).
struct Look {
    bool used = false;
    std::uint32_t bytes = 0;
};
constexpr Look kUnused{};

// A record header: the type in one or two 7-bit groups, the size in one to four.
struct RecordHeader {
    enum { incomplete, bad, complete } state = incomplete;
    std::size_t length = 0;
    std::uint32_t type = 0, size = 0;
};

RecordHeader parse_header(std::string_view bytes) {
    RecordHeader header;
    std::size_t at = 0;
    auto next = [&](std::uint8_t& byte) {
        if (at >= bytes.size()) return false;
        byte = static_cast<std::uint8_t>(bytes[at++]);
        return true;
    };
    std::uint8_t byte = 0;
    if (!next(byte)) return header;
    header.type = byte & 0x7F;
    if (byte & 0x80) {
        if (!next(byte)) return header;
        header.type |= static_cast<std::uint32_t>(byte & 0x7F) << 7;
    }
    for (int i = 0; i < 4; ++i) {
        if (!next(byte)) return header;
        header.size |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            header.state = RecordHeader::complete;
            header.length = at;
            return header;
        }
    }
    header.state = RecordHeader::bad;
    return header;
}

// What a record may hold past the bytes its reader looks at. The longest records
// real workbooks write are a rich text's formatting and phonetic runs (under 1 MiB
// for a cell of 32,767 units) and a formula's tokens with their extra data (well
// under 1 MiB); the format allows 256 MiB, which a hostile part would make the
// reader inflate and pass over in full.
constexpr std::uint64_t kMaxUnreadRecordBytes = 16u << 20;

// Decodes the records of a part as its chunks stream in: a body looked at whole
// within one chunk is handed over where it lies, one spread over chunks is
// gathered first (never more of it than is looked at), and whatever is not
// looked at is passed over as it streams, so a part costs what its reader uses.
// `RecordLook` decides from a record's type and declared size, as
// util::Result<Look>(type, size), an error refusing the record before any of its
// body is read; `RecordSink` takes the bytes looked at, as util::Status(type, size, Body&).
template <class RecordLook, class RecordSink>
class RecordStream {
public:
    RecordStream(const std::string& part, const RecordLook& look, const RecordSink& sink)
        : part_(part), look_(look), sink_(sink) {}

    util::Status feed(std::string_view chunk) {
        while (!chunk.empty()) {
            if (skip_ > 0) {
                const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, chunk.size()));
                chunk.remove_prefix(step);
                skip_ -= step;
            } else if (gathering_) {
                const std::size_t step = std::min<std::size_t>(held_ - body_.size(), chunk.size());
                body_.append(chunk.substr(0, step));
                chunk.remove_prefix(step);
                if (body_.size() == held_) {
                    gathering_ = false;
                    UTIL_TRY(take(body_));
                }
            } else {
                UTIL_TRY(next_header(chunk));
            }
        }
        return {};
    }

    // The part's end, which must fall between records.
    util::Status finish() const {
        if (header_size_ > 0 || gathering_ || skip_ > 0)
            return util::make_error("truncated record at the end of " + part_);
        return {};
    }

private:
    util::Status next_header(std::string_view& chunk) {
        RecordHeader header;
        if (header_size_ == 0 && chunk.size() >= 2 && !((chunk[0] | chunk[1]) & 0x80)) {
            // The usual header: a type and a size of one byte each.
            header = {RecordHeader::complete, 2, static_cast<std::uint8_t>(chunk[0]),
                      static_cast<std::uint8_t>(chunk[1])};
            chunk.remove_prefix(2);
        } else if (header_size_ == 0) {
            header = parse_header(chunk);
            if (header.state == RecordHeader::incomplete) {
                // Only a header's last few bytes can be left over at a chunk's end.
                std::copy(chunk.begin(), chunk.end(), header_);
                header_size_ = chunk.size();
                chunk = {};
                return {};
            }
            if (header.state == RecordHeader::complete) chunk.remove_prefix(header.length);
        } else {
            header_[header_size_++] = chunk.front();
            chunk.remove_prefix(1);
            header = parse_header(std::string_view(header_, header_size_));
            if (header.state == RecordHeader::incomplete) return {};
            header_size_ = 0;
        }
        if (header.state == RecordHeader::bad) return util::make_error("bad record header in " + part_);
        type_ = header.type;
        size_ = header.size;
        UTIL_ASSIGN_OR_RETURN(const Look look, look_(type_, size_));
        if (!look.used) {
            UTIL_TRY(check_unread(size_));
            skip_ = size_;
            return {};
        }
        held_ = std::min(look.bytes, size_);
        if (chunk.size() >= held_) {
            const std::string_view body = chunk.substr(0, held_);
            chunk.remove_prefix(held_);
            return take(body);
        }
        if (!reserve_charged(body_, held_, body_charge_)) return budget_refusal();
        body_.assign(chunk);
        chunk = {};
        gathering_ = true;
        return {};
    }

    util::Status take(std::string_view bytes) {
        Body body(bytes);
        UTIL_TRY(sink_(type_, size_, body));
        if (body.failed()) return util::make_error("truncated record " + std::to_string(type_) + " in " + part_);
        UTIL_TRY(check_unread(size_ - held_));
        skip_ = size_ - held_;
        return {};
    }

    // Refuses a record whose bytes past what is looked at pass what any workbook writes.
    util::Status check_unread(std::uint64_t unread) const {
        if (unread <= kMaxUnreadRecordBytes) return {};
        return util::make_error("record too large: record " + std::to_string(type_) + " in " + part_ + " holds " +
                                std::to_string(size_) + " bytes, more than the " +
                                std::to_string(kMaxUnreadRecordBytes) + " any workbook record needs");
    }

    const std::string& part_;
    const RecordLook& look_;
    const RecordSink& sink_;
    char header_[6] = {};
    std::size_t header_size_ = 0;
    std::uint32_t type_ = 0, size_ = 0, held_ = 0;
    bool gathering_ = false;
    std::string body_;
    Charge body_charge_;
    std::uint64_t skip_ = 0;
};

// Streams a binary part and hands each record its reader uses to the sink.
template <class RecordLook, class RecordSink>
util::Status read_records(const ZipArchive& archive, const std::string& part, const Limits& limits,
                          const RecordLook& look, const RecordSink& sink) {
    const BudgetPart reading(part);
    const std::string quoted = quote_of_file(part);  // as the refusals quote it
    RecordStream<RecordLook, RecordSink> records(quoted, look, sink);
    UTIL_TRY(archive.stream(part, limits.max_part_bytes, [&](std::string_view chunk) { return records.feed(chunk); }));
    return records.finish();
}

// The bytes a record of fixed fields only is looked at for.
constexpr Look fixed(std::uint32_t bytes) { return {true, bytes}; }

// The layout of a record that carries texts: its fixed fields, the texts (each a
// 32-bit count of UTF-16 units, then the units), and at most `after` bytes of
// what follows them.
struct TextRecord {
    std::uint32_t fixed = 0;
    std::uint32_t texts = 1;
    std::uint64_t after = 0;
};
// A cell: column and style, then the text.
constexpr TextRecord kCellText{8, 1, 0};
// A formula's cell with its text result, then the formula: its flags, its tokens
// (at most 16 KiB) and their extra data (array constants of a formula of at most
// 8,192 characters), which 1 MiB holds with room.
constexpr TextRecord kFormulaText{8, 1, 1u << 20};
// A rich string: a flag byte, the text, then its formatting runs (4 bytes each)
// and its phonetic text with its runs (12 bytes each), at most one run a unit.
constexpr TextRecord rich_text(std::uint32_t fixed, std::uint64_t max_units) {
    return {fixed + 1, 1, 4 + 4 * max_units + 4 + 2 * max_units + 4 + 12 * max_units};
}

// The most a record of this layout can need for texts within the cell bound: a
// UTF-16 unit is at least one byte of UTF-8, so such a text has at most
// max_cell_text_bytes units.
std::uint64_t text_record_bound(const TextRecord& layout, const Limits& limits) {
    return layout.fixed + layout.texts * (4 + 2 * limits.max_cell_text_bytes) + layout.after;
}

// A text record is looked at whole when its size is within the bound; past it,
// only its fixed fields are, to name what the refusal is about.
Look look_text(const TextRecord& layout, std::uint32_t size, const Limits& limits) {
    return size <= text_record_bound(layout, limits) ? Look{true, size} : Look{true, layout.fixed};
}

double rk_value(std::uint32_t rk) {
    double value;
    if (rk & 2) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 1 ? value / 100 : value;
}

class XlsbWorkbook : public OoxmlPackageWorkbook {
public:
    using OoxmlPackageWorkbook::OoxmlPackageWorkbook;

    util::Status load() {
        UTIL_ASSIGN_OR_RETURN(const std::string workbook, find_workbook_part(archive_, "xl/workbook.bin", limits_));
        std::vector<std::string> rel_ids;
        Charge rel_ids_charge;
        // Visibility and tab id, then the relationship id and the name.
        constexpr TextRecord kSheetEntry{8, 2, 0};
        const auto look = [&](std::uint32_t type, std::uint32_t size) -> util::Result<Look> {
            if (type == kWbProp) return fixed(4);
            if (type == kBundleSh) {
                if (size > text_record_bound(kSheetEntry, limits_))
                    return cell_text_too_large("the name of sheet " + std::to_string(names_.size() + 1), limits_);
                return fixed(size);
            }
            return kUnused;
        };
        UTIL_TRY(read_records(archive_, workbook, limits_, look,
                              [&](std::uint32_t type, std::uint32_t, Body& body) -> util::Status {
                                  if (type == kWbProp) {
                                      date1904_ = body.u32() & 1;
                                      return {};
                                  }
                                  body.u32();  // visibility
                                  body.u32();  // tab id
                                  auto rel_id = body.wide_string();
                                  auto name = body.wide_string();
                                  if (!make_room(names_, names_charge_) || !make_room(rel_ids, rel_ids_charge))
                                      return budget_refusal();
                                  rel_ids.push_back(rel_id.value_or(""));
                                  names_.push_back(name.value_or(""));
                                  return {};
                              }));
        UTIL_ASSIGN_OR_RETURN(parts_, read_workbook_parts(archive_, workbook, rel_ids, limits_));
        return {};
    }

private:
    // What a sheet's reader looks at of each cell record: its fixed fields, or a
    // text record whole when it is within the cell bound.
    Look look_cell(std::uint32_t type, std::uint32_t size) const {
        switch (type) {
            case kRowHdr: return fixed(4);
            case kCellBlank: return fixed(8);
            case kCellRk:
            case kCellIsst: return fixed(12);
            case kCellError:
            case kCellBool:
            case kFmlaBool:
            case kFmlaError: return fixed(9);
            case kCellReal:
            case kFmlaNum: return fixed(16);
            case kCellSt: return look_text(kCellText, size, limits_);
            case kFmlaString: return look_text(kFormulaText, size, limits_);
            case kCellRString: return look_text(rich_text(8, limits_.max_cell_text_bytes), size, limits_);
            default: return kUnused;
        }
    }

    util::Result<SheetRange> read_sheet_part(const std::string& sheet_part) override {
        RangeBuilder range(limits_);
        if (strings_) range.keep_texts(strings_);
        std::uint64_t row = 0;
        const auto look = [&](std::uint32_t type, std::uint32_t size) -> util::Result<Look> {
            return look_cell(type, size);
        };
        UTIL_TRY(read_records(archive_, sheet_part, limits_, look,
                              [&](std::uint32_t type, std::uint32_t size, Body& body) -> util::Status {
                                  if (type == kRowHdr) {
                                      row = body.u32();
                                      return {};
                                  }
                                  std::uint32_t col = body.u32();
                                  std::uint32_t style = body.u32() & 0xFFFFFF;
                                  DateKind kind = style < xf_kinds_.size() ? xf_kinds_[style] : DateKind::none;
                                  auto number = [&](double value) {
                                      return kind != DateKind::none ? serial_text(value, kind, date1904_)
                                                                    : number_text(value);
                                  };
                                  auto text_within_bound = [&](const TextRecord& layout) -> util::Status {
                                      if (size > text_record_bound(layout, limits_))
                                          return cell_text_too_large("cell " + cell_name(row, col), limits_);
                                      return {};
                                  };
                                  std::string text;
                                  switch (type) {
                                      case kCellRk: text = number(rk_value(body.u32())); break;
                                      case kCellReal:
                                      case kFmlaNum: text = number(body.f64()); break;
                                      case kCellError:
                                      case kFmlaError: text = error_name(body.u8()); break;
                                      case kCellBool:
                                      case kFmlaBool: text = body.u8() ? "true" : "false"; break;
                                      case kCellSt:
                                          UTIL_TRY(text_within_bound(kCellText));
                                          text = body.wide_string().value_or("");
                                          break;
                                      case kFmlaString:
                                          UTIL_TRY(text_within_bound(kFormulaText));
                                          text = body.wide_string().value_or("");
                                          break;
                                      case kCellRString:
                                          UTIL_TRY(text_within_bound(rich_text(8, limits_.max_cell_text_bytes)));
                                          body.u8();
                                          text = body.wide_string().value_or("");
                                          break;
                                      case kCellIsst: {
                                          std::uint32_t isst = body.u32();
                                          const std::size_t count = strings_ ? strings_->size() : 0;
                                          if (isst >= count) return missing_shared_string(row, col, isst, count);
                                          return range.add_kept(row, col, (*strings_)[isst]);
                                      }
                                      default: break;
                                  }
                                  return range.add(row, col, text);
                              }));
        return range.finish();
    }

    util::Status load_shared() override {
        const std::string& strings_part = parts_.shared_strings;
        if (!strings_part.empty() && archive_.has(strings_part)) UTIL_TRY(load_strings(strings_part));
        const std::string& styles_part = parts_.styles;
        if (!styles_part.empty() && archive_.has(styles_part)) UTIL_TRY(load_styles(styles_part));
        return {};
    }

    util::Status load_strings(const std::string& part) {
        auto strings = std::make_shared<SharedStringTable>();
        const TextRecord item = rich_text(0, limits_.max_cell_text_bytes);
        std::uint64_t bytes = 0;
        const auto look = [&](std::uint32_t type, std::uint32_t size) -> util::Result<Look> {
            if (type != kSstItem) return kUnused;
            if (size > text_record_bound(item, limits_))
                return cell_text_too_large("shared string " + std::to_string(strings->size()), limits_);
            return fixed(size);
        };
        std::string text;  // one buffer for every string's decoding
        UTIL_TRY(
            read_records(archive_, part, limits_, look, [&](std::uint32_t, std::uint32_t, Body& body) -> util::Status {
                body.u8();  // rich-text and phonetic flags; the runs after the text are not needed
                body.wide_string_into(text);
                if (text.size() > limits_.max_cell_text_bytes)
                    return cell_text_too_large("shared string " + std::to_string(strings->size()), limits_);
                bytes += text.size() + 1;
                if (strings->size() >= limits_.max_cells)
                    return util::make_error("shared strings too large: " + quote_of_file(part) + " holds more than " +
                                            std::to_string(limits_.max_cells) + " strings");
                if (bytes > limits_.max_text_bytes)
                    return util::make_error("shared strings too large: " + quote_of_file(part) + " holds more than " +
                                            std::to_string(limits_.max_text_bytes) + " bytes of text");
                if (!strings->add(text)) return budget_refusal();
                return {};
            }));
        strings_ = std::move(strings);
        return {};
    }

    util::Status load_styles(const std::string& part) {
        NumberFormats formats;
        std::vector<std::uint32_t> xf_formats;
        Charge xf_formats_charge;
        bool in_cell_xfs = false;
        // The format id, then its code.
        constexpr TextRecord kFormat{2, 1, 0};
        const auto look = [&](std::uint32_t type, std::uint32_t size) -> util::Result<Look> {
            switch (type) {
                case kFmt: return look_text(kFormat, size, limits_);
                case kBeginCellXfs:
                case kEndCellXfs: return fixed(0);
                case kXf: return in_cell_xfs ? fixed(4) : kUnused;
                default: return kUnused;
            }
        };
        UTIL_TRY(read_records(archive_, part, limits_, look,
                              [&](std::uint32_t type, std::uint32_t size, Body& body) -> util::Status {
                                  if (type == kFmt) {
                                      std::uint16_t id = body.u16();
                                      if (size > text_record_bound(kFormat, limits_))
                                          return cell_text_too_large("number format " + std::to_string(id), limits_);
                                      if (!formats.add(id, classify_format(body.wide_string().value_or(""))))
                                          return budget_refusal();
                                  } else if (type == kBeginCellXfs) {
                                      in_cell_xfs = true;
                                  } else if (type == kEndCellXfs) {
                                      in_cell_xfs = false;
                                  } else {
                                      body.u16();  // parent
                                      if (!make_room(xf_formats, xf_formats_charge)) return budget_refusal();
                                      xf_formats.push_back(body.u16());
                                  }
                                  return {};
                              }));
        if (!reserve_charged(xf_kinds_, xf_formats.size(), xf_kinds_charge_)) return budget_refusal();
        for (auto id : xf_formats) xf_kinds_.push_back(formats.kind_of(id));
        return {};
    }

    std::shared_ptr<SharedStringTable> strings_;
    std::vector<DateKind> xf_kinds_;
    Charge names_charge_, xf_kinds_charge_;
};

}  // namespace

util::Result<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path, const Limits& limits) {
    return open_zip_workbook<XlsbWorkbook>(path, limits);
}

}  // namespace lib::spreadsheet::detail
