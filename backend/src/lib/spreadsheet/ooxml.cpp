// The XML workbooks (xlsx, xlsm, xlam): workbook.xml for the sheet list, shared
// strings and styles read once, each sheet streamed cell by cell.
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/readers.h"
#include "util/text.h"

#include <charconv>
#include <memory>
#include <optional>

namespace lib::spreadsheet::detail {

// Returns the target of the first relationship whose type ends in "/" followed by `kind`, or an
// empty string when none does. For kind "styles", a type ".../relationships/styles" matches, while
// a bare "styles" (no slash before it) or "xstyles" does not.
std::string target_of_kind(const std::vector<Relationship>& rels, std::string_view kind) {
    for (const auto& rel : rels) {
        std::string_view type = rel.type;
        if (type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
            type[type.size() - kind.size() - 1] == '/')
            return rel.target;
    }
    return {};
}

// The last relationship with the id wins when ids repeat. An id with no relationship gives an
// empty string, which check_sheet_part refuses.
std::string target_of_id(const std::vector<Relationship>& rels, std::string_view id) {
    std::string target;
    for (const auto& rel : rels)
        if (rel.id == id) target = rel.target;
    return target;
}

namespace {

// Fails unless sheet `index` of `parts` (named by `names`) names a part the package holds.
util::Status check_sheet_part(const ZipArchive& archive, const std::vector<std::string>& parts,
                              const std::vector<std::string>& names, std::size_t index) {
    // `parts` holds one entry per sheet name (read_workbook_parts builds it from the ids gathered
    // with the names), so `names[index]` below is in range once this passes.
    if (index >= parts.size()) return util::make_error("no sheet number " + std::to_string(index + 1));
    // Empty when the sheet's relationship id matched nothing; otherwise the resolved path must be
    // a member of the zip.
    if (parts[index].empty() || !archive.has(parts[index]))
        return util::make_error("the sheet \"" + quote_of_file(names[index]) + "\" has no part in the package");
    return {};
}

// "xl/workbook.xml" gives "xl"; a part with no slash, such as the root "", gives "".
std::string dir_of(std::string_view part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

// Gathers the relationships of one .rels part into `out`, each target resolved against `base`, the
// directory of the part the relationships belong to.
class RelsHandler : public XmlHandler {
public:
    RelsHandler(std::string base, std::vector<Relationship>& out) : base_(std::move(base)), out_(out) {}
    util::Status start(const XmlName& name, XmlAttributes attrs) override {
        if (name.local != "Relationship") return {};
        const char* id = attribute(attrs, "Id");
        const char* type = attribute(attrs, "Type");
        const char* target = attribute(attrs, "Target");
        const char* mode = attribute(attrs, "TargetMode");
        // A relationship without an id or a target, or one pointing outside the package, names no
        // part and is passed over.
        if (!id || !target || (mode && std::string_view(mode) == "External")) return {};
        Relationship rel{id, type ? type : "", resolve_part(base_, target)};
        // `room_` charges the vector's growth and `texts_` the three strings' bytes, so a .rels
        // part with huge or countless entries is refused through the budget rather than held.
        if (!make_room(out_, room_) || !texts_.add(rel.id.size() + rel.type.size() + rel.target.size()))
            return budget_refusal();
        out_.push_back(std::move(rel));
        return {};
    }
    util::Status end(const XmlName&) override { return {}; }

private:
    std::string base_;
    std::vector<Relationship>& out_;
    Charge room_, texts_;
};

// OOXML escapes characters that XML cannot carry as _xHHHH_, each a UTF-16 unit:
// a character past U+FFFF is written as two, its surrogate pair.
std::string unescape_ooxml(std::string text) {
    // Without "_x" there is nothing to decode, and the text is returned unchanged.
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    util::text::Utf16Decoder units;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned unit = 0;
        // An escape is exactly "_x", four hex digits and "_", seven characters at i..i+6. For
        // "_x0041_", from_chars reads 0x41 and must stop at the closing underscore. The decoder
        // then gives "A", and `i += 6` plus the loop's step moves past that underscore.
        if (text.compare(i, 2, "_x") == 0 && i + 6 < text.size() && text[i + 6] == '_' &&
            std::from_chars(text.data() + i + 2, text.data() + i + 6, unit, 16).ptr == text.data() + i + 6) {
            // Each escape is one UTF-16 unit. The decoder holds a high surrogate until its low
            // half arrives in the next escape, so a pair such as "_xD83D__xDE00_" becomes one
            // character.
            units.add(static_cast<char16_t>(unit), out);
            i += 6;
        } else {
            // Any plain character settles a unit still waiting in the decoder before the character
            // itself is written, keeping the output in order.
            units.finish(out);
            out += text[i];
        }
    }
    units.finish(out);
    return out;
}

// Collects the text of <t> elements below the current element, leaving out
// phonetic runs (<rPh>), as both shared strings and inline strings hold them.
class RichText {
public:
    // `phonetic_` counts nested <rPh> elements, so a <t> inside a phonetic run never starts
    // keeping text.
    void start(std::string_view local) {
        if (local == "rPh") ++phonetic_;
        if (local == "t" && phonetic_ == 0) in_t_ = true;
    }
    // Any closing </t>, phonetic or not, stops keeping.
    void end(std::string_view local) {
        if (local == "rPh" && phonetic_ > 0) --phonetic_;
        if (local == "t") in_t_ = false;
    }
    void text(std::string_view chunk) {
        if (in_t_) text_ += chunk;
    }
    // Whether text() now keeps what it is given, and how much it has kept.
    bool keeping() const { return in_t_; }
    std::size_t size() const { return text_.size(); }
    // Resets the nesting and <t> state so that the next string starts clean, and hands back the
    // text with its _xHHHH_ escapes decoded.
    std::string take() {
        in_t_ = false;
        phonetic_ = 0;
        return unescape_ooxml(std::exchange(text_, {}));
    }

private:
    std::string text_;
    bool in_t_ = false;
    int phonetic_ = 0;
};

// The shared strings, kept in one arena that the ranges read from them share.
struct SharedStrings {
    // A shared pointer, so that a sheet's range can keep this arena alive (read_sheet_part passes
    // it on) while its cells hold views into it.
    std::shared_ptr<TextArena> texts = std::make_shared<TextArena>();
    std::vector<std::string_view> items;
    Charge items_charge;
};

// Each <si> becomes one item. Its position is the index that a cell of type "s" names.
class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(SharedStrings& out, std::string part, const Limits& limits)
        : out_(out), part_(std::move(part)), limits_(limits) {}
    util::Status start(const XmlName& name, XmlAttributes) override {
        std::string_view local = name.local;
        if (local == "si") in_si_ = true;
        if (in_si_) rich_.start(local);
        return {};
    }
    util::Status end(const XmlName& name) override {
        std::string_view local = name.local;
        if (!in_si_) return {};
        rich_.end(local);
        if (local != "si") return {};
        in_si_ = false;
        // Checked before the string is kept: at most `max_cells` items, and the next one fails the
        // parse.
        if (out_.items.size() >= limits_.max_cells)
            return util::make_error("shared strings too large: " + quote_of_file(part_) + " holds more than " +
                                    std::to_string(limits_.max_cells) + " strings");
        // The text is moved into the arena, and `items` holds only a view of it.
        const auto kept = out_.texts->keep(rich_.take());
        if (!kept || !make_room(out_.items, out_.items_charge)) return budget_refusal();
        out_.items.push_back(*kept);
        return {};
    }
    util::Status text(std::string_view chunk) override {
        // `bytes_` counts every chunk of the part, including text outside <si> and inside phonetic
        // runs. It never exceeds the limit, because each addition is checked first in this
        // subtracting form, which cannot wrap.
        if (chunk.size() > limits_.max_text_bytes - bytes_)
            return util::make_error("shared strings too large: " + quote_of_file(part_) + " holds more than " +
                                    std::to_string(limits_.max_text_bytes) + " bytes of text");
        bytes_ += chunk.size();
        if (!in_si_ || !rich_.keeping()) return {};
        // The limit for one string, judged on the kept text before the chunk is added.
        if (rich_.size() + chunk.size() > limits_.max_cell_text_bytes)
            return cell_text_too_large("shared string " + std::to_string(out_.items.size()), limits_);
        rich_.text(chunk);
        return {};
    }

private:
    SharedStrings& out_;
    std::string part_;
    const Limits& limits_;
    RichText rich_;
    bool in_si_ = false;
    std::uint64_t bytes_ = 0;
};

// Accepts only a whole unsigned decimal after trimming: " 12 " gives 12, while "12a", "-1", "" and
// a value past 64 bits give nullopt.
std::optional<std::uint64_t> parse_unsigned(const char* text) {
    if (!text) return std::nullopt;
    std::string_view view = util::text::trim(text);
    std::uint64_t value = 0;
    auto result = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || result.ec != std::errc() || result.ptr != view.data() + view.size()) return std::nullopt;
    return value;
}

