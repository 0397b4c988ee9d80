// The import's statement helpers on its one connection: statements taken from
// the connection's cache and reset after use, and the rule for failures the
// import goes on past.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/sqlite.h"

namespace importer::statements {

using util::sql::Connection;

// A statement of the connection's cache, reset when the scope ends so that no
// read stays open.
class Prepared {
public:
    Prepared(Connection& db, std::string_view sql) : stmt_(db.prepare(sql)) {}
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() {
        if (stmt_) (*stmt_)->reset();
    }
    util::Result<util::sql::Statement*>& get() { return stmt_; }

private:
    util::Result<util::sql::Statement*> stmt_;
};

// Prepares (or takes from the cache) one statement, binds its parameters and runs it.
template <class Bind>
util::Status execute(Connection& db, std::string_view sql, Bind bind) {
    Prepared prepared(db, sql);
    if (!prepared.get()) return std::move(prepared.get()).take_error();
    bind(**prepared.get());
    return (*prepared.get())->run();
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
