// Reading typed values out of JSON the way the command layer reports it:
// every refusal is a sentence naming what was found and what was expected
// ("invalid type: string \"5\", expected i64").
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util::json_args {

using Json = nlohmann::json;

// "string \"5\"", "integer `5`", "floating point `12.0`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Json& value);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// Required values (null is refused like any other wrong kind).
Result<std::string> to_string(const Json& value);
Result<std::int64_t> to_i64(const Json& value);
Result<bool> to_bool(const Json& value);
Result<std::vector<std::string>> to_string_list(const Json& value);

// Optional values: null means absent.
Result<std::optional<std::string>> to_opt_string(const Json& value);
Result<std::optional<std::int64_t>> to_opt_i64(const Json& value);
Result<std::optional<bool>> to_opt_bool(const Json& value);

// Optional record field by name: a missing member or null is absent.
Result<std::optional<std::string>> opt_string_field(const Json& object, std::string_view name);
Result<std::optional<std::int64_t>> opt_i64_field(const Json& object, std::string_view name);

// The element count check of a record given as an array of `fields` fields.
Status check_record_array(const Json& array, std::size_t fields, std::string_view record_name);

}  // namespace util::json_args
