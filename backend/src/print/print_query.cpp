/*
 * Builds and runs the print-catalogue statement, then fills in each row's image. read_params
 * decodes the seven parameters through a field accessor, which the object form and the array form
 * each supply. build_print_query turns the lists into bound IN filters and adds the launch rule,
 * and step_print_query binds the values and steps through the rows. visit_print_rows hands out
 * views into the statement, and query_print_rows copies them into owning rows.
 * get_print_catalog_rows opens the catalogue, queries it, applies the code-image fallback, and
 * then resolves the images.
 */
#include "print/print_query.h"

#include "catalog/catalog.h"
#include "images/images.h"
#include "print/print_images.h"
#include "util/json_args.h"
#include "util/rows.h"
#include "util/text.h"
#include "util/wire_json.h"

namespace print {
namespace {

namespace ja = util::json_args;
namespace fs = std::filesystem;

// Each filter column is trimmed, upper-cased and turns NULL into an empty string, so it compares
// equal to push_in_filter's trimmed, upper-cased bound values.
constexpr const char* kLineColumn = "UPPER(TRIM(COALESCE(v.category,'')))";
constexpr const char* kGroupColumn = "UPPER(TRIM(COALESCE(p.pgroup,'')))";
constexpr const char* kMakeColumn = "UPPER(TRIM(COALESCE(v.make,'')))";
// The model is the vehicle name's first word, with '/' counted as a space. For example, "GOL/G5
// 1.6" becomes "GOL G5 1.6"; its first space is at 4, so SUBSTR(...,1,3) gives "GOL". A name with
// no space is taken whole.
constexpr const char* kModelColumn =
    "UPPER(TRIM(CASE WHEN INSTR(REPLACE(v.name,'/',' '),' ')>0 THEN "
    "SUBSTR(REPLACE(v.name,'/',' '),1,INSTR(REPLACE(v.name,'/',' '),' ')-1) ELSE v.name END))";

// A product counts as a launch when its group or details contain "LANC" in any case, or when any
// of its image file names lies under a lancamentos folder. Backslashes are read as slashes and the
// name is lower-cased before the match.
constexpr const char* kLaunchClause =
    "(UPPER(COALESCE(p.pgroup,'')) LIKE '%LANC%' OR UPPER(COALESCE(p.details,'')) LIKE '%LANC%' OR "
    "EXISTS (SELECT 1 FROM images il WHERE il.product_id = p.id AND "
    "LOWER(REPLACE(il.filename,'\\','/')) LIKE '%/lancamentos/%'))";

// GROUP BY p.id leaves several vehicle rows per product, so the make and vehicle keys use the same
// MIN aggregates as the select. A blank make sorts as the empty string.
constexpr const char* kOrderBy =
    " ORDER BY UPPER(TRIM(COALESCE(p.pgroup,''))), "
    "UPPER(TRIM(COALESCE(NULLIF(MIN(TRIM(COALESCE(v.make,''))), ''),''))), "
    "UPPER(TRIM(MIN(TRIM(v.name)))), UPPER(TRIM(p.description)), UPPER(TRIM(p.code))";

// Column order 0..9 is the order read_row reads. The inner joins drop products that have no brand
// or no linked vehicle. The image is the alphabetically first file name that is not under a
// lancamentos folder, or NULL when there is none.
constexpr const char* kPrintSelect = R"sql(SELECT
    p.id,
    p.code,
    p.description,
    b.name,
    p.pgroup,
    NULLIF(MIN(TRIM(COALESCE(v.category,''))), ''),
    NULLIF(MIN(TRIM(COALESCE(v.make,''))), ''),
    MIN(TRIM(v.name)),
    NULLIF(TRIM(COALESCE(p.similar,'')), ''),
    (
        SELECT i.filename
        FROM images i
        WHERE i.product_id = p.id
        AND LOWER(REPLACE(i.filename,'\','/')) NOT LIKE '%/lancamentos/%'
        ORDER BY i.filename
        LIMIT 1
    ) AS image
FROM products p
JOIN brands b ON b.id = p.brand_id
JOIN product_vehicles pv ON pv.product_id = p.id
JOIN vehicles v ON v.id = pv.vehicle_id)sql";

// A JSON null means "no filter" (an empty optional). Anything else must decode as a list of
// strings, or its error is the answer.
util::Result<std::optional<std::vector<std::string>>> opt_text_list(const ja::Json& value) {
    if (value.is_null()) return std::optional<std::vector<std::string>>();
    auto list = ja::to_string_list(value);
    if (!list) return std::move(list).take_error();
    return std::optional<std::vector<std::string>>(std::move(*list));
}

// Reads the seven fields in declaration order; field(i) gives the value of field
// i, or null for a field that is missing (read as its default).
template <class Field>
util::Result<PrintCatalogParams> read_params(Field field) {
    PrintCatalogParams params;
    // The order of this array fixes field indices 0..3, which must match kNames in
    // print_catalog_params_from_object.
    std::optional<std::vector<std::string>>* lists[] = {&params.lines, &params.groups, &params.makes, &params.vehicles};
    std::size_t index = 0;
    for (auto* list : lists) {
        // An accessor error, such as a duplicate field, ends decoding with that error.
        auto value = field(index++);
        if (!value) return std::move(value).take_error();
        // A missing field (null pointer) keeps the default from PrintCatalogParams.
        if (!*value) continue;
        auto decoded = opt_text_list(**value);
        if (!decoded) return std::move(decoded).take_error();
        *list = std::move(*decoded);
    }
    // Indices 4 and 5 are launch_only and favorites_only, in that order.
    for (bool* flag : {&params.launch_only, &params.favorites_only}) {
        auto value = field(index++);
        if (!value) return std::move(value).take_error();
        if (!*value) continue;
        auto decoded = ja::to_bool(**value);
        if (!decoded) return std::move(decoded).take_error();
        *flag = *decoded;
    }
    // Index 6 is the limit; to_opt_i64 may itself yield none.
    auto value = field(index);
    if (!value) return std::move(value).take_error();
    if (*value) {
        auto decoded = ja::to_opt_i64(**value);
        if (!decoded) return std::move(decoded).take_error();
        params.limit = *decoded;
    }
    return params;
}

// Returns a pointer into `object`, valid while it lives, or null when the name is absent.
const ja::Json* member(const ja::Json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Columns 1, 2, 3 and 7 must be text; columns 4, 5, 6, 8 and 9 may be NULL. The views point into
// the statement and last only until it steps again. The first failing column ends the read with
// its error.
util::Result<PrintRowView> read_row(const util::sql::Statement& row) {
    namespace rows = util::rows;
    PrintRowView out;
    auto id = rows::integer(row, 0);
    if (!id) return std::move(id).take_error();
    out.product_id = *id;
    auto text = [&](int column, std::string_view& target) -> util::Status {
        auto value = rows::text_view(row, column);
        if (!value) return std::move(value).take_error();
        target = *value;
        return {};
    };
    auto optional = [&](int column, std::optional<std::string_view>& target) -> util::Status {
        auto value = rows::optional_text_view(row, column);
        if (!value) return std::move(value).take_error();
        target = *value;
        return {};
    };
    UTIL_TRY(text(1, out.code));
    UTIL_TRY(text(2, out.description));
    UTIL_TRY(text(3, out.brand));
    UTIL_TRY(optional(4, out.group));
    UTIL_TRY(optional(5, out.line));
    UTIL_TRY(optional(6, out.make));
    UTIL_TRY(text(7, out.vehicle));
    UTIL_TRY(optional(8, out.similar));
    UTIL_TRY(optional(9, out.image));
    return out;
}

// Copies the viewed text so it outlives the statement row.
std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// Names are snake_case; the two flags also accept camelCase. When both spellings are present, for
// example {"launch_only":true,"launchOnly":false}, the answer is the error "duplicate field
// `launch_only`".
util::Result<PrintCatalogParams> print_catalog_params_from_object(const nlohmann::json& object) {
    static constexpr const char* kNames[] = {"lines",       "groups",         "makes", "vehicles",
                                             "launch_only", "favorites_only", "limit"};
    static constexpr const char* kCamel[] = {nullptr,      nullptr,         nullptr, nullptr,
                                             "launchOnly", "favoritesOnly", nullptr};
    return read_params([&](std::size_t index) -> util::Result<const ja::Json*> {
        const ja::Json* value = member(object, kNames[index]);
        if (kCamel[index]) {
            const ja::Json* other = member(object, kCamel[index]);
            if (value && other) return util::make_error(std::string("duplicate field `") + kNames[index] + "`");
            if (!value) value = other;
        }
        return value;
    });
}

// Positions follow kNames' order. A null entry gives a non-null pointer to a JSON null, which the
// list fields read as "no filter".
util::Result<PrintCatalogParams> print_catalog_params_from_array(const nlohmann::json& array) {
    UTIL_TRY(ja::check_record_array(array, 7, "PrintCatalogParams"));
    return read_params([&](std::size_t index) -> util::Result<const ja::Json*> { return &array[index]; });
}

// ordered_json keeps the keys in this order; absent optionals are written as null.
void to_json(nlohmann::ordered_json& out, const PrintRow& row) {
    out = nlohmann::ordered_json{{"product_id", row.product_id},
                                 {"code", row.code},
                                 {"description", row.description},
                                 {"brand", row.brand},
                                 {"group", util::json_or_null(row.group)},
                                 {"line", util::json_or_null(row.line)},
                                 {"make", util::json_or_null(row.make)},
                                 {"vehicle", row.vehicle},
                                 {"similar", util::json_or_null(row.similar)},
                                 {"image", util::json_or_null(row.image)}};
}

// For example, {" gol ", "", "Uno"} binds "GOL" and "UNO" and appends "col IN (?,?)". A list of
// only blanks adds neither a clause nor values. Values go into `parameters` in call order, which
// is the order they are bound.
void push_in_filter(std::vector<std::string>& clauses, std::vector<std::string>& parameters, std::string_view column,
                    const std::optional<std::vector<std::string>>& values) {
    if (!values) return;
    std::size_t added = 0;
    for (const auto& value : *values) {
        auto trimmed = util::text::trim(value);
        if (trimmed.empty()) continue;
        parameters.push_back(util::text::ascii_upper(trimmed));
        ++added;
    }
    if (added == 0) return;
    std::string clause(column);
    clause += " IN (";
    for (std::size_t i = 0; i < added; ++i) clause += i == 0 ? "?" : ",?";
    clause += ")";
    clauses.push_back(std::move(clause));
}

PrintQuery build_print_query(std::string_view select_block, const PrintCatalogParams& params) {
    PrintQuery query;
    std::vector<std::string> clauses;
    // The filters are pushed in the same order as their clauses are joined, so the positional
    // parameters line up with the placeholders.
    push_in_filter(clauses, query.params, kLineColumn, params.lines);
    push_in_filter(clauses, query.params, kGroupColumn, params.groups);
    push_in_filter(clauses, query.params, kMakeColumn, params.makes);
    push_in_filter(clauses, query.params, kModelColumn, params.vehicles);
    // The launch clause carries no placeholders.
    if (params.launch_only) clauses.emplace_back(kLaunchClause);

    query.sql = select_block;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        query.sql += i == 0 ? " WHERE " : " AND ";
        query.sql += clauses[i];
    }
    query.sql += " GROUP BY p.id";
    query.sql += kOrderBy;
    // A limit of zero or less means no limit. The value is a 64-bit integer written as digits, not
    // a bound value.
    if (params.limit && *params.limit > 0) query.sql += " LIMIT " + std::to_string(*params.limit);
    return query;
}

util::Status step_print_query(util::sql::Connection& db, std::string_view select_block,
                              const PrintCatalogParams& params,
                              const std::function<util::Status(const util::sql::Statement& row)>& read) {
    const PrintQuery query = build_print_query(select_block, params);
    util::sql::Prepared stmt(db, query.sql);
    if (!stmt) return stmt.take_error();
    int index = 1;
    // Placeholders are numbered from 1 in query.params order.
    for (const auto& value : query.params) stmt->bind(index++, std::string_view(value));
    for (;;) {
        // step() answers false once the rows run out, which ends the loop with success.
        UTIL_ASSIGN_OR_RETURN(auto more, stmt->step());
        if (!more) return {};
        UTIL_TRY(read(*stmt));
    }
}

// The view points into `row`'s strings and stays valid only while `row` lives unchanged.
PrintRowView view_of(const PrintRow& row) {
    return PrintRowView{row.product_id, row.code, row.description, row.brand,   row.group,
                        row.line,       row.make, row.vehicle,     row.similar, row.image};
}

util::Status visit_print_rows(util::sql::Connection& db, const PrintCatalogParams& params,
                              const std::function<void(const PrintRowView&)>& visit) {
    // read_row errors end the walk; `visit` itself cannot fail.
    return step_print_query(db, kPrintSelect, params, [&](const util::sql::Statement& stmt) -> util::Status {
        auto row = read_row(stmt);
        if (!row) return std::move(row).take_error();
        visit(*row);
        return {};
    });
}

util::Result<std::vector<PrintRow>> query_print_rows(util::sql::Connection& db, const PrintCatalogParams& params) {
    std::vector<PrintRow> rows;
    UTIL_TRY(visit_print_rows(db, params, [&](const PrintRowView& row) {
        // Each view's texts are copied here because they die when the statement steps again.
        rows.push_back(PrintRow{row.product_id, std::string(row.code), std::string(row.description),
                                std::string(row.brand), owned(row.group), owned(row.line), owned(row.make),
                                std::string(row.vehicle), owned(row.similar), owned(row.image)});
    }));
    return rows;
}

bool needs_code_image(const fs::path& images_dir, const std::optional<std::string_view>& image) {
    // A row needs the code image when it has no stored name, or when print_image_exists rejects
    // the stored one.
    return !image || !images::print_image_exists(images_dir, *image);
}

// For example, " ab-12 " becomes "AB-12".
std::string code_image_key(std::string_view code) { return util::text::ascii_upper(util::text::trim(code)); }

void apply_image_fallback(std::vector<PrintRow>& rows, const fs::path& images_dir) {
    // Each row's photograph is looked at once; the folder walk only when some row needs it.
    std::vector<std::size_t> needing;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (needs_code_image(images_dir, rows[i].image)) needing.push_back(i);
    // When no row needs it, the folder is never walked.
    if (needing.empty()) return;
    const images::CodeImageMap by_code = images::build_code_image_map(images_dir);
    for (auto i : needing) {
        auto found = by_code.find(code_image_key(rows[i].code));
        // A row whose stored image was unusable loses it when no code image matches.
        rows[i].image = found == by_code.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
}

// Finds the catalogue path, opens it and ensures its schema; the first error is the answer.
util::Result<util::sql::Connection> open_print_catalog(const platform::ShellHandle& app) {
    auto db_path = catalog::catalog_db_path(app);
    if (!db_path) return std::move(db_path).take_error();
    auto db = catalog::open_catalog_db(*db_path);
    if (!db) return std::move(db).take_error();
    UTIL_TRY(catalog::ensure_schema(*db));
    return db;
}

util::Result<std::vector<PrintRow>> get_print_catalog_rows(const platform::ShellHandle& app,
                                                           const PrintCatalogParams& params) {
    auto db = open_print_catalog(app);
    if (!db) return std::move(db).take_error();

    auto rows = query_print_rows(*db, params);
    if (!rows) return std::move(rows).take_error();

    auto paths = catalog::resolve_app_paths(app);
    if (!paths) return std::move(paths).take_error();
    // The fallback runs before prepare_print_images, so files chosen by code go through the
    // resolver too.
    apply_image_fallback(*rows, paths->images_dir);
    prepare_print_images(*rows, app);
    return rows;
}

}  // namespace print
