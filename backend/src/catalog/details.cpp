/*
 * Reads one product and its brand name with one query, then its image file names with a second
 * query, into a ProductDetails. to_json writes that record with a fixed key order.
 * get_product_details_cmd opens the catalogue for a query and hands the connection to
 * product_details. A missing product is an error, while a failure partway through the image list
 * only shortens the list.
 */
#include "catalog/details.h"

#include "catalog/paths.h"
#include "util/rows.h"
#include "util/wire_json.h"

namespace catalog {

// ordered_json keeps keys in insertion order, so the panel receives them as listed here; the seven
// optional texts go through util::json_or_null, and images is always an array, empty when the
// product has no image rows.
void to_json(nlohmann::ordered_json& out, const ProductDetails& d) {
    out = nlohmann::ordered_json{{"id", d.id},
                                 {"code", d.code},
                                 {"description", d.description},
                                 {"brand", d.brand},
                                 {"application", util::json_or_null(d.application)},
                                 {"details", util::json_or_null(d.details)},
                                 {"ean_gtin", util::json_or_null(d.ean_gtin)},
                                 {"altura", util::json_or_null(d.altura)},
                                 {"largura", util::json_or_null(d.largura)},
                                 {"comprimento", util::json_or_null(d.comprimento)},
                                 {"similar", util::json_or_null(d.similar)},
                                 {"images", d.images}};
}

util::Result<ProductDetails> product_details(util::sql::Connection& db, std::int64_t product_id) {
    ProductDetails d;
    {
        // The block ends this statement's lifetime before the images statement is prepared on the
        // same connection.
        util::sql::Prepared stmt(
            db,
            "SELECT p.id, p.code, p.description, p.application, p.details, p.ean_gtin, p.altura, p.largura, "
            "p.comprimento, p.similar, b.name FROM products p JOIN brands b ON b.id = p.brand_id WHERE p.id = ?1");
        if (!stmt) return stmt.take_error();
        stmt->bind(1, product_id);
        UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
        // The inner JOIN means a product whose brand_id matches no brand row is reported here as
        // having no rows, the same as an unknown id.
        if (!row) return util::make_error(std::string(util::sql::kNoRowsText));

        UTIL_ASSIGN_OR_RETURN(auto id, util::rows::integer(*stmt, 0));
        d.id = id;
        // The brand name is column 10 because b.name is the last column selected, after the
        // product's ten columns 0 to 9.
        for (auto [column, field] : {std::pair{1, &d.code}, std::pair{2, &d.description}, std::pair{10, &d.brand}}) {
            UTIL_ASSIGN_OR_RETURN(auto value, util::rows::text(*stmt, column));
            *field = std::move(value);
        }
        // The array order must match the SELECT order, since the column counter starts at 3:
        // application 3, details 4, ean_gtin 5, altura 6, largura 7, comprimento 8, similar 9;
        // reordering either one shifts values into the wrong fields.
        std::optional<std::string>* optional_fields[] = {&d.application, &d.details,     &d.ean_gtin, &d.altura,
                                                         &d.largura,     &d.comprimento, &d.similar};
        int column = 3;
        for (auto* field : optional_fields) {
            UTIL_ASSIGN_OR_RETURN(auto value, util::rows::optional_text(*stmt, column++));
            *field = std::move(value);
        }
    }

    util::sql::Prepared images(db, "SELECT filename FROM images WHERE product_id = ?1 ORDER BY filename");
    if (!images) return images.take_error();
    images->bind(1, product_id);
    for (;;) {
        auto row = images->step();
        if (!row || !*row) break;  // a failing step ends the list quietly
        // A row whose filename cannot be read as text is skipped rather than failing the whole
        // call, so the list keeps filename order with gaps.
        if (auto name = util::rows::text(*images, 0)) d.images.push_back(std::move(*name));
    }
    return d;
}

// Each call opens its own query connection and drops it on return.
util::Result<ProductDetails> get_product_details_cmd(const platform::ShellHandle& app, std::int64_t product_id) {
    UTIL_ASSIGN_OR_RETURN(auto db, open_catalog_for_query(app));
    return product_details(db, product_id);
}

}  // namespace catalog
