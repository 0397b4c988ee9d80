/*
 * Replaces the whole catalogue with the rows of a workbook's first sheet. import_workbook reads
 * that sheet and finds the columns from its header row. It checks that the catalogue version can
 * still be raised, then, inside one transaction, wipes the catalogue tables and hands each data
 * row to a RowImporter. RowImporter upserts the product, resolves its brand through BrandIds and
 * links each vehicle name in the row to the product and to the row's makes. After the commit the
 * brand groups are rebuilt, and the raised version is written and returned with the row counts.
 */
#include "catalog/catalog.h"
#include "importer/brand_ids.h"
#include "importer/columns.h"
#include "importer/importer.h"
#include "importer/statements.h"
#include "lib/spreadsheet/spreadsheet.h"
#include "util/text.h"

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace importer {
namespace {

namespace sheet = lib::spreadsheet;
using util::sql::Connection;
using OptText = std::optional<std::string>;
using statements::execute;
using statements::execute_text;
using statements::found_id;
using statements::lookup_id;
using statements::tolerated;

// These read back the id of a row just upserted, keyed by its unique code or name.
constexpr const char* kFindProduct = "SELECT id FROM products WHERE code=?1";
constexpr const char* kFindMake = "SELECT id FROM makes WHERE name=?1";
constexpr const char* kFindVehicle = "SELECT id FROM vehicles WHERE name=?1";

// A repeated code replaces every column, so a later row with the same code overwrites the earlier
// one, including its blank cells, which are bound as NULL.
constexpr const char* kUpsertProduct =
    "INSERT INTO products(brand_id, code, description, pgroup, application, details, oem, similar, ean_gtin, altura, "
    "largura, comprimento) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "    ON CONFLICT(code) DO UPDATE SET brand_id=excluded.brand_id, description=excluded.description, "
    "pgroup=excluded.pgroup, application=excluded.application, details=excluded.details, oem=excluded.oem, "
    "similar=excluded.similar, ean_gtin=excluded.ean_gtin, altura=excluded.altura, largura=excluded.largura, "
    "comprimento=excluded.comprimento";

// Unlike products, a repeated vehicle name keeps its stored make, make_id, category and years
// wherever the new value is NULL or ''. NULLIF turns '' into NULL, so COALESCE falls back to the
// old value; the five plain ? placeholders are numbered 1 to 5 by position.
constexpr const char* kUpsertVehicle =
    "INSERT INTO vehicles(name, make, make_id, category, years) VALUES(?, ?, ?, ?, ?) ON CONFLICT(name) DO UPDATE SET "
    "make=COALESCE(NULLIF(excluded.make,''), vehicles.make), make_id=COALESCE(excluded.make_id, vehicles.make_id), "
    "category=COALESCE(NULLIF(excluded.category,''), vehicles.category), "
    "years=COALESCE(NULLIF(excluded.years,''), vehicles.years)";

// Wiping the catalogue tables must succeed: a failed delete would leave the old
// catalogue mixed into the new one.
constexpr const char* kWipe[] = {
    "DELETE FROM product_vehicles", "DELETE FROM vehicle_makes", "DELETE FROM vehicles", "DELETE FROM makes",
    "DELETE FROM products",         "DELETE FROM brand_groups",  "DELETE FROM brands",
};
// Older catalogues may lack these tables; on a current one each is a no-op.
constexpr const char* kMakeTables[] = {
    "CREATE TABLE IF NOT EXISTS makes (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS vehicle_makes (vehicle_id INTEGER NOT NULL, make_id INTEGER NOT NULL, "
    "PRIMARY KEY(vehicle_id, make_id))",
};

// The version after `current`, or the refusal when the 64-bit version is at its limit:
// a version that wrapped round to the smallest number would look older than every
// catalogue, and no client would take it.
util::Result<std::int64_t> raised_version(std::int64_t current) {
    // Only the maximum is refused, because adding one to it would overflow; 41, for example, gives
    // 42.
    if (current == std::numeric_limits<std::int64_t>::max())
        return util::make_error("Versão do catálogo no limite (" + std::to_string(current) +
                                "): não é possível aumentá-la");
    return current + 1;
}

// The version the import will write: the stored one raised, or 1 when it cannot be read.
util::Result<std::int64_t> next_db_version(Connection& db) {
    // Any failure to read the version counts as no version, so such a catalogue restarts at 1. The
    // limit error from raised_version is passed on unchanged.
    auto version = catalog::read_db_version(db);
    return version ? raised_version(*version) : std::int64_t{1};
}

// Blank cells reach the database as NULL rather than as ''.
OptText null_if_empty(std::string text) { return text.empty() ? OptText() : OptText(std::move(text)); }

util::Status execute_pair(Connection& db, std::string_view sql, std::int64_t first, std::int64_t second) {
    return execute(db, sql, [&](util::sql::Statement& stmt) { stmt.bind(1, first).bind(2, second); });
}

// Splits on any one of the separator characters and keeps only the pieces that are non-empty after
// trimming. With ",;", "A, B;;C" gives A, B and C, while an empty text or separators alone give
// nothing. The loop runs while start is at most the size so that the piece after the last
// separator is read; in "A," that piece is empty and dropped.
std::vector<std::string> split_any(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = util::text::trim(text.substr(start, end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        start = end + 1;
    }
    return pieces;
}

// Imports data rows one at a time on the caller's open transaction. columns_ is a reference to the
// caller's ImportColumns, so that object must outlive the importer.
class RowImporter {
public:
    RowImporter(Connection& db, const ImportColumns& columns, std::int32_t year)
        : db_(db), columns_(columns), year_(year), brands_(db) {}

    // processed_rows counts every row, including a row skipped for having no code.
    util::Status import_row(const sheet::Row& row, ImportResult& result) {
        ++result.processed_rows;
        auto text = [&](Field field) { return cell_text(row, columns_[field]); };
        const std::string code = text(Field::code);
        if (code.empty()) return {};

        // The brand is resolved first because its id is parameter 1 of the product upsert.
        UTIL_ASSIGN_OR_RETURN(auto brand_id, resolve_brand(text(Field::brand)));
        UTIL_TRY(execute(db_, kUpsertProduct, [&](util::sql::Statement& stmt) {
            stmt.bind(1, brand_id).bind(2, std::string_view(code)).bind(3, std::string_view(text(Field::description)));
            // This order must follow parameters 4 to 12 of kUpsertProduct, pgroup through
            // comprimento; index starts at 4 after code and description.
            const Field optional_fields[] = {Field::group,  Field::application, Field::details,
                                             Field::oem,    Field::similar,     Field::ean_gtin,
                                             Field::altura, Field::largura,     Field::comprimento};
            int index = 4;
            for (Field field : optional_fields) stmt.bind(index++, null_if_empty(text(field)));
        }));
        ++result.upserted_products;
        // The id is read back by code because the upsert may have updated an existing row instead
        // of inserting one.
        UTIL_ASSIGN_OR_RETURN(auto product_id, lookup_id(db_, kFindProduct, code));
        if (!product_id) return util::make_error(std::string(util::sql::kNoRowsText));

        // When there is no vehicles column, the application text is read as the vehicle list.
        const std::string vehicles = columns_[Field::vehicles] ? text(Field::vehicles) : text(Field::application);
        if (vehicles.empty()) return {};
        // Links left by an earlier row with the same code are removed, so the product ends up
        // linked only to this row's vehicles.
        UTIL_TRY(tolerated(db_, execute(db_, "DELETE FROM product_vehicles WHERE product_id=?1",
                                        [&](util::sql::Statement& stmt) { stmt.bind(1, *product_id); })));
        // Makes are resolved at most once per row, and only once the list yields a name. A text
        // such as ",;" is not empty yet splits into nothing, so it inserts no makes.
        std::optional<Makes> makes;
        for (const auto& name : split_any(vehicles, "\n\r,;|")) {
            if (!makes) {
                UTIL_ASSIGN_OR_RETURN(auto found, resolve_makes(text(Field::make)));
                makes = std::move(found);
            }
            UTIL_TRY(link_vehicle(name, *product_id, *makes, text(Field::category), result));
        }
        return {};
    }

private:
    struct Makes {
        std::vector<std::string> names;
        std::vector<std::int64_t> ids;  // of the names found after their insert
    };

    util::Result<std::int64_t> resolve_brand(const std::string& brand) {
        // A blank brand cell, or a brand still not found after its insert, falls back to id 1.
        if (brand.empty()) return std::int64_t{1};
        if (auto id = brands_.find(brand)) return *id;
        // A failed insert is passed over while the transaction lasts, and the second find then
        // decides the id.
        UTIL_TRY(tolerated(db_, brands_.insert(brand)));
        return brands_.find(brand).value_or(1);
    }

    util::Result<Makes> resolve_makes(const std::string& make_text) {
        Makes makes;
        // Splits the make cell on "/" and upper-cases each piece, so "Fiat / vw" gives FIAT and
        // VW.
        for (auto& name : split_any(make_text, "/")) makes.names.push_back(util::text::ascii_upper(name));
        for (const auto& name : makes.names) {
            // INSERT OR IGNORE keeps one row per name, whether the make came from an earlier row
            // or is new.
            UTIL_TRY(tolerated(db_, execute_text(db_, "INSERT OR IGNORE INTO makes(name) VALUES(?)", name)));
            if (auto id = found_id(lookup_id(db_, kFindMake, name))) makes.ids.push_back(*id);
        }
        return makes;
    }

    util::Status link_vehicle(const std::string& name, std::int64_t product_id, const Makes& makes,
                              const std::string& category, ImportResult& result) {
        // The vehicle row stores only the first make name and the first found make id. Every make
        // id is linked through vehicle_makes below.
        UTIL_TRY(tolerated(db_, execute(db_, kUpsertVehicle, [&](util::sql::Statement& stmt) {
                               stmt.bind(1, std::string_view(name))
                                   .bind(2, makes.names.empty() ? OptText() : OptText(makes.names.front()))
                                   .bind(3, makes.ids.empty() ? std::optional<std::int64_t>() : makes.ids.front())
                                   .bind(4, null_if_empty(category))
                                   .bind(5, null_if_empty(catalog::years::years_from_name(name, year_)));
                           })));
        // A vehicle that cannot be found after its upsert is skipped, with no link and no count.
        auto vehicle_id = found_id(lookup_id(db_, kFindVehicle, name));
        if (!vehicle_id) return {};
        for (std::int64_t make_id : makes.ids)
            UTIL_TRY(tolerated(
                db_, execute_pair(db_, "INSERT OR IGNORE INTO vehicle_makes(vehicle_id, make_id) VALUES(?1,?2)",
                                  *vehicle_id, make_id)));
        UTIL_TRY(tolerated(
            db_, execute_pair(db_, "INSERT OR IGNORE INTO product_vehicles(product_id, vehicle_id) VALUES(?1,?2)",
                              product_id, *vehicle_id)));
        // Counted for each name handled, even when INSERT OR IGNORE found the link already
        // present.
        ++result.linked_vehicles;
        return {};
    }

    Connection& db_;
    const ImportColumns& columns_;
    std::int32_t year_;
    BrandIds brands_;  // made after the wipe, so it starts from the empty table
};

}  // namespace

void to_json(nlohmann::ordered_json& out, const ImportResult& result) {
    // ordered_json keeps insertion order, so the keys come out in the order written here.
    out = nlohmann::ordered_json::object();
    out["processed_rows"] = result.processed_rows;
    out["upserted_products"] = result.upserted_products;
    out["linked_vehicles"] = result.linked_vehicles;
    out["new_db_version"] = result.new_db_version;
}

util::Result<ImportResult> import_workbook(const std::filesystem::path& workbook_path,
                                           const std::filesystem::path& db_path, const sheet::Limits& limits) {
    auto workbook = sheet::open_workbook(workbook_path, limits);
    if (!workbook) return util::make_error("Falha abrindo XLSX: " + workbook.error());
    if ((*workbook)->sheet_names().empty()) return util::make_error("Planilha vazia");
    UTIL_ASSIGN_OR_RETURN(auto range, (*workbook)->read_sheet(0));
    // The workbook is released once its first sheet is read; only range is used after this point.
    workbook->reset();
    if (range.empty()) return util::make_error("XLSX sem cabeçalho");
    // The first row of the range is the header, and the data rows follow it.
    const ImportColumns columns = find_import_columns(range.rows.front());
    if (!columns[Field::code] || !columns[Field::description])
        return util::make_error("Cabeçalhos mínimos ausentes (código/descrição)");

    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(db_path));
    // Refused before anything is written: a catalogue whose version cannot go up
    // could not be told apart from the one it replaces.
    if (auto version = next_db_version(db); !version) return std::move(version).take_error();
    // The schema is ensured only after the version check, so a refused import changes nothing.
    UTIL_TRY(catalog::ensure_schema(db));

    ImportResult result;
    {
        // With a deferred transaction, the write lock is taken at the first write, which is the
        // wipe.
        UTIL_ASSIGN_OR_RETURN(auto transaction, util::sql::Transaction::begin(db, "BEGIN DEFERRED"));
        // The year is read once, so every vehicle's years are derived against the same year.
        const std::int32_t year = catalog::years::current_year();
        // The wipe runs without tolerated, so any failed delete ends the import.
        for (const char* sql : kWipe) UTIL_TRY(db.exec(sql));
        // Migrations and the make tables may fail on a schema that already has them. Such failures
        // are passed over as long as the transaction is still open.
        for (const char* sql : catalog::column_migrations()) UTIL_TRY(tolerated(db, db.exec(sql)));
        for (const char* sql : kMakeTables) UTIL_TRY(tolerated(db, db.exec(sql)));

        RowImporter rows(db, columns, year);
        // Index 0 is the header. The first row that fails returns before the commit.
        for (std::size_t i = 1; i < range.rows.size(); ++i) UTIL_TRY(rows.import_row(range.rows[i], result));
        UTIL_TRY(transaction.commit());
    }

    // This runs after the commit, outside the import's transaction.
    UTIL_TRY(catalog::rebuild_brand_groups(db));
    // Checked again: another writer may have raised the version meanwhile.
    UTIL_ASSIGN_OR_RETURN(auto version, next_db_version(db));
    result.new_db_version = version;
    // The published catalogue carries this version; an answer that names a version
    // the file does not hold would mislead the publisher.
    UTIL_TRY(catalog::write_db_version(db, result.new_db_version));
    return result;
}

util::Result<ImportResult> import_excel(const platform::ShellHandle& app, const std::string& path) {
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    // The workbook is read with the default Limits.
    return import_workbook(std::filesystem::path(path), paths.db_path);
}

}  // namespace importer
