/*
 * Runs product searches. Parameters arrive as a JSON object or a six-element array and become
 * SearchParams. visit_search_rows checks the search text and looks up the chosen vehicle's name.
 * It has build_search_query assemble the SQL and positional values, then steps the rows, handing
 * each to a callback as SearchRowView string views. search_products copies those views into owned
 * SearchRow values. search_products_cmd writes them straight into one JSON array string through a
 * paged buffer.
 */
#include "catalog/search.h"

#include "catalog/paths.h"
#include "catalog/years.h"
#include "util/json_args.h"
#include "util/paged_text.h"
#include "util/text.h"
#include "util/wire_json.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <iterator>

namespace catalog {
namespace {

namespace ja = util::json_args;

// Empty or all-blank text counts as absent, so it adds no clause.
bool present(const std::optional<std::string>& value) { return value && !util::text::is_blank(*value); }

// ASCII has a fast path; elsewhere, alphabetic characters and numeric categories count. Underscore
// and punctuation separate words, so "AB_12" gives "AB" and "12".
bool is_word_char(UChar32 c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Calls on_word with each maximal run of word characters, in order, until it
// answers false.
template <class OnWord>
void for_each_word(std::string_view text, OnWord on_word) {
    // kNone marks "not inside a word".
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t start = kNone;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // next_code_point advances i past the character; a sequence it cannot decode yields none
        // and ends the current word like a separator.
        const auto c = util::text::next_code_point(text, i);
        if (c && is_word_char(static_cast<UChar32>(*c))) {
            if (start == kNone) start = at;
        } else if (start != kNone) {
            // A false answer from on_word stops the walk; the trailing word is then not reported.
            if (!on_word(text.substr(start, at - start))) return;
            start = kNone;
        }
    }
    // A word running to the end of the text is reported here; its answer no longer matters.
    if (start != kNone) on_word(text.substr(start));
}

// Full Unicode upper-casing without language rules ("ß" becomes "SS").
std::string unicode_upper(std::string_view word) {
    // This is ICU preflighting: a null buffer returns the needed UTF-16 length with an overflow
    // status, which is reset before the real conversion.
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t wide_length = 0;
    u_strFromUTF8(nullptr, 0, &wide_length, word.data(), static_cast<std::int32_t>(word.size()), &status);
    std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), wide_length, nullptr, word.data(), static_cast<std::int32_t>(word.size()), &status);
    // Invalid UTF-8 and every later ICU failure fall back to ASCII-only upper-casing.
    if (U_FAILURE(status)) return util::text::ascii_upper(word);

    // Full upper-casing can turn one UTF-16 unit into up to three, so three times the length plus
    // a margin always fits, even for an empty word.
    std::u16string upper(wide.size() * 3 + 4, u'\0');
    status = U_ZERO_ERROR;
    const std::int32_t upper_length =
        u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()), wide.data(), wide_length, "", &status);
    if (U_FAILURE(status)) return util::text::ascii_upper(word);
    upper.resize(static_cast<std::size_t>(upper_length));

    // Each UTF-16 unit encodes to at most three UTF-8 bytes.
    std::string out(static_cast<std::size_t>(upper_length) * 3 + 4, '\0');
    std::int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_length, upper.data(), upper_length, &status);
    if (U_FAILURE(status)) return util::text::ascii_upper(word);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

bool is_name_separator(char32_t c) { return c == '-' || c == '/' || c == '\\' || util::text::is_white_space(c); }

// The first piece of the name between white space, "-", "/" and "\", ASCII upper-cased.
std::optional<std::string> first_word(std::string_view name) {
    // "Gol/Parati 1.6" splits into "Gol", "Parati" and "1.6", giving "GOL"; a name of separators
    // only gives none.
    auto pieces = util::text::split_pieces(name, is_name_separator);
    if (pieces.empty()) return std::nullopt;
    return util::text::ascii_upper(pieces.front());
}

// Every failure answers none, so the vehicle filter then matches by id alone.
std::optional<std::string> vehicle_name(util::sql::Connection& db, std::int64_t id) {
    util::sql::Prepared stmt(db, "SELECT name FROM vehicles WHERE id = ?1");
    if (!stmt) return std::nullopt;
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto name = util::rows::text(*stmt, 0);
    if (!name) return std::nullopt;
    return std::move(*name);
}

