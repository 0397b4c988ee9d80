/*
 * Registers the catalogue's commands, all run inline, and teaches the argument decoder the
 * SearchParams record. Each entry lists its JSON keys in the order of the function's parameters
 * after the handle, which the `app` marker fills from the call.
 */
#include "catalog/catalog.h"
#include "shell/args.h"
#include "shell/commands.h"
#include "shell/init_app.h"

namespace shell {

// Lets key<catalog::SearchParams> decode a record: `name` is the record's name shown as the key's
// type, and the two functions forward to the catalogue's own decoders for the object form and the
// array form.
template <>
struct RecordCodec<catalog::SearchParams> {
    static constexpr std::string_view name = "SearchParams";
    static util::Result<catalog::SearchParams> from_object(const nlohmann::json& value) {
        return catalog::search_params_from_object(value);
    }
    static util::Result<catalog::SearchParams> from_array(const nlohmann::json& value) {
        return catalog::search_params_from_array(value);
    }
};

void add_catalog_commands(CommandTable& table) {
    using OptInt = std::optional<std::int64_t>;
    using OptText = std::optional<std::string>;
    table.add(make_command("init_app", Mode::sync, init_app, app));
    table.add(make_command("get_brands_cmd", Mode::sync, catalog::get_brands_cmd, app));
    table.add(make_command("get_vehicles_cmd", Mode::sync, catalog::get_vehicles_cmd, app));
    table.add(make_command("get_makes_cmd", Mode::sync, catalog::get_makes_cmd, app));
    table.add(make_command("get_vehicles_by_make_cmd", Mode::sync, catalog::get_vehicles_by_make_cmd, app,
                           key<OptText>("make")));
    // Four keys, all optional, passed to the function in this order.
    table.add(make_command("get_groups_cmd", Mode::sync, catalog::get_groups_cmd, app, key<OptInt>("brandId"),
                           key<OptText>("brandName"), key<OptInt>("brandIdCamel"), key<OptText>("brandNameCamel")));
    table.add(make_command("get_vehicles_filtered_cmd", Mode::sync, catalog::get_vehicles_filtered_cmd, app,
                           key<OptInt>("brandId"), key<OptText>("group"), key<OptText>("make")));
    table.add(make_command("get_types_cmd", Mode::sync, catalog::get_types_cmd, app, key<OptInt>("brandId")));
    table.add(make_command("get_groups_stats_cmd", Mode::sync, catalog::get_groups_stats_cmd, app));
    // The one record-typed key here, decoded through the codec above.
    table.add(make_command("search_products_cmd", Mode::sync, catalog::search_products_cmd, app,
                           key<catalog::SearchParams>("params")));
    table.add(make_command("get_product_details_cmd", Mode::sync, catalog::get_product_details_cmd, app,
                           key<std::int64_t>("productId")));
}

}  // namespace shell
