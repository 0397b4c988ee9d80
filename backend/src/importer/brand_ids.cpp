#include "importer/brand_ids.h"

#include "importer/statements.h"
#include "util/rows.h"
#include "util/text.h"

#include <sqlite3.h>

namespace importer {
namespace {

constexpr const char* kFindBrand = "SELECT id FROM brands WHERE UPPER(TRIM(name)) = UPPER(TRIM(?1))";
constexpr const char* kInsertBrand = "INSERT INTO brands(name) VALUES(TRIM(?1))";

}  // namespace

std::string brand_key(std::string_view name) {
    const auto first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return util::text::ascii_upper(name.substr(first, name.find_last_not_of(' ') - first + 1));
}

BrandIds::BrandIds(util::sql::Connection& db) : db_(db) {
    auto any = util::rows::single_integer(db_, "SELECT EXISTS(SELECT 1 FROM brands)");
    complete_ = any && *any == 0;
}

std::optional<std::int64_t> BrandIds::find(std::string_view name) {
    std::string key = brand_key(name);
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    if (complete_) return std::nullopt;
    // Which of several alike rows comes first is the query plan's choice; only
    // the lookup itself can say, so its answer is what is kept.
    auto id = statements::found_id(statements::lookup_id(db_, kFindBrand, name));
    if (id) ids_.emplace(std::move(key), *id);
    return id;
}

util::Status BrandIds::insert(const std::string& name) {
    UTIL_TRY(statements::execute_text(db_, kInsertBrand, name));
    // A trigger may have kept the row out or written others: then memory no
    // longer mirrors the table, and the lookup answers from here on.
    if (complete_ && sqlite3_changes(db_.handle()) == 1)
        ids_.emplace(brand_key(name), sqlite3_last_insert_rowid(db_.handle()));
    else complete_ = false;
    return {};
}

}  // namespace importer
