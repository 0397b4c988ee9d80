// Bringing any catalog.db up to the current schema.
#pragma once

#include "util/result.h"
#include "util/sqlite.h"

#include <span>

namespace catalog {

// WAL journal, the ten tables, tolerated column migrations, back-fills and the
// brand-groups rebuild. Fails only when the table script or the default
// db_version cannot be written; every other step tolerates its failure.
util::Status ensure_schema(util::sql::Connection& db);

// The ALTER TABLE statements that add the columns older catalogues lack; on a
// current catalogue each one fails, which callers tolerate.
std::span<const char* const> column_migrations();

// The images_cache table alone, as ensure_schema makes it, when it is missing.
util::Status ensure_image_cache_table(util::sql::Connection& db);

}  // namespace catalog
