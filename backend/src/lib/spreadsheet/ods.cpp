// OpenDocument spreadsheets: content.xml streamed once for the sheet names and
// the first sheet together, and again only for another sheet. Repeated rows and
// columns are advanced over, and only repeats of cells that hold something are
// expanded: judged against the sheet's size and the limits before anything is
// gathered, each text kept once however often it repeats.
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/readers.h"
#include "util/text.h"

#include <charconv>
#include <limits>
#include <optional>

namespace lib::spreadsheet::detail {
namespace {

constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kDrawNs = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr std::string_view kCalcExtNs = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
constexpr const char* kContent = "content.xml";

// What a cell holds besides its own paragraphs: a comment, and the text boxes,
// shapes and pictures anchored to the cell, which writers store inside it.
bool is_outside_cell_text(const XmlName& name) { return name.ns == kDrawNs || name.is(kOfficeNs, "annotation"); }

bool is_cell(const XmlName& name) {
    return name.ns == kTableNs && (name.local == "table-cell" || name.local == "covered-table-cell");
}

std::uint64_t repeat_count(const char* text) {
    if (!text) return 1;
    std::string_view view = util::text::trim(text);
    std::uint64_t value = 0;
    auto result = std::from_chars(view.data(), view.data() + view.size(), value);
    if (result.ec != std::errc() || result.ptr != view.data() + view.size() || value == 0) return 1;
    return value;
}

// A position moved on past repeats, held where the sum would wrap: past the sheet
// either way, and still one below the largest number so that it can be named.
std::uint64_t advanced(std::uint64_t at, std::uint64_t repeat) {
    constexpr std::uint64_t kHeld = std::numeric_limits<std::uint64_t>::max() - 1;
    return repeat > kHeld - at ? kHeld : at + repeat;
}

class ContentHandler : public XmlHandler {
public:
    // With a range, reads the sheet at `target`; without, only collects names.
    ContentHandler(std::vector<std::string>& names, RangeBuilder* range, std::size_t target)
        : names_(names), range_(range), target_(target) {}

    // Whether the parse was stopped by the sheet's cells (a bound), not by the XML.
    bool refused() const { return refused_; }
    // What the names hold, for whoever keeps them.
    Charge take_names_charge() { return std::move(names_charge_); }

    util::Status start(const XmlName& name, XmlAttributes attrs) override {
        if (name.is(kTableNs, "table")) {
            if (table_depth_++ == 0) {
                const char* table_name = attribute(attrs, "name", kTableNs);
                const std::string_view name_text = table_name ? table_name : "";
                if (!make_room(names_, names_charge_) || !names_charge_.add(name_text.size())) return budget_refusal();
                names_.emplace_back(name_text);
                reading_ = range_ && names_.size() - 1 == target_;
                row_ = 0;
            }
            return {};
        }
        if (!reading_ || table_depth_ != 1) return {};
        if (in_cell_) {
            if (is_outside_cell_text(name)) ++skipped_;
            if (skipped_) return {};
            if (name.is(kTextNs, "p")) {
                ++in_paragraph_;
                if (paragraphs_++ > 0) return append("\n");
            } else if (name.is(kTextNs, "s")) {
                std::uint64_t spaces = 1;
                if (const char* c = attribute(attrs, "c", kTextNs)) {
                    std::string_view view = c;
                    std::from_chars(view.data(), view.data() + view.size(), spaces);
                }
                if (spaces > 1024) spaces = 1024;
                if (in_paragraph_) return append(std::string(static_cast<std::size_t>(spaces), ' '));
            } else if (name.is(kTextNs, "tab")) {
                if (in_paragraph_) return append("\t");
            } else if (name.is(kTextNs, "line-break")) {
                if (in_paragraph_) return append("\n");
            }
            return {};
        }
        if (name.is(kTableNs, "table-row")) {
            row_repeat_ = repeat_count(attribute(attrs, "number-rows-repeated", kTableNs));
            col_ = 0;
            row_cells_.clear();
            row_cell_count_ = 0;
            row_bytes_ = 0;
        } else if (is_cell(name)) {
            in_cell_ = true;
            col_repeat_ = repeat_count(attribute(attrs, "number-columns-repeated", kTableNs));
            text_.clear();
            paragraphs_ = 0;
            in_paragraph_ = 0;
            value_ = typed_value(attrs);
            has_value_ = value_.has_value();
        }
        return {};
    }

