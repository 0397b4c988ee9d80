/*
 * Runs single-parameter statements on the import's connection, reads back one id, and decides
 * which failures the import may go past.
 */
#include "importer/statements.h"

#include <sqlite3.h>

namespace importer::statements {

util::Status execute_text(Connection& db, std::string_view sql, const std::string& value) {
    return execute(db, sql, [&](util::sql::Statement& stmt) { stmt.bind(1, std::string_view(value)); });
}

util::Result<std::optional<std::int64_t>> lookup_id(Connection& db, std::string_view sql, std::string_view value) {
    util::sql::Prepared stmt(db, sql);
    if (!stmt) return stmt.take_error();
    stmt->bind(1, value);
    UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
    // Having no row is not an error; the caller gets an empty optional.
    if (!row) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(stmt->column_int64(0));
}

std::optional<std::int64_t> found_id(util::Result<std::optional<std::int64_t>> lookup) {
    return lookup ? *lookup : std::nullopt;
}

util::Status tolerated(Connection& db, util::Status status) {
    // sqlite3_get_autocommit returns zero while a transaction is open, so any failure inside one
    // is swallowed. Only a failure that left the connection in autocommit mode, with its
    // transaction gone, is returned.
    if (status.ok() || !sqlite3_get_autocommit(db.handle())) return {};
    return util::make_error(std::move(status).error());
}

}  // namespace importer::statements