// Maps each cell format of <cellXfs> to the date kind of its number format. <numFmt> entries fill
// `formats_`, and each <xf> within <cellXfs> records its numFmtId in order. The kinds are only
// resolved in finish(), after the whole part is read, so a format is found wherever the part
// declares it.
class StylesHandler : public XmlHandler {
public:
    explicit StylesHandler(std::vector<DateKind>& xf_kinds) : xf_kinds_(xf_kinds) {}
    util::Status start(const XmlName& name, XmlAttributes attrs) override {
        std::string_view local = name.local;
        if (local == "numFmt") {
            auto id = parse_unsigned(attribute(attrs, "numFmtId"));
            const char* code = attribute(attrs, "formatCode");
            if (id && code && !formats_.add(*id, classify_format(code))) return budget_refusal();
        } else if (local == "cellXfs") {
            in_cell_xfs_ = true;
        } else if (local == "xf" && in_cell_xfs_) {
            // A missing or unreadable numFmtId counts as 0 but still takes a slot, keeping
            // positions aligned with the style indexes that cells use.
            auto id = parse_unsigned(attribute(attrs, "numFmtId")).value_or(0);
            if (!make_room(xf_ids_, xf_ids_charge_)) return budget_refusal();
            xf_ids_.push_back(id);
        }
        return {};
    }
    util::Status end(const XmlName& name) override {
        if (name.local == "cellXfs") in_cell_xfs_ = false;
        return {};
    }
    util::Status finish(Charge& kinds_charge) {
        // The kinds are charged at their full size before any is added, and a refusal leaves
        // `xf_kinds_` untouched.
        if (!kinds_charge.set(xf_ids_.size() * sizeof(DateKind))) return budget_refusal();
        xf_kinds_.reserve(xf_ids_.size());
        for (auto id : xf_ids_) xf_kinds_.push_back(formats_.kind_of(id));
        return {};
    }

private:
    std::vector<DateKind>& xf_kinds_;
    NumberFormats formats_;
    std::vector<std::uint64_t> xf_ids_;
    Charge xf_ids_charge_;
    bool in_cell_xfs_ = false;
};

