// JSON documents whose numbers come back out exactly as they were written: a
// document the tools render anew keeps 100000000000000000000, 1.10 and 1e-400
// as they were, where a double would give 1e+20, 1.1 and 0.0.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tools {

// One JSON document, already checked by the caller. An integer that fits 64 bits
// is an integer value; every other number is held as its text in a binary value,
// which no JSON text produces, so that it may be moved but reads as no number.
util::Result<nlohmann::json> read_json_as_written(std::string_view text);

// render_json's layout (two-space indent, members sorted by key, non-ASCII as it
// is), with a number held as text written out as that text.
std::string render_json_as_written(const nlohmann::json& value);

}  // namespace tools
