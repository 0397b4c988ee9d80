// The product search: filters by brand, group, make and vehicle, and free text
// whose words match product texts or, when they read as years, vehicle years.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/rows.h"
#include "util/sqlite.h"
#include "util/wire_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// The order of the fields is the array form's (search_params_from_array): an array
// is read by position, so a new field goes last, or arrays already sent change meaning.
struct SearchParams {
    std::optional<std::int64_t> brand_id = std::nullopt;
    std::optional<std::string> group = std::nullopt;
    std::optional<std::string> make = std::nullopt;
    std::optional<std::int64_t> vehicle_id = std::nullopt;
    std::optional<std::string> code_query = std::nullopt;
    std::optional<std::int64_t> limit = std::nullopt;
};

struct SearchRow {
    std::int64_t id = 0;
    std::string code;
    std::string description;
    std::string brand;
    std::optional<std::string> vehicles;
};
void to_json(nlohmann::ordered_json& out, const SearchRow& row);

// A row as the statement holds it: valid until the statement's next step.
struct SearchRowView {
    std::int64_t id = 0;
    std::string_view code;
    std::string_view description;
    std::string_view brand;
    std::optional<std::string_view> vehicles;
};
// Appends the row's JSON: the bytes to_json(SearchRow) gives under the reply's dump.
void append_row_json(std::string& out, const SearchRowView& row);

// `params` given as an object (fields by name) or as an array of the six fields in order.
util::Result<SearchParams> search_params_from_object(const nlohmann::json& object);
util::Result<SearchParams> search_params_from_array(const nlohmann::json& array);

// The words of a search text, upper-cased, split into text words and year words.
struct SearchWords {
    std::vector<std::string> text_words;
    std::vector<std::pair<std::string, std::string>> year_forms;  // one pair per year word
};
SearchWords split_search_text(std::string_view text, std::int32_t current_year);

// The longest search text and the most words a search takes. Far above what anyone
// types, far below where building and running the statement starts to take long.
inline constexpr std::size_t kMaxSearchTextChars = 200;
inline constexpr std::size_t kMaxSearchWords = 20;
// Refuses a search text over either bound, with a message for the user.
util::Status check_search_text(std::string_view text);

struct SqlQuery {
    std::string sql;
    std::vector<util::rows::Value> params;
};
// The statement for the filters; vehicle_name is the stored name of vehicle_id, if any.
SqlQuery build_search_query(const SearchParams& params, const std::optional<std::string>& vehicle_name,
                            std::int32_t current_year);

// The search on an open connection (vehicle-name lookup, statement, rows), each row
// handed to on_row as the statement yields it. The first stepping or reading error
// ends it; the rows handed over before stay handed over.
util::Status visit_search_rows(util::sql::Connection& db, const SearchParams& params,
                               const std::function<void(const SearchRowView&)>& on_row);
util::Result<std::vector<SearchRow>> search_products(util::sql::Connection& db, const SearchParams& params);
// The command's answer: the JSON array of the rows, written while they are stepped,
// so they are never held as rows or as a JSON tree.
util::Result<util::WireJson> search_products_cmd(const platform::ShellHandle& app, SearchParams params);

}  // namespace catalog