// Lists the sheets in document order with their relationship ids. The id is any attribute named
// "id" whose namespace ends in "relationships", whatever its prefix.
class WorkbookHandler : public XmlHandler {
public:
    struct Sheet {
        std::string name;
        std::string rel_id;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;

    util::Status start(const XmlName& name, XmlAttributes attrs) override {
        std::string_view local = name.local;
        if (local == "sheet") {
            const char* sheet_name = attribute(attrs, "name");
            const char* rel_id = nullptr;
            for (const auto& attr : attrs)
                if (attr.name.local == "id" && attr.name.ns.ends_with("relationships")) rel_id = attr.value;
            Sheet sheet{sheet_name ? sheet_name : "", rel_id ? rel_id : ""};
            // Held again as the workbook's names, its relationship ids and parts.
            if (!make_room(sheets, room_) || !held.add(4 * (sizeof(Sheet) + sheet.name.size() + sheet.rel_id.size())))
                return budget_refusal();
            sheets.push_back(std::move(sheet));
        } else if (local == "workbookPr") {
            const char* flag = attribute(attrs, "date1904");
            // Only "1" or "true" turns on the 1904 date system, and a later workbookPr overrides
            // an earlier one.
            date1904 = flag && (std::string_view(flag) == "1" || std::string_view(flag) == "true");
        }
        return {};
    }
    util::Status end(const XmlName&) override { return {}; }

