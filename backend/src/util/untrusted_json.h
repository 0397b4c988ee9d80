// JSON text from outside the program (a page message, the update feed, a
// configuration file) read one way: the nesting guard first (util/json_depth.h),
// then the parser that cuts long strings out (util/json_text.h).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace util {

// Why outside text gave no tree.
struct JsonRefusal {
    enum class Kind { too_deep, not_json };
    Kind kind;
    std::string reason;  // the guard's text, or the parser's own words
};

// The tree, or why there is none. The text is moved from.
std::variant<nlohmann::json, JsonRefusal> parse_untrusted_json(std::string&& text);

}  // namespace util
