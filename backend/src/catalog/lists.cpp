/*
 * Serves the choice-list commands. Brands and vehicles go through strict_query, which opens a
 * fresh catalogue connection per call, binds the parameters and fails on the first row its reader
 * rejects. Makes and product types go through lenient_text_query, which skips unreadable or blank
 * values and ends quietly on a stepping error. The vehicle filters build SQL text from whichever
 * optional arguments are present. They push one parameter per "?" in the same order, since binding
 * is positional. The to_json overloads fix the JSON shape of each row.
 */
#include "catalog/lists.h"

#include "catalog/paths.h"
#include "util/text.h"
#include "util/wire_json.h"

namespace catalog {
namespace {

// Empty or all-blank text counts as absent, so "" or "  " means no filter rather than matching
// blank columns.
bool present(const std::optional<std::string>& value) { return value && !util::text::is_blank(*value); }

// Columns are read by position and must match the SELECT order id, name, category; only category
// may be NULL.
util::Result<VehicleRow> read_vehicle(const util::sql::Statement& stmt) {
    UTIL_ASSIGN_OR_RETURN(auto id, util::rows::integer(stmt, 0));
    UTIL_ASSIGN_OR_RETURN(auto name, util::rows::text(stmt, 1));
    UTIL_ASSIGN_OR_RETURN(auto category, util::rows::optional_text(stmt, 2));
    return VehicleRow{id, std::move(name), std::move(category)};
}

util::Result<BrandRow> read_brand(const util::sql::Statement& stmt) {
    UTIL_ASSIGN_OR_RETURN(auto id, util::rows::integer(stmt, 0));
    UTIL_ASSIGN_OR_RETURN(auto name, util::rows::text(stmt, 1));
    return BrandRow{id, std::move(name)};
}

// One statement on the command's own connection, rows read under the strict rule.
template <class Row, class ReadRow>
util::Result<std::vector<Row>> strict_query(const platform::ShellHandle& app, const std::string& sql,
                                            const std::vector<util::rows::Value>& params, ReadRow read_row) {
    // Each query opens its own connection through catalog_db_path, independent of any other
    // command's.
    UTIL_ASSIGN_OR_RETURN(auto db, open_catalog_for_query(app));
    util::sql::Prepared stmt(db, sql);
    if (!stmt) return stmt.take_error();
    // Values are bound in vector order to the placeholders as they appear in the SQL.
    util::rows::bind_all(*stmt, params);
    return util::rows::strict_rows<Row>(*stmt, read_row);
}

util::Result<std::vector<VehicleRow>> vehicle_query(const platform::ShellHandle& app, const std::string& sql,
                                                    const std::vector<util::rows::Value>& params) {
    return strict_query<VehicleRow>(app, sql, params, read_vehicle);
}

// The first space-separated word of the description, trimmed and upper-cased: "Filtro de ar" gives
// "FILTRO". A description starting with a space gives "" (INSTR is 1, SUBSTR takes 0 characters),
// which lenient_texts then leaves out.
constexpr const char* kTypeExpression =
    "UPPER(TRIM(CASE WHEN INSTR(description,' ')>0 THEN SUBSTR(description,1,INSTR(description,' ')-1) "
    "ELSE description END))";

}  // namespace

void to_json(nlohmann::ordered_json& out, const BrandRow& row) {
    out = nlohmann::ordered_json{{"id", row.id}, {"name", row.name}};
}

void to_json(nlohmann::ordered_json& out, const VehicleRow& row) {
    // A missing category becomes JSON null rather than an absent key.
    out = nlohmann::ordered_json{{"id", row.id}, {"name", row.name}, {"category", util::json_or_null(row.category)}};
}

// Reaching the end and a stepping error both return what was found so far, so an error midway
// truncates the list silently.
std::vector<std::string> lenient_texts(util::sql::Statement& stmt, LenientText answer) {
    std::vector<std::string> found;
    for (;;) {
        auto row = stmt.step();
        if (!row || !*row) return found;
        auto value = util::rows::text(stmt, 0);
        // A row whose column cannot be read as text is skipped, not reported.
        if (!value) continue;
        const std::string_view trimmed = util::text::trim(*value);
        if (trimmed.empty()) continue;
        // The blank test always uses the trimmed text; as_read then keeps the value with its
        // original surrounding spaces.
        found.push_back(answer == LenientText::trimmed ? std::string(trimmed) : std::move(*value));
    }
}

util::Result<std::vector<std::string>> lenient_text_query(util::sql::Connection& db, const std::string& sql,
                                                          const std::vector<util::rows::Value>& params,
                                                          LenientText answer) {
    util::sql::Prepared stmt(db, sql);
    if (!stmt) return stmt.take_error();
    util::rows::bind_all(*stmt, params);
    return lenient_texts(*stmt, answer);
}

util::Result<std::vector<BrandRow>> get_brands_cmd(const platform::ShellHandle& app) {
    // Brands are strict: one unreadable row fails the whole list.
    return strict_query<BrandRow>(app, "SELECT id, name FROM brands ORDER BY name", {}, read_brand);
}

util::Result<std::vector<std::string>> get_makes_cmd(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto db, open_catalog_for_query(app));
    // Makes use the lenient reader, so names come back trimmed and blank ones are dropped.
    return lenient_text_query(db, "SELECT name FROM makes ORDER BY name", {}, LenientText::trimmed);
}