// The vehicles column is a comma-joined list of distinct linked vehicle names, NULL when the
// product has none.
constexpr const char* kBase =
    "SELECT p.id, p.code, p.description, b.name, (SELECT group_concat(DISTINCT v2.name) FROM product_vehicles pv2 "
    "JOIN vehicles v2 ON v2.id=pv2.vehicle_id WHERE pv2.product_id=p.id) AS vehicles FROM products p "
    "JOIN brands b ON b.id=p.brand_id";

}  // namespace

void to_json(nlohmann::ordered_json& out, const SearchRow& row) {
    out = nlohmann::ordered_json{{"id", row.id},
                                 {"code", row.code},
                                 {"description", row.description},
                                 {"brand", row.brand},
                                 {"vehicles", util::json_or_null(row.vehicles)}};
}

// Writes the same keys in the same order as to_json, straight into the string, with no JSON object
// per row.
void append_row_json(std::string& out, const SearchRowView& row) {
    out += R"({"id":)";
    util::append_json_integer(out, row.id);
    out += R"(,"code":)";
    util::append_json_string(out, row.code);
    out += R"(,"description":)";
    util::append_json_string(out, row.description);
    out += R"(,"brand":)";
    util::append_json_string(out, row.brand);
    out += R"(,"vehicles":)";
    util::append_json_string_or_null(out, row.vehicles);
    out.push_back('}');
}

namespace {

// The six fields in declaration order, each read by field(index, name) as an
// optional integer or text.
template <class IntField, class TextField>
util::Result<SearchParams> read_search_params(IntField int_field, TextField text_field) {
    // The index serves the array form and the name the object form; both readers see fields in
    // this one order.
    UTIL_ASSIGN_OR_RETURN(auto brand_id, int_field(0, "brand_id"));
    UTIL_ASSIGN_OR_RETURN(auto group, text_field(1, "group"));
    UTIL_ASSIGN_OR_RETURN(auto make, text_field(2, "make"));
    UTIL_ASSIGN_OR_RETURN(auto vehicle_id, int_field(3, "vehicle_id"));
    UTIL_ASSIGN_OR_RETURN(auto code_query, text_field(4, "code_query"));
    UTIL_ASSIGN_OR_RETURN(auto limit, int_field(5, "limit"));
    return SearchParams{brand_id, std::move(group), std::move(make), vehicle_id, std::move(code_query), limit};
}

}  // namespace

util::Result<SearchParams> search_params_from_object(const nlohmann::json& object) {
    return read_search_params([&](int, const char* name) { return ja::opt_i64_field(object, name); },
                              [&](int, const char* name) { return ja::opt_string_field(object, name); });
}

util::Result<SearchParams> search_params_from_array(const nlohmann::json& array) {
    // check_record_array receives the six-field count before any element is indexed.
    UTIL_TRY(ja::check_record_array(array, 6, "SearchParams"));
    return read_search_params([&](int index, const char*) { return ja::to_opt_i64(array[index]); },
                              [&](int index, const char*) { return ja::to_opt_string(array[index]); });
}

// Every word is upper-cased. Words that year_search_forms recognises go to year_forms as a pair of
// forms, and all others to text_words.
SearchWords split_search_text(std::string_view query, std::int32_t current_year) {
    SearchWords words;
    for_each_word(query, [&](std::string_view piece) {
        std::string word = unicode_upper(piece);
        if (auto forms = years::year_search_forms(word, current_year)) words.year_forms.push_back(std::move(*forms));
        else words.text_words.push_back(std::move(word));
        return true;
    });
    return words;
}

namespace {

// UTF-8 continuation bytes (10xxxxxx) are not counted, so "é" (two bytes) counts as one character.
std::size_t utf8_char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    return count;
}

// The words of the text, counted without building them; stops once past `bound`.
std::size_t word_count_up_to(std::string_view text, std::size_t bound) {
    // The callback stops the walk once the count passes bound, so the answer is at most bound + 1.
    // With bound 3 and text of five words, it stops at 4.
    std::size_t count = 0;
    for_each_word(text, [&](std::string_view) { return ++count <= bound; });
    return count;
}

}  // namespace