    // What the sheets' names, relationship ids and parts hold once taken from here.
    Charge held;

private:
    Charge room_;
};

// "BC12" -> column 54, row 11 (both from 0); nullopt for anything else.
bool parse_reference(std::string_view ref, std::uint64_t& row, std::uint64_t& col) {
    std::size_t i = 0;
    std::uint64_t c = 0;
    while (i < ref.size() && i < 4 && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        char upper = static_cast<char>(ref[i] >= 'a' ? ref[i] - 'a' + 'A' : ref[i]);
        c = c * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
        ++i;
    }
    if (i == 0) return false;
    std::uint64_t r = 0;
    auto result = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (result.ec != std::errc() || result.ptr != ref.data() + ref.size() || r == 0) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// Streams one sheet's cells into the range. Positions come from the r attributes when present;
// otherwise a row follows the previous row and a cell follows the previous cell. Shared-string
// cells are placed as views into the shared arena, and all other cells as their display text.
class SheetHandler : public XmlHandler {
public:
    SheetHandler(RangeBuilder& range, const std::vector<std::string_view>& strings,
                 const std::vector<DateKind>& xf_kinds, bool date1904)
        : range_(range), strings_(strings), xf_kinds_(xf_kinds), date1904_(date1904) {}

    util::Status start(const XmlName& name, XmlAttributes attrs) override {
        std::string_view local = name.local;
        if (in_cell_) {
            if (local == "v") in_value_ = true;
            if (local == "is") in_inline_ = true;
            if (in_inline_) rich_.start(local);
            return {};
        }
        if (local == "row") {
            auto r = parse_unsigned(attribute(attrs, "r"));
            // A row without a usable r (absent or 0) follows the last row. After r="5" (row 4), a
            // row with no r is row 5.
            row_ = r && *r > 0 ? *r - 1 : next_row_;
            next_row_ = row_ + 1;
            next_col_ = 0;
        } else if (local == "c") {
            in_cell_ = true;
            value_.clear();
            // Without its own r, a cell lies in the current row, one column past the previous
            // cell.
            std::uint64_t row = row_, col = next_col_;
            const char* ref = attribute(attrs, "r");
            // A reference that is present but unreadable fails the whole sheet, rather than being
            // placed by position.
            if (ref && !parse_reference(ref, row, col))
                return util::make_error("bad cell reference " + quote_of_file(ref));
            cell_row_ = row;
            cell_col_ = col;
            next_col_ = col + 1;
            const char* type = attribute(attrs, "t");
            // A cell without t is numeric, as the "n" default makes it.
            type_ = type ? type : "n";
            auto style = parse_unsigned(attribute(attrs, "s")).value_or(0);
            // A style index beyond the cell formats read, or read with no styles part, gives no
            // date kind.
            kind_ = style < xf_kinds_.size() ? xf_kinds_[style] : DateKind::none;
        }
        return {};
    }

    util::Status end(const XmlName& name) override {
        std::string_view local = name.local;
        if (!in_cell_) return {};
        if (local == "v") in_value_ = false;
        // Within <is>, closing tags only feed the rich text, and the inline text is taken once
        // </is> closes.
        if (in_inline_) {
            rich_.end(local);
            if (local == "is") {
                in_inline_ = false;
                inline_text_ = rich_.take();
                has_inline_ = true;
            }
            return {};
        }
        if (local != "c") return {};
        in_cell_ = false;
        cell_bytes_ = 0;
        // A shared string is placed by its view, with no copy. An empty or blank index instead
        // falls through to display_text, which yields nothing for type "s".
        if (type_ == "s" && !util::text::trim(value_).empty()) {
            auto index = parse_unsigned(value_.c_str());
            if (!index || *index >= strings_.size())
                return missing_shared_string(cell_row_, cell_col_, index.value_or(strings_.size()), strings_.size());
            has_inline_ = false;
            inline_text_.clear();
            return range_.add_kept(cell_row_, cell_col_, strings_[*index]);
        }
        std::string text = display_text();
        has_inline_ = false;
        inline_text_.clear();
        return range_.add(cell_row_, cell_col_, std::move(text));
    }

    util::Status text(std::string_view chunk) override {
        if (!in_cell_) return {};
        // Everything a cell holds counts, its formula too, before any of it is kept.
        UTIL_TRY(range_.check_growth(cell_row_, cell_col_, cell_bytes_, chunk.size()));
        cell_bytes_ += chunk.size();
        if (in_inline_) {
            rich_.text(chunk);
        } else if (in_value_) {
            value_ += chunk;
        }
        return {};
    }

private:
    std::string display_text() {
        // An inline-string cell without <is> falls back to its <v> text.
        if (type_ == "inlineStr") return has_inline_ ? std::move(inline_text_) : unescape_ooxml(value_);
        if (type_ == "s") return {};  // a blank index; a shared string is placed when the cell ends
        if (type_ == "str") return unescape_ooxml(value_);
        if (type_ == "b") {
            std::string_view v = util::text::trim(value_);
            if (v == "1" || v == "true") return "true";
            if (v == "0" || v == "false") return "false";
            // Any other boolean text is kept as written.
            return value_;
        }
        if (type_ == "e") return value_;
        if (type_ == "d") return iso_datetime_text(value_);
        // A cell of another type that carries <is> shows that inline text.
        if (has_inline_) return std::move(inline_text_);
        if (util::text::trim(value_).empty()) return {};
        // A number in a date-styled cell is shown as a date or time, only when the whole trimmed
        // text parses as a double. Otherwise it falls to number_text.
        if (kind_ != DateKind::none) {
            std::string_view v = util::text::trim(value_);
            double serial = 0;
            auto result = std::from_chars(v.data(), v.data() + v.size(), serial);
            if (result.ec == std::errc() && result.ptr == v.data() + v.size())
                return serial_text(serial, kind_, date1904_);
        }
        return number_text(value_);
    }

    RangeBuilder& range_;
    const std::vector<std::string_view>& strings_;
    const std::vector<DateKind>& xf_kinds_;
    bool date1904_;
    std::uint64_t row_ = 0, next_row_ = 0, next_col_ = 0, cell_row_ = 0, cell_col_ = 0, cell_bytes_ = 0;
    bool in_cell_ = false, in_value_ = false, in_inline_ = false, has_inline_ = false;
    std::string type_, value_, inline_text_;
    DateKind kind_ = DateKind::none;
    RichText rich_;
};

class OoxmlWorkbook : public OoxmlPackageWorkbook {
public:
    using OoxmlPackageWorkbook::OoxmlPackageWorkbook;

    util::Status load() {
        // The workbook part is named by the package's root relationships, with xl/workbook.xml
        // used only when they name none.
        UTIL_ASSIGN_OR_RETURN(const std::string workbook, find_workbook_part(archive_, "xl/workbook.xml", limits_));
        WorkbookHandler handler;
        UTIL_TRY(parse_xml_part(archive_, workbook, limits_.max_part_bytes, handler));
        date1904_ = handler.date1904;
        // The names' charge moves here, so it lasts as long as `names_`.
        names_charge_ = std::move(handler.held);
        std::vector<std::string> rel_ids;
        for (auto& sheet : handler.sheets) {
            names_.push_back(sheet.name);
            rel_ids.push_back(sheet.rel_id);
        }
        UTIL_ASSIGN_OR_RETURN(parts_, read_workbook_parts(archive_, workbook, rel_ids, limits_));
        return {};
    }

private:
    // Both parts are optional. Without shared strings, any cell of type "s" with an index fails as
    // missing, and without styles no cell is read as a date.
    util::Status load_shared() override {
        const std::string& strings_part = parts_.shared_strings;
        if (!strings_part.empty() && archive_.has(strings_part)) {
            SharedStringsHandler handler(strings_, strings_part, limits_);
            UTIL_TRY(parse_xml_part(archive_, strings_part, limits_.max_part_bytes, handler));
        }
        const std::string& styles_part = parts_.styles;
        if (!styles_part.empty() && archive_.has(styles_part)) {
            const BudgetPart reading(styles_part);
            StylesHandler handler(xf_kinds_);
            UTIL_TRY(parse_xml_part(archive_, styles_part, limits_.max_part_bytes, handler));
            UTIL_TRY(handler.finish(xf_kinds_charge_));
        }
        return {};
    }

    util::Result<SheetRange> read_sheet_part(const std::string& part) override {
        const BudgetPart reading(part);
        RangeBuilder range(limits_);
        // Shares the shared-string arena with the range, so that the views that add_kept stores
        // stay valid in the returned sheet.
        range.keep_texts(strings_.texts);
        SheetHandler handler(range, strings_.items, xf_kinds_, date1904_);
        UTIL_TRY(parse_xml_part(archive_, part, limits_.max_part_bytes, handler));
        return range.finish();
    }

    SharedStrings strings_;
    std::vector<DateKind> xf_kinds_;
    Charge xf_kinds_charge_, names_charge_;
};

}  // namespace

util::Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive, const std::string& part,
                                                           const Limits& limits) {
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the root part "" gives
    // "_rels/.rels".
    std::string dir = dir_of(part);
    std::string file = part.substr(part.rfind('/') == std::string::npos ? 0 : part.rfind('/') + 1);
    std::string rels_part = (dir.empty() ? "" : dir + "/") + "_rels/" + file + ".rels";
    std::vector<Relationship> rels;
    // A part without a .rels part simply has no relationships.
    if (!archive.has(rels_part)) return rels;
    RelsHandler handler(dir, rels);
    UTIL_TRY(parse_xml_part(archive, rels_part, limits.max_part_bytes, handler));
    return rels;
}