    util::Status end(const XmlName& name) override {
        if (name.is(kTableNs, "table")) {
            if (--table_depth_ == 0) reading_ = false;
            return {};
        }
        if (!reading_ || table_depth_ != 1) return {};
        if (in_cell_) {
            if (is_outside_cell_text(name)) {
                --skipped_;
                return {};
            }
            if (skipped_) return {};
            if (name.is(kTextNs, "p")) {
                --in_paragraph_;
                return {};
            }
            return is_cell(name) ? end_cell() : util::Status{};
        }
        return name.is(kTableNs, "table-row") ? end_row() : util::Status{};
    }

    util::Status text(std::string_view chunk) override {
        if (!reading_ || !in_cell_ || in_paragraph_ == 0 || skipped_ != 0) return {};
        return append(chunk);
    }

private:
    // A cell's text into the range, or gathered once for its row's repeats; its
    // repeats across and down are judged before anything is kept.
    util::Status end_cell() {
        in_cell_ = false;
        const std::string_view text = has_value_ ? std::string_view(*value_) : std::string_view(text_);
        if (!text.empty() && row_repeat_ == 1 && col_repeat_ == 1) {
            // The common cell, written once.
            UTIL_TRY(refused_by_bound(range_->add(row_, col_, text)));
        } else if (!text.empty()) {
            UTIL_TRY(refused_by_bound(
                range_->check_repeat(row_, row_repeat_, col_, col_repeat_, text.size(), row_cell_count_, row_bytes_)));
            auto kept = range_->keep_once(text);
            if (!kept) return refused_by_bound(std::move(kept).take_error());
            if (row_repeat_ > 1) {
                // Placed once for each repeat of the row when it ends.
                if (!make_room(row_cells_, row_cells_charge_)) return refused_by_bound(budget_refusal());
                row_cells_.push_back({col_, col_repeat_, *kept});
                row_cell_count_ += col_repeat_;
                row_bytes_ += col_repeat_ * text.size();
            } else {
                UTIL_TRY(refused_by_bound(range_->add_run(row_, col_, col_repeat_, *kept)));
            }
        }
        col_ = advanced(col_, col_repeat_);
        return {};
    }
    // A repeated row's gathered cells, placed once for each repeat.
    util::Status end_row() {
        for (std::uint64_t r = 0; r < row_repeat_ && !row_cells_.empty(); ++r)
            for (const auto& cell : row_cells_)
                UTIL_TRY(refused_by_bound(range_->add_run(row_ + r, cell.col, cell.count, cell.text)));
        row_ = advanced(row_, row_repeat_);
        return {};
    }
    // Grows the cell's text, refused before it would pass a bound.
    util::Status append(std::string_view more) {
        UTIL_TRY(refused_by_bound(range_->check_growth(row_, col_, text_.size(), more.size())));
        text_ += more;
        return {};
    }
    // Passes a bound's refusal on, noting that the sheet's cells stopped the parse.
    util::Status refused_by_bound(util::Status status) {
        if (!status) refused_ = true;
        return status;
    }

    // The cell's typed value in display form; none for text cells (their paragraphs are shown).
    static std::optional<std::string> typed_value(XmlAttributes attrs) {
        // An error result is stored as an empty string value, with the error's text
        // ("#N/A", "Err:502") in the paragraphs.
        if (const char* ext = attribute(attrs, "value-type", kCalcExtNs); ext && std::string_view(ext) == "error")
            return std::nullopt;
        const char* type = attribute(attrs, "value-type", kOfficeNs);
        if (!type) return std::nullopt;
        std::string_view kind = type;
        auto value_of = [&](std::string_view local) -> const char* { return attribute(attrs, local, kOfficeNs); };
        if (kind == "float" || kind == "percentage" || kind == "currency") {
            if (const char* v = value_of("value")) return number_text(std::string_view(v));
        } else if (kind == "date") {
            if (const char* v = value_of("date-value")) return iso_datetime_text(v);
        } else if (kind == "time") {
            if (const char* v = value_of("time-value")) return iso_duration_text(v);
        } else if (kind == "boolean") {
            if (const char* v = value_of("boolean-value")) {
                std::string_view b = util::text::trim(v);
                return std::string(b == "true" || b == "1" ? "true" : "false");
            }
        } else if (kind == "string") {
            // A plain ODF writer stores an error result as an empty string value too.
            if (const char* v = value_of("string-value"); v && *v) return std::string(v);
        }
        return std::nullopt;
    }

