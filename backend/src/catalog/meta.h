// The catalogue's meta values (data version, last manifest checksum) and the
// derived brand_groups table.
#pragma once

#include "util/result.h"
#include "util/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>

namespace catalog {

util::Result<std::int64_t> read_db_version(util::sql::Connection& db);
util::Status write_db_version(util::sql::Connection& db, std::int64_t version);
// None when the key has no row.
util::Result<std::optional<std::string>> read_manifest_hash(util::sql::Connection& db);
// Records `hash` under manifest_hash; none removes the key, so that the next
// synchronisation counts its manifest as changed.
util::Status write_manifest_hash(util::sql::Connection& db, const std::optional<std::string>& hash);
// Replaces brand_groups whole from the products' non-blank groups.
util::Status rebuild_brand_groups(util::sql::Connection& db);

}  // namespace catalog
