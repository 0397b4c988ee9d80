// Product groups of a brand (or of all brands) and two counts over the groups.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catalog {

struct GroupStats {
    std::int64_t products_with_group = 0;
    std::int64_t distinct_groups = 0;
};
void to_json(nlohmann::ordered_json& out, const GroupStats& stats);

// From brand_groups; for all brands when brand_id is absent.
util::Result<std::vector<std::string>> brand_group_names(util::sql::Connection& db,
                                                         std::optional<std::int64_t> brand_id);
// Straight from the products' groups.
util::Result<std::vector<std::string>> product_group_names(util::sql::Connection& db,
                                                           std::optional<std::int64_t> brand_id);

// Rebuilds brand_groups, then lists the groups of the chosen brand. The command takes
// two spellings of each key, brandId/brandName and brandIdCamel/brandNameCamel, as its
// callers send them: the brand is brandId if present, else brandIdCamel, and then the
// name is not used at all; the name is brandName when present, else brandNameCamel
// (absent when both are absent; present but empty counts as present).
util::Result<std::vector<std::string>> get_groups_cmd(const platform::ShellHandle& app,
                                                      std::optional<std::int64_t> brand_id,
                                                      std::optional<std::string> brand_name,
                                                      std::optional<std::int64_t> brand_id_camel,
                                                      std::optional<std::string> brand_name_camel);
util::Result<GroupStats> get_groups_stats_cmd(const platform::ShellHandle& app);

}  // namespace catalog
