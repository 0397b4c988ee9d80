// JSON as it goes to the page, and writing it directly for answers too large to
// build as a tree first: a text as a JSON string, the same bytes the JSON library's
// compact dump writes (UTF-8 kept as it is, invalid UTF-8 replaced), and the type of
// an answer that is already wire JSON, which the command layer sends as it is.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// A tree as the page receives it: compact, invalid UTF-8 replaced.
std::string wire_json(const nlohmann::ordered_json& value);

// A command's whole result as compact JSON text (never empty).
struct WireJson {
    std::string text;
};
// The spare capacity a large wire text is given, so that the reply's envelope can be
// written around it in place rather than in a copy.
inline constexpr std::size_t kWireEnvelopeRoom = 64;

// Appends `text` as a quoted JSON string: the bytes of
// nlohmann::json(text).dump(-1, ' ', false, error_handler_t::replace).
void append_json_string(std::string& out, std::string_view text);
// The same for an optional text: absent is `null`.
void append_json_string_or_null(std::string& out, const std::optional<std::string_view>& text);
// Appends an integer as JSON writes it.
void append_json_integer(std::string& out, std::int64_t value);

// An optional in a tree: its value, or null when absent. `Json` is the tree's type, the
// page's ordered one unless said; the caller includes <nlohmann/json.hpp>.
template <typename Json = nlohmann::ordered_json, typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace util