util::Status check_search_text(std::string_view text) {
    // The length goes first: it bounds the word count's walk.
    if (utf8_char_count(text) > kMaxSearchTextChars)
        return util::make_error("Texto de pesquisa longo demais: use no máximo " + std::to_string(kMaxSearchTextChars) +
                                " caracteres.");
    // Runs only after the length check has passed, so the walk is over a bounded text.
    if (word_count_up_to(text, kMaxSearchWords) > kMaxSearchWords)
        return util::make_error("Texto de pesquisa com palavras demais: use no máximo " +
                                std::to_string(kMaxSearchWords) + " palavras.");
    return {};
}

// Each clause pushes its values in the order its "?" marks appear, and clauses join in the same
// order, so positional binding lines up.
SqlQuery build_search_query(const SearchParams& params, const std::optional<std::string>& name,
                            std::int32_t current_year) {
    std::vector<std::string> clauses;
    SqlQuery query;
    auto& values = query.params;

    if (params.brand_id) {
        clauses.emplace_back("p.brand_id = ?");
        values.emplace_back(*params.brand_id);
    }
    if (present(params.group)) {
        clauses.emplace_back("UPPER(COALESCE(p.pgroup,'')) = ?");
        values.emplace_back(util::text::ascii_upper(*params.group));
    }
    if (present(params.make)) {
        clauses.emplace_back(
            "EXISTS (SELECT 1 FROM product_vehicles pvm JOIN vehicles vm ON vm.id=pvm.vehicle_id WHERE "
            "pvm.product_id=p.id AND UPPER(TRIM(COALESCE(vm.make,''))) = ?)");
        values.emplace_back(util::text::ascii_upper(*params.make));
    }
    if (params.vehicle_id) {
        // A product matches when it is linked to the vehicle by id, or to any vehicle whose name
        // contains the chosen vehicle's full name or its first word. Each pattern needs two
        // placeholders: the bare value for IS NOT NULL, then the LIKE pattern.
        clauses.emplace_back(
            "EXISTS (SELECT 1 FROM product_vehicles pv JOIN vehicles v2 ON v2.id=pv.vehicle_id WHERE "
            "pv.product_id=p.id AND (pv.vehicle_id = ? OR (? IS NOT NULL AND UPPER(v2.name) LIKE ?) OR "
            "(? IS NOT NULL AND UPPER(v2.name) LIKE ?)))");
        values.emplace_back(*params.vehicle_id);
        auto add_pattern_pair = [&](const std::optional<std::string>& value) {
            if (value) {
                values.emplace_back(*value);
                values.emplace_back("%" + *value + "%");
            } else {
                // Without a name, both slots are NULL, so each "? IS NOT NULL" is false and only
                // the id test applies.
                values.emplace_back(std::monostate{});
                values.emplace_back(std::monostate{});
            }
        };
        // For "Gol 1.6" the values are "GOL 1.6", "%GOL 1.6%", then "GOL", "%GOL%".
        add_pattern_pair(name ? std::optional<std::string>(util::text::ascii_upper(*name)) : std::nullopt);
        add_pattern_pair(name ? first_word(*name) : std::nullopt);
    }
    if (present(params.code_query)) {
        const SearchWords words = split_search_text(*params.code_query, current_year);
        // Each word adds its own clause joined by AND, so every word must match in at least one of
        // the five places; that clause holds five identical patterns.
        for (const auto& word : words.text_words) {
            clauses.emplace_back(
                "(UPPER(p.code) LIKE ? OR UPPER(p.description) LIKE ? OR UPPER(COALESCE(p.oem,'')) LIKE ? OR "
                "UPPER(COALESCE(p.similar,'')) LIKE ? OR EXISTS (SELECT 1 FROM product_vehicles pv3 JOIN vehicles v3 "
                "ON v3.id=pv3.vehicle_id WHERE pv3.product_id=p.id AND UPPER(v3.name) LIKE ?))");
            for (int i = 0; i < 5; ++i) values.emplace_back("%" + word + "%");
        }
        for (const auto& [first, second] : words.year_forms) {
            clauses.emplace_back(
                "EXISTS (SELECT 1 FROM product_vehicles pvy JOIN vehicles vy ON vy.id=pvy.vehicle_id WHERE "
                "pvy.product_id=p.id AND ((',' || COALESCE(vy.years,'') || ',') LIKE ? OR "
                "(',' || COALESCE(vy.years,'') || ',') LIKE ?))");
            // years is wrapped in commas so "2010,2011" becomes ",2010,2011,", and ",2011," can
            // match only a whole entry.
            values.emplace_back("%," + first + ",%");
            values.emplace_back("%," + second + ",%");
        }
    }

    query.sql = kBase;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        query.sql += i == 0 ? " WHERE " : " AND ";
        query.sql += clauses[i];
    }
    query.sql += " ORDER BY b.name, p.description";
    // The limit is written into the SQL text as a number rather than bound.
    if (params.limit) query.sql += " LIMIT " + std::to_string(*params.limit);
    return query;
}