    std::vector<std::string>& names_;
    RangeBuilder* range_;
    std::size_t target_;
    int table_depth_ = 0, skipped_ = 0, in_paragraph_ = 0, paragraphs_ = 0;
    bool reading_ = false, in_cell_ = false, has_value_ = false, refused_ = false;
    std::uint64_t row_ = 0, col_ = 0, row_repeat_ = 1, col_repeat_ = 1;
    // The text cells of a repeated row, each with its repeat across; the cells they
    // stand for in one row and those cells' bytes.
    struct Gathered {
        std::uint64_t col, count;
        std::string_view text;  // kept among the sheet's own texts
    };
    std::vector<Gathered> row_cells_;
    Charge row_cells_charge_, names_charge_;
    std::uint64_t row_cell_count_ = 0, row_bytes_ = 0;
    std::string text_;
    std::optional<std::string> value_;
};

class OdsWorkbook : public Workbook {
public:
    OdsWorkbook(ZipArchive archive, const Limits& limits) : archive_(std::move(archive)), limits_(limits) {}

    // Reads the names and the first sheet in one pass, and keeps the sheet (or its
    // refusal) for read_sheet(0). A refused first sheet stops the pass: the names
    // are then those up to it, until the pass for another sheet lists them all.
    util::Status load() {
        if (!archive_.has(kContent)) return util::make_error("not an OpenDocument package: no content.xml");
        Pass first = read_pass(0);
        if (!first.sheet && !first.refused) return std::move(first.sheet).take_error();
        names_ = std::move(first.names);
        names_charge_ = std::move(first.names_charge);
        names_cut_ = !first.sheet;
        first_ = std::move(first.sheet);
        return {};
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    util::Result<SheetRange> read_sheet(std::size_t index) override {
        if (index == 0 && first_) {
            auto first = std::move(*first_);
            first_.reset();
            return first;
        }
        if (index >= names_.size() && !names_cut_)
            return util::make_error("no sheet number " + std::to_string(index + 1));
        Pass pass = read_pass(index);
        if (!pass.sheet) return std::move(pass.sheet);
        if (names_cut_) {
            names_ = std::move(pass.names);
            names_charge_ = std::move(pass.names_charge);
            names_cut_ = false;
        }
        if (index >= names_.size()) return util::make_error("no sheet number " + std::to_string(index + 1));
        return std::move(pass.sheet);
    }

private:
    struct Pass {
        std::vector<std::string> names;
        util::Result<SheetRange> sheet;
        bool refused = false;  // stopped by the sheet's cells (a bound), not by the XML
        Charge names_charge;
    };
    // One parse of content.xml: every sheet's name, and the cells of sheet `index`.
    Pass read_pass(std::size_t index) {
        Pass pass{{}, SheetRange{}, false, Charge()};
        const BudgetPart reading(kContent);
        RangeBuilder range(limits_);
        ContentHandler handler(pass.names, &range, index);
        if (util::Status parsed = parse_xml_part(archive_, kContent, limits_.max_part_bytes, handler); !parsed) {
            pass.sheet = std::move(parsed).take_error();
            pass.refused = handler.refused();
        } else {
            pass.sheet = range.finish();
            pass.refused = !pass.sheet;
        }
        pass.names_charge = handler.take_names_charge();
        return pass;
    }

    ZipArchive archive_;
    Limits limits_;
    std::vector<std::string> names_;
    Charge names_charge_;
    bool names_cut_ = false;  // the names stop at the refused first sheet
    std::optional<util::Result<SheetRange>> first_;
};

}  // namespace

util::Result<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path, const Limits& limits) {
    return open_zip_workbook<OdsWorkbook>(path, limits);
}

}  // namespace lib::spreadsheet::detail
