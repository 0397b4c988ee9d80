// The choice lists: brands, makes, vehicles (all, by make, linked to matching
// products) and product types. Strict lists fail on the first unreadable row;
// lenient ones skip it and end quietly on a stepping error.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/rows.h"
#include "util/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catalog {

struct BrandRow {
    std::int64_t id = 0;
    std::string name;
};
void to_json(nlohmann::ordered_json& out, const BrandRow& row);

struct VehicleRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> category;
};
void to_json(nlohmann::ordered_json& out, const VehicleRow& row);

// Reading rules shared with the group lists.
enum class LenientText { trimmed, as_read };
// Column 0 of every row as text; unreadable rows skipped, blank ones left out.
std::vector<std::string> lenient_texts(util::sql::Statement& stmt, LenientText answer);
// Prepares and binds, then reads lenient_texts.
util::Result<std::vector<std::string>> lenient_text_query(util::sql::Connection& db, const std::string& sql,
                                                          const std::vector<util::rows::Value>& params,
                                                          LenientText answer);

util::Result<std::vector<BrandRow>> get_brands_cmd(const platform::ShellHandle& app);
util::Result<std::vector<std::string>> get_makes_cmd(const platform::ShellHandle& app);
util::Result<std::vector<VehicleRow>> get_vehicles_cmd(const platform::ShellHandle& app);
util::Result<std::vector<VehicleRow>> get_vehicles_by_make_cmd(const platform::ShellHandle& app,
                                                               std::optional<std::string> make);
util::Result<std::vector<VehicleRow>> get_vehicles_filtered_cmd(const platform::ShellHandle& app,
                                                                std::optional<std::int64_t> brand_id,
                                                                std::optional<std::string> group,
                                                                std::optional<std::string> make);
util::Result<std::vector<std::string>> get_types_cmd(const platform::ShellHandle& app,
                                                     std::optional<std::int64_t> brand_id);

}  // namespace catalog
