/*
 * Converts JSON argument values into typed results, returning errors in one fixed wording instead
 * of throwing. The texts are built by describe, invalid_type and invalid_length, for example
 * "invalid type: string \"x\", expected i64". The scalar converters check the JSON type. The
 * optional forms map null to an empty value and otherwise defer to the scalar ones. The field
 * readers also treat a missing member, or a holder that is not an object, as empty.
 * check_record_array checks the element count of an array that holds a record by position.
 */
#include "util/json_args.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace util::json_args {
namespace {

// Whole values as "12.0", others in 17 significant digits; to_chars writes the
// point whatever the user's locale.
std::string float_text(double value) {
    char buffer[64];
    // 12.0 is whole, so it is written as "12.0"; 0.1 takes the general form with 17 digits,
    // "0.10000000000000001". NaN, infinities and magnitudes of 1e16 and above also use the general
    // form, so 1e20 gives "1e+20".
    const bool whole = std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16;
    const auto written = whole ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1)
                               : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, written.ptr);
}

// Null both when the holder is not an object and when the member is absent, so callers treat the
// two cases alike.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        // The string is dumped as JSON, so its quotes and escapes appear in the message.
        case Json::value_t::string: return "string " + Json(value.get<std::string>()).dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

Result<std::string> to_string(const Json& value) {
    if (!value.is_string()) return make_error(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<std::int64_t> to_i64(const Json& value) {
    // nlohmann reports unsigned numbers as integers too, hence the exclusion. An unsigned value
    // above the i64 maximum, such as 9223372036854775808, gets an "invalid value" error; a float
    // such as 3.0 is an invalid type.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(raw);
        return make_error("invalid value: integer `" + std::to_string(raw) + "`, expected i64");
    }
    return make_error(invalid_type(value, "i64"));
}

Result<bool> to_bool(const Json& value) {
    if (!value.is_boolean()) return make_error(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::vector<std::string>> to_string_list(const Json& value) {
    if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        UTIL_ASSIGN_OR_RETURN(auto text, to_string(element));
        items.push_back(std::move(text));
    }
    return items;
}

Result<std::optional<std::string>> to_opt_string(const Json& value) {
    // Null gives an empty value; any other type must pass to_string, so a number here is still an
    // error.
    if (value.is_null()) return std::optional<std::string>();
    UTIL_ASSIGN_OR_RETURN(auto text, to_string(value));
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::int64_t>> to_opt_i64(const Json& value) {
    if (value.is_null()) return std::optional<std::int64_t>();
    UTIL_ASSIGN_OR_RETURN(auto number, to_i64(value));
    return std::optional<std::int64_t>(number);
}

Result<std::optional<bool>> to_opt_bool(const Json& value) {
    if (value.is_null()) return std::optional<bool>();
    UTIL_ASSIGN_OR_RETURN(auto flag, to_bool(value));
    return std::optional<bool>(flag);
}

Result<std::optional<std::string>> opt_string_field(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    // An absent member gives empty, just like a null one.
    if (!value) return std::optional<std::string>();
    return to_opt_string(*value);
}

Result<std::optional<std::int64_t>> opt_i64_field(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    if (!value) return std::optional<std::int64_t>();
    return to_opt_i64(*value);
}

// With 3 fields, an array of 2 gives "invalid length 2, expected struct <record_name> with 3
// elements"; an array of 4 gives "invalid length 4, expected fewer elements in array".
Status check_record_array(const Json& array, std::size_t fields, std::string_view record_name) {
    if (array.size() < fields)
        return make_error(invalid_length(
            array.size(), "struct " + std::string(record_name) + " with " + std::to_string(fields) + " elements"));
    if (array.size() > fields) return make_error(invalid_length(array.size(), "fewer elements in array"));
    return {};
}

}  // namespace util::json_args
