// The binary OOXML workbooks (xlsb): the same package as xlsx, with each part a
// sequence of binary records (a 1-2 byte type and a 1-4 byte size, both in
// 7-bit groups). Records are decoded as they stream out of the archive.
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/readers.h"
#include "util/text.h"

#include <cstring>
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
        std::uint32_t count = u32();
        if (count == 0xFFFFFFFFu) return std::nullopt;
        if (failed_ || count > (bytes_.size() - pos_) / 2) {
            failed_ = true;
            return std::string();
        }
        std::string_view units = take(count * 2);
        return utf16_to_utf8(units);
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
    static std::string utf16_to_utf8(std::string_view units) {
        std::string out;
        out.reserve(units.size() / 2);
        util::text::Utf16Decoder decoder;
        for (std::size_t i = 0; i + 1 < units.size(); i += 2)
            decoder.add(static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                              static_cast<unsigned char>(units[i + 1]) << 8),
                        out);
        decoder.finish(out);
        return out;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

using RecordSink = std::function<util::Status(std::uint32_t type, Body& body)>;

// Streams a binary part and hands each complete record to the sink.
util::Status read_records(const ZipArchive& archive, const std::string& part, const Limits& limits,
                          const RecordSink& sink) {
    std::string pending;
    auto drain = [&](bool last) -> util::Status {
        std::size_t pos = 0;
        for (;;) {
            std::size_t at = pos;
            auto next = [&](std::uint8_t& byte) {
                if (at >= pending.size()) return false;
                byte = static_cast<std::uint8_t>(pending[at++]);
                return true;
            };
            std::uint8_t byte = 0;
            if (!next(byte)) break;
            std::uint32_t type = byte & 0x7F;
            bool complete = true;
            if (byte & 0x80) {
                if (!next(byte)) complete = false;
                else type |= static_cast<std::uint32_t>(byte & 0x7F) << 7;
            }
            std::uint32_t size = 0;
            for (int i = 0; complete && i < 4; ++i) {
                if (!next(byte)) {
                    complete = false;
                    break;
                }
                size |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80)) break;
                if (i == 3) return util::make_error("bad record header in " + quote_of_file(part));
            }
            if (!complete || pending.size() - at < size) break;
            Body body(std::string_view(pending).substr(at, size));
            UTIL_TRY(sink(type, body));
            if (body.failed())
                return util::make_error("truncated record " + std::to_string(type) + " in " + quote_of_file(part));
            pos = at + size;
        }
        pending.erase(0, pos);
        if (last && !pending.empty()) return util::make_error("truncated record at the end of " + quote_of_file(part));
        return {};
    };
    UTIL_TRY(archive.stream(part, limits.max_part_bytes, [&](std::string_view chunk) {
        pending.append(chunk);
        return drain(false);
    }));
    return drain(true);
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
        UTIL_TRY(read_records(archive_, workbook, limits_, [&](std::uint32_t type, Body& body) -> util::Status {
            if (type == kWbProp) {
                date1904_ = body.u32() & 1;
            } else if (type == kBundleSh) {
                body.u32();  // visibility
                body.u32();  // tab id
                auto rel_id = body.wide_string();
                auto name = body.wide_string();
                rel_ids.push_back(rel_id.value_or(""));
                names_.push_back(name.value_or(""));
            }
            return {};
        }));
        UTIL_ASSIGN_OR_RETURN(parts_, read_workbook_parts(archive_, workbook, rel_ids, limits_));
        return {};
    }

private:
    util::Result<SheetRange> read_sheet_part(const std::string& sheet_part) override {
        RangeBuilder range(limits_);
        std::uint64_t row = 0;
        UTIL_TRY(read_records(archive_, sheet_part, limits_, [&](std::uint32_t type, Body& body) -> util::Status {
            if (type == kRowHdr) {
                row = body.u32();
                return {};
            }
            if (type > kFmlaError && type != kCellRString) return {};
            std::uint32_t col = body.u32();
            std::uint32_t style = body.u32() & 0xFFFFFF;
            DateKind kind = style < xf_kinds_.size() ? xf_kinds_[style] : DateKind::none;
            auto number = [&](double value) {
                return kind != DateKind::none ? serial_text(value, kind, date1904_) : number_text(value);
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
                case kFmlaString: text = body.wide_string().value_or(""); break;
                case kCellRString:
                    body.u8();
                    text = body.wide_string().value_or("");
                    break;
                case kCellIsst: {
                    std::uint32_t isst = body.u32();
                    if (isst >= strings_.size()) return missing_shared_string(row, col, isst, strings_.size());
                    text = strings_[isst];
                    break;
                }
                default: break;
            }
            return range.add(row, col, std::move(text));
        }));
        return range.finish();
    }

    util::Status load_shared() override {
        const std::string& strings_part = parts_.shared_strings;
        if (!strings_part.empty() && archive_.has(strings_part)) {
            std::uint64_t bytes = 0;
            UTIL_TRY(read_records(archive_, strings_part, limits_, [&](std::uint32_t type, Body& body) -> util::Status {
                if (type != kSstItem) return {};
                body.u8();  // rich-text and phonetic flags; the runs after the text are not needed
                strings_.push_back(body.wide_string().value_or(""));
                if (strings_.back().size() > limits_.max_cell_text_bytes)
                    return cell_text_too_large("shared string " + std::to_string(strings_.size() - 1), limits_);
                bytes += strings_.back().size() + 1;
                if (strings_.size() > limits_.max_cells)
                    return util::make_error("shared strings too large: " + quote_of_file(strings_part) +
                                            " holds more than " + std::to_string(limits_.max_cells) + " strings");
                if (bytes > limits_.max_text_bytes)
                    return util::make_error("shared strings too large: " + quote_of_file(strings_part) +
                                            " holds more than " + std::to_string(limits_.max_text_bytes) +
                                            " bytes of text");
                return {};
            }));
        }
        const std::string& styles_part = parts_.styles;
        if (!styles_part.empty() && archive_.has(styles_part)) {
            NumberFormats formats;
            std::vector<std::uint32_t> xf_formats;
            bool in_cell_xfs = false;
            UTIL_TRY(read_records(archive_, styles_part, limits_, [&](std::uint32_t type, Body& body) -> util::Status {
                if (type == kFmt) {
                    std::uint16_t id = body.u16();
                    formats.add(id, classify_format(body.wide_string().value_or("")));
                } else if (type == kBeginCellXfs) {
                    in_cell_xfs = true;
                } else if (type == kEndCellXfs) {
                    in_cell_xfs = false;
                } else if (type == kXf && in_cell_xfs) {
                    body.u16();  // parent
                    xf_formats.push_back(body.u16());
                }
                return {};
            }));
            xf_kinds_.reserve(xf_formats.size());
            for (auto id : xf_formats) xf_kinds_.push_back(formats.kind_of(id));
        }
        return {};
    }

    std::vector<std::string> strings_;
    std::vector<DateKind> xf_kinds_;
};

}  // namespace

util::Result<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path, const Limits& limits) {
    return open_zip_workbook<XlsbWorkbook>(path, limits);
}

}  // namespace lib::spreadsheet::detail