util::Status visit_search_rows(util::sql::Connection& db, const SearchParams& params,
                               const std::function<void(const SearchRowView&)>& on_row) {
    // The check applies whenever code_query is set, even when it is blank.
    if (params.code_query) UTIL_TRY(check_search_text(*params.code_query));
    std::optional<std::string> name;
    if (params.vehicle_id) name = vehicle_name(db, *params.vehicle_id);
    // The year is only used for split_search_text, which runs only with non-blank search text; 0
    // otherwise.
    const std::int32_t year = present(params.code_query) ? years::current_year() : 0;
    const SqlQuery query = build_search_query(params, name, year);

    util::sql::Prepared stmt(db, query.sql);
    if (!stmt) return stmt.take_error();
    util::rows::bind_all(*stmt, query.params);
    for (;;) {
        // A stepping error returns at once; rows already handed to on_row stay with the caller.
        UTIL_ASSIGN_OR_RETURN(const bool more, stmt->step());
        if (!more) return {};
        UTIL_ASSIGN_OR_RETURN(const auto id, util::rows::integer(*stmt, 0));
        UTIL_ASSIGN_OR_RETURN(const auto code, util::rows::text_view(*stmt, 1));
        UTIL_ASSIGN_OR_RETURN(const auto description, util::rows::text_view(*stmt, 2));
        UTIL_ASSIGN_OR_RETURN(const auto brand, util::rows::text_view(*stmt, 3));
        auto vehicles = util::rows::text_view(*stmt, 4);  // unreadable or NULL: no vehicles
        // The views point into the current row and are passed only for the length of the callback.
        on_row(SearchRowView{id, code, description, brand,
                             vehicles ? std::optional<std::string_view>(*vehicles) : std::nullopt});
    }
}

util::Result<std::vector<SearchRow>> search_products(util::sql::Connection& db, const SearchParams& params) {
    std::vector<SearchRow> found;
    // Each view is copied into owned strings before the next step.
    UTIL_TRY(visit_search_rows(db, params, [&](const SearchRowView& row) {
        found.push_back(SearchRow{row.id, std::string(row.code), std::string(row.description), std::string(row.brand),
                                  row.vehicles ? std::optional<std::string>(*row.vehicles) : std::nullopt});
    }));
    return found;
}

util::Result<util::WireJson> search_products_cmd(const platform::ShellHandle& app, SearchParams params) {
    auto db = open_catalog_for_query(app);
    if (!db) return std::move(db).take_error();
    // The mapped pages of the catalogue would count beside the answer for as long as it is written.
    (void)db->exec("PRAGMA mmap_size=0");
    // The rows go into pages of their own while they are stepped, then into the answer's one
    // string, sized once: the text is never held twice, nor copied as a string grows.
    util::PagedText text;
    // One scratch string is reused for every row, so no new buffer is allocated per row.
    std::string row_text;
    bool first = true;
    text.append("[");
    UTIL_TRY(visit_search_rows(*db, params, [&](const SearchRowView& row) {
        row_text.clear();
        // A comma goes before every row but the first, giving valid JSON array syntax.
        if (!first) row_text.push_back(',');
        first = false;
        append_row_json(row_text, row);
        text.append(row_text);
    }));
    // Every row is already in `text`, so the connection is closed before the answer string is
    // allocated.
    db->close();
    text.append("]");
    util::WireJson answer;
    // Reserving the exact size plus the envelope room means the answer string allocates once.
    answer.text.reserve(text.size() + util::kWireEnvelopeRoom);
    text.move_into(answer.text, text.size());
    return answer;
}

}  // namespace catalog
