/*
 * Helpers for catalogue tests. rows_of runs a SQL query and flattens each row to one string, so
 * results compare as plain text, such as "1|ACME". make_small_catalog fills a freshly created
 * schema with a small, fixed data set.
 */
#include "fixture.h"

#include "catalog/schema.h"

#include <sqlite3.h>

namespace catalog_test {

// A prepare failure throws with SQLite's message. The unique_ptr finalises the statement on every
// path after that, including a throw.
std::vector<std::string> CatalogTest::rows_of(util::sql::Connection& db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.handle()));
    std::unique_ptr<sqlite3_stmt, util::sql::StatementDeleter> owned(raw);
    sqlite3_stmt* stmt = owned.get();
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // Columns are joined with "|" and NULL is written as "<null>", so a row (1, NULL)
            // becomes "1|<null>".
            if (c) line += "|";
            const auto* text = sqlite3_column_text(stmt, c);
            line += text ? reinterpret_cast<const char*>(text) : "<null>";
        }
        out.push_back(line);
    }
    return out;
}

// The rows mix upper and lower case, stray spaces, NULL and empty categories, accented letters, a
// quote, and the LIKE wildcards % and _. Product 1 has three images whose names differ only in
// case or letter. Any schema or insert error is thrown as runtime_error.
void CatalogTest::make_small_catalog() const {
    auto db = open_db();
    auto status = catalog::ensure_schema(db);
    if (!status) throw std::runtime_error(status.error());
    // One exec call runs several statements in sequence.
    status = db.exec(R"sql(
        INSERT INTO brands(id, name) VALUES (1, 'ACME'), (2, 'Zeta'), (3, 'bravo');
        INSERT INTO vehicles(id, name, make, category) VALUES
            (1, 'GOL 1.0 08/12', 'VW', 'LEVE'),
            (2, 'GOLF 2.0 14/16', 'vw ', NULL),
            (3, 'PALIO 1.0 08/10', ' Fiat', ''),
            (4, 'S-10 2.8 12/.', 'CHEV', NULL),
            (5, 'UNO 50%_OFF', 'FIAT', NULL),
            (6, 'CIVIC 2012/ATUAL', 'HND', NULL),
            (7, 'CARGO', 'FRD', NULL);
        INSERT INTO products(id, brand_id, code, description, oem, similar, pgroup, application, details, ean_gtin,
                             altura, largura, comprimento) VALUES
            (1, 1, 'AB123-X', 'FILTRO DE OLEO', 'OEM-777', 'SIM 1', 'Filtros', 'motor', 'det', '789', '10', '20', '30'),
            (2, 1, 'P-200', 'PISTÃO', NULL, NULL, '  FREIOS ', NULL, NULL, NULL, NULL, NULL, NULL),
            (3, 1, 'P-300', 'Pistão', NULL, NULL, 'FREIOS', NULL, NULL, NULL, NULL, NULL, NULL),
            (4, 2, 'Z-1', 'STRASSE KIT', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
            (5, 2, 'Z-2', 'JUNTA 1.6', NULL, 'O''BRIEN 100%', 'juntas', NULL, NULL, NULL, NULL, NULL, NULL),
            (6, 3, 'B-1', 'bomba', NULL, NULL, 'BOMBAS', NULL, NULL, NULL, NULL, NULL, NULL);
        INSERT INTO product_vehicles VALUES (1, 1), (2, 3), (3, 2), (5, 4), (5, 5), (6, 6);
        INSERT INTO images(product_id, filename) VALUES (1, 'b.jpg'), (1, 'A.jpg'), (1, 'a.jpg');
    )sql");
    if (!status) throw std::runtime_error(status.error());
    status = catalog::ensure_schema(db);  // years, makes and groups of the new rows
    if (!status) throw std::runtime_error(status.error());
}

}  // namespace catalog_test
