/*
 * Turns outside JSON text into either a tree or a JsonRefusal. The depth check runs before any
 * parsing, and any exception the parser throws becomes a not_json refusal carrying its message.
 */
#include "util/untrusted_json.h"

#include "util/json_depth.h"
#include "util/json_text.h"

#include <exception>
#include <utility>

namespace util {

std::variant<nlohmann::json, JsonRefusal> parse_untrusted_json(std::string&& text) {
    if (auto shallow = json_depth::check(text); !shallow)
        return JsonRefusal{JsonRefusal::Kind::too_deep, std::move(shallow).error()};
    try {
        return json_text::parse(std::move(text));
    } catch (const std::exception& error) {
        return JsonRefusal{JsonRefusal::Kind::not_json, error.what()};
    }
}

}  // namespace util