util::Result<std::string> find_workbook_part(const ZipArchive& archive, const std::string& fallback,
                                             const Limits& limits) {
    UTIL_ASSIGN_OR_RETURN(auto root_rels, read_relationships(archive, "", limits));
    std::string workbook = target_of_kind(root_rels, "officeDocument");
    if (workbook.empty()) workbook = fallback;
    if (!archive.has(workbook))
        return util::make_error("not a workbook: no " + quote_of_file(workbook) + " in the package");
    return workbook;
}

util::Result<WorkbookParts> read_workbook_parts(const ZipArchive& archive, const std::string& workbook,
                                                const std::vector<std::string>& sheet_rel_ids, const Limits& limits) {
    UTIL_ASSIGN_OR_RETURN(auto rels, read_relationships(archive, workbook, limits));
    WorkbookParts parts;
    // One part per id, in order, with an empty part where an id matched no relationship.
    for (const auto& id : sheet_rel_ids) parts.sheets.push_back(target_of_id(rels, id));
    parts.shared_strings = target_of_kind(rels, "sharedStrings");
    parts.styles = target_of_kind(rels, "styles");
    return parts;
}

util::Result<SheetRange> OoxmlPackageWorkbook::read_sheet(std::size_t index) {
    // The index and the sheet's part are judged first, so a bad index never loads the shared
    // strings or styles.
    UTIL_TRY(check_sheet_part(archive_, parts_.sheets, names_, index));
    if (!shared_loaded_) {
        // `shared_loaded_` is set only on success, so a failed load is tried again by the next
        // read.
        UTIL_TRY(load_shared());
        shared_loaded_ = true;
    }
    return read_sheet_part(parts_.sheets[index]);
}

util::Result<std::unique_ptr<Workbook>> open_ooxml(const std::filesystem::path& path, const Limits& limits) {
    // Opens the package and runs OoxmlWorkbook::load through the common zip opener.
    return open_zip_workbook<OoxmlWorkbook>(path, limits);
}

}  // namespace lib::spreadsheet::detail