util::Result<std::vector<VehicleRow>> get_vehicles_cmd(const platform::ShellHandle& app) {
    return vehicle_query(app, "SELECT id, name, category FROM vehicles ORDER BY name", {});
}

util::Result<std::vector<VehicleRow>> get_vehicles_by_make_cmd(const platform::ShellHandle& app,
                                                               std::optional<std::string> make) {
    std::string sql = "SELECT id, name, category FROM vehicles";
    std::vector<util::rows::Value> params;
    // Both sides are trimmed and upper-cased before comparing: " fiat " is sent as "FIAT" and
    // matches a stored "Fiat ".
    if (present(make)) {
        sql += " WHERE UPPER(TRIM(COALESCE(make,''))) = ?";
        params.emplace_back(util::text::ascii_upper(util::text::trim(*make)));
    }
    sql += " ORDER BY name";
    return vehicle_query(app, sql, params);
}

util::Result<std::vector<VehicleRow>> get_vehicles_filtered_cmd(const platform::ShellHandle& app,
                                                                std::optional<std::int64_t> brand_id,
                                                                std::optional<std::string> group,
                                                                std::optional<std::string> make) {
    // DISTINCT is needed because a vehicle linked to several matching products would otherwise
    // appear once per product; the inner joins also leave out vehicles linked to no product.
    std::string sql =
        "SELECT DISTINCT v.id, v.name, v.category FROM vehicles v JOIN product_vehicles pv ON pv.vehicle_id = v.id "
        "JOIN products p ON p.id = pv.product_id";
    std::vector<std::string> conditions;
    std::vector<util::rows::Value> params;
    if (brand_id) {
        conditions.emplace_back("p.brand_id = ?");
        params.emplace_back(*brand_id);
    }
    if (present(group)) {
        // pgroup is unqualified and resolves to products.pgroup. Only the column side is trimmed;
        // the argument is upper-cased as given.
        conditions.emplace_back("UPPER(TRIM(COALESCE(pgroup,''))) = ?");
        params.emplace_back(util::text::ascii_upper(*group));
    }
    if (present(make)) {
        conditions.emplace_back("UPPER(TRIM(COALESCE(v.make,''))) = ?");
        params.emplace_back(util::text::ascii_upper(*make));
    }
    // The first condition opens with WHERE and later ones join with AND; with no arguments, every
    // linked vehicle is listed.
    for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    sql += " ORDER BY v.name";
    return vehicle_query(app, sql, params);
}

util::Result<std::vector<std::string>> get_types_cmd(const platform::ShellHandle& app,
                                                     std::optional<std::int64_t> brand_id) {
    UTIL_ASSIGN_OR_RETURN(auto db, open_catalog_for_query(app));
    const std::string expression = kTypeExpression;
    // With a brand, its id is bound as ?1; without one, every product's type is listed.
    if (brand_id)
        return lenient_text_query(
            db, "SELECT DISTINCT " + expression + " AS t FROM products WHERE brand_id = ?1 ORDER BY t", {*brand_id},
            LenientText::as_read);
    return lenient_text_query(db, "SELECT DISTINCT " + expression + " AS t FROM products ORDER BY t", {},
                              LenientText::as_read);
}

}  // namespace catalog
