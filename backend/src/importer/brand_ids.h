// Brand ids for the import, answered from memory where the brand lookup
// "UPPER(TRIM(name)) = UPPER(TRIM(?1))" would scan the whole brands table for
// every row. The memory is keyed by the same normal form (spaces trimmed, ASCII
// letters upper-cased, every other byte kept) and gives the same id the lookup
// would.
#pragma once

#include "util/result.h"
#include "util/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace importer {

// SQLite's UPPER(TRIM(text)): spaces (and only spaces) trimmed at both ends,
// a to z upper-cased, all other bytes unchanged.
std::string brand_key(std::string_view name);

class BrandIds {
public:
    // While the brands table is empty at this point, and every brand is then added
    // through `insert`, memory holds every stored brand and a miss is answered
    // without the database; otherwise the first lookup of each key asks it.
    explicit BrandIds(util::sql::Connection& db);

    // The id the lookup gives for `name`; none when no brand matches or the
    // lookup fails.
    std::optional<std::int64_t> find(std::string_view name);

    // "INSERT INTO brands(name) VALUES(TRIM(?1))", remembering the new row.
    util::Status insert(const std::string& name);

private:
    util::sql::Connection& db_;
    bool complete_ = false;  // memory holds every row of brands
    std::unordered_map<std::string, std::int64_t> ids_;
};

}  // namespace importer
