/*
 * Lists product group names for one brand or for all brands, and counts products and distinct
 * groups. get_groups_cmd rebuilds brand_groups first, then picks the brand from one of two ids or,
 * failing those, from a name looked up case-insensitively. It reads that brand's names from
 * brand_groups and falls back to the products' own pgroup values only when that list is empty.
 * Both lists go through lenient_text_query with trimming.
 */
#include "catalog/groups.h"

#include "catalog/lists.h"
#include "catalog/meta.h"
#include "catalog/paths.h"
#include "util/rows.h"
#include "util/text.h"

namespace catalog {
namespace {

// The brand whose trimmed, upper-cased name matches; none when no row matches.
util::Result<std::optional<std::int64_t>> brand_by_name(util::sql::Connection& db, std::string_view name) {
    // Both sides are trimmed and upper-cased, so " acme " finds "ACME"; with several matching rows
    // and no ORDER BY, the first row stepped wins.
    util::sql::Prepared stmt(db, "SELECT id FROM brands WHERE UPPER(TRIM(name)) = UPPER(TRIM(?1))");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, name);
    UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
    // No match is an empty optional, not an error, so the caller goes on to list all brands.
    if (!row) return std::optional<std::int64_t>();
    UTIL_ASSIGN_OR_RETURN(auto id, util::rows::integer(*stmt, 0));
    return std::optional<std::int64_t>(id);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const GroupStats& stats) {
    out = nlohmann::ordered_json{{"products_with_group", stats.products_with_group},
                                 {"distinct_groups", stats.distinct_groups}};
}

util::Result<std::vector<std::string>> brand_group_names(util::sql::Connection& db,
                                                         std::optional<std::int64_t> brand_id) {
    // A given id limits the list to that brand; otherwise DISTINCT merges names shared by several
    // brands.
    if (brand_id)
        return lenient_text_query(db, "SELECT name FROM brand_groups WHERE brand_id=?1 ORDER BY name", {*brand_id},
                                  LenientText::trimmed);
    return lenient_text_query(db, "SELECT DISTINCT name FROM brand_groups ORDER BY name", {}, LenientText::trimmed);
}

util::Result<std::vector<std::string>> product_group_names(util::sql::Connection& db,
                                                           std::optional<std::int64_t> brand_id) {
    // COALESCE turns a NULL pgroup into '', and UPPER(TRIM()) merges spellings such as " abc" and
    // "ABC" into one name.
    std::string sql = "SELECT DISTINCT UPPER(TRIM(COALESCE(pgroup,''))) AS g FROM products";
    std::vector<util::rows::Value> params;
    if (brand_id) {
        // The parameter is pushed only together with the WHERE clause, so ?1 and the parameter
        // list always agree.
        sql += " WHERE brand_id = ?1";
        params.emplace_back(*brand_id);
    }
    sql += " ORDER BY g";
    return lenient_text_query(db, sql, params, LenientText::trimmed);
}

util::Result<std::vector<std::string>> get_groups_cmd(const platform::ShellHandle& app,
                                                      std::optional<std::int64_t> brand_id,
                                                      std::optional<std::string> brand_name,
                                                      std::optional<std::int64_t> brand_id_camel,
                                                      std::optional<std::string> brand_name_camel) {
    // An empty brandName still counts as given and hides brandNameCamel.
    const std::optional<std::string>& name = brand_name ? brand_name : brand_name_camel;
    // The rebuild's result is discarded: when it fails, the command still lists whatever
    // brand_groups already holds, or falls back to products.
    UTIL_ASSIGN_OR_RETURN(auto db, open_catalog_for_query(app));
    (void)rebuild_brand_groups(db);

    // An id from either spelling makes the name irrelevant; brandId wins over brandIdCamel.
    std::optional<std::int64_t> brand = brand_id ? brand_id : brand_id_camel;
    // A name of only spaces is treated as no name. For example, brandName "  " with brandNameCamel
    // "X" selects "  ", skips the lookup and lists every brand's groups.
    if (!brand && name) {
        const std::string_view trimmed = util::text::trim(*name);
        if (!trimmed.empty()) {
            UTIL_ASSIGN_OR_RETURN(auto found, brand_by_name(db, trimmed));
            brand = found;
        }
    }
    auto groups = brand_group_names(db, brand);
    if (!groups) return std::move(groups).take_error();
    // Only an empty brand_groups list falls back to product_group_names, with the same brand or
    // none.
    if (!groups->empty()) return groups;
    return product_group_names(db, brand);
}

util::Result<GroupStats> get_groups_stats_cmd(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto db, open_catalog_for_query(app));
    // Counts products whose trimmed group is not blank, so NULL and spaces-only groups are left
    // out.
    UTIL_ASSIGN_OR_RETURN(
        auto with_group,
        util::rows::single_integer(db, "SELECT COUNT(1) FROM products WHERE TRIM(COALESCE(pgroup,'')) <> ''"));
    // Unlike product_group_names, no UPPER is applied here, so "abc" and "ABC" count as two
    // distinct groups though they list as one.
    UTIL_ASSIGN_OR_RETURN(auto distinct,
                          util::rows::single_integer(db,
                                                     "SELECT COUNT(DISTINCT TRIM(COALESCE(pgroup,''))) FROM products "
                                                     "WHERE TRIM(COALESCE(pgroup,'')) <> ''"));
    return GroupStats{with_group, distinct};
}

}  // namespace catalog
