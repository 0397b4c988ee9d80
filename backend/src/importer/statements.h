// The import's statement helpers on its one connection, and the rule for
// failures the import goes on past.
#pragma once

#include "util/result.h"
#include "util/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace importer::statements {

using util::sql::Connection;

// Prepares (or takes from the cache) one statement, binds its parameters and runs it.
template <class Bind>
util::Status execute(Connection& db, std::string_view sql, Bind bind) {
    util::sql::Prepared prepared(db, sql);
    if (!prepared) return prepared.take_error();
    bind(*prepared);
    return prepared->run();
}

util::Status execute_text(Connection& db, std::string_view sql, const std::string& value);

// The first row's id, none without a row, or the database's error.
util::Result<std::optional<std::int64_t>> lookup_id(Connection& db, std::string_view sql, std::string_view value);

// The id of a lookup whose failure counts as no row.
std::optional<std::int64_t> found_id(util::Result<std::optional<std::int64_t>> lookup);

// Statements whose failure the import goes on past. When the failure has cost the
// transaction itself (the library rolls back on some I/O and memory errors), going
// on would write the rest outside it, so that ends the import.
util::Status tolerated(Connection& db, util::Status status);

}  // namespace importer::statements
