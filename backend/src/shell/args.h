// Building CommandTable entries: each argument is either the ShellHandle (`app`)
// or a key of the call's JSON object with its type; arguments are decoded in
// order and the first failure rejects the call before the body runs.
//
//   table.add(make_command("get_product_details_cmd", Mode::sync, get_product_details_cmd,
//                          app, key<std::int64_t>("productId")));
//
// A text that reaches the operating system (a path, an address, a program
// argument, a file name) is declared as key<OsText> or key<OsTextList>: the body
// still gets a std::string or a list of them, but a text holding a NUL is refused
// before it runs, since the C library would cut it short there.
#pragma once

#include "shell/command_table.h"
#include "util/json_args.h"
#include "util/os_text.h"
#include "util/result.h"
#include "util/wire_json.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace shell {

struct AppArg {};
inline constexpr AppArg app{};

template <class T>
struct KeyArg {
    std::string_view key;
};
template <class T>
constexpr KeyArg<T> key(std::string_view name) {
    return KeyArg<T>{name};
}

// A structured argument: specialise with `name` ("SearchParams"), from_object and from_array.
template <class T>
struct RecordCodec;

template <class T>
concept Record = requires(const nlohmann::json& value) {
    { RecordCodec<T>::name } -> std::convertible_to<std::string_view>;
    { RecordCodec<T>::from_object(value) } -> std::same_as<util::Result<T>>;
    { RecordCodec<T>::from_array(value) } -> std::same_as<util::Result<T>>;
};

// Argument types that decode to std::string and std::vector<std::string>.
struct OsText {};
struct OsTextList {};
// A text the body reads in place (a large document): a reference into the call's payload.
struct TextRef {};

// How a found value of each argument type is decoded; `optional` says a missing key is absent,
// `type_name` is what the command list shows for it.
template <class T>
struct ArgDecoder;
// What the body receives for an argument of type T.
template <class T>
using arg_value_t = std::remove_cvref_t<decltype(ArgDecoder<T>::decode(std::declval<const nlohmann::json&>()).value())>;

template <>
struct ArgDecoder<std::string> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = "text";
    static util::Result<std::string> decode(const nlohmann::json& v) { return util::json_args::to_string(v); }
};
template <>
struct ArgDecoder<std::int64_t> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = "integer";
    static util::Result<std::int64_t> decode(const nlohmann::json& v) { return util::json_args::to_i64(v); }
};
template <>
struct ArgDecoder<std::vector<std::string>> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = "list of texts";
    static util::Result<std::vector<std::string>> decode(const nlohmann::json& v) {
        return util::json_args::to_string_list(v);
    }
};
template <>
struct ArgDecoder<OsText> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = "text";
    static util::Result<std::string> decode(const nlohmann::json& v) {
        auto text = util::json_args::to_string(v);
        if (text) UTIL_TRY(util::require_os_text(*text));
        return text;
    }
};
template <>
struct ArgDecoder<TextRef> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = "text";
    static util::Result<std::reference_wrapper<const std::string>> decode(const nlohmann::json& v) {
        if (v.is_string()) return std::cref(v.get_ref<const std::string&>());
        return std::move(util::json_args::to_string(v)).take_error();
    }
};
template <>
struct ArgDecoder<OsTextList> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = "list of texts";
    static util::Result<std::vector<std::string>> decode(const nlohmann::json& v) {
        auto texts = util::json_args::to_string_list(v);
        if (texts) UTIL_TRY(util::require_os_texts(*texts));
        return texts;
    }
};
template <>
struct ArgDecoder<std::optional<std::string>> {
    static constexpr bool optional = true;
    static constexpr std::string_view type_name = "text";
    static util::Result<std::optional<std::string>> decode(const nlohmann::json& v) {
        return util::json_args::to_opt_string(v);
    }
};
template <>
struct ArgDecoder<std::optional<std::int64_t>> {
    static constexpr bool optional = true;
    static constexpr std::string_view type_name = "integer";
    static util::Result<std::optional<std::int64_t>> decode(const nlohmann::json& v) {
        return util::json_args::to_opt_i64(v);
    }
};
template <>
struct ArgDecoder<std::optional<bool>> {
    static constexpr bool optional = true;
    static constexpr std::string_view type_name = "boolean";
    static util::Result<std::optional<bool>> decode(const nlohmann::json& v) { return util::json_args::to_opt_bool(v); }
};
template <Record T>
struct ArgDecoder<T> {
    static constexpr bool optional = false;
    static constexpr std::string_view type_name = RecordCodec<T>::name;
    static util::Result<T> decode(const nlohmann::json& v) {
        if (v.is_object()) return RecordCodec<T>::from_object(v);
        if (v.is_array()) return RecordCodec<T>::from_array(v);
        return util::make_error(util::json_args::invalid_type(v, "struct " + std::string(RecordCodec<T>::name)));
    }
};

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The value of one key, or the whole rejection text.
template <class T>
util::Result<arg_value_t<T>> decode_key(const Call& call, std::string_view key_name) {
    auto reject = [&](std::string_view reason) {
        return util::make_error(invalid_args_text(key_name, call.name, reason));
    };
    if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload))
        return reject(bytes_payload_text(call.name, key_name));
    const auto& payload = std::get<nlohmann::json>(call.payload);
    const nlohmann::json* found = nullptr;
    if (payload.is_object())
        if (auto it = payload.find(key_name); it != payload.end()) found = &*it;
    if (!found) {
        if constexpr (ArgDecoder<T>::optional) return arg_value_t<T>{};
        else return reject(missing_key_text(call.name, key_name));
    }
    auto decoded = ArgDecoder<T>::decode(*found);
    if (!decoded) return reject(decoded.error());
    return std::move(decoded).value();
}

namespace detail {

template <class Spec>
struct decoded_type;
template <>
struct decoded_type<AppArg> {
    using type = platform::ShellHandle;
};
template <class T>
struct decoded_type<KeyArg<T>> {
    using type = arg_value_t<T>;
};

inline void describe_into(std::vector<ArgumentInfo>&, AppArg) {}
template <class T>
void describe_into(std::vector<ArgumentInfo>& out, KeyArg<T> arg) {
    out.push_back(ArgumentInfo{std::string(arg.key), std::string(ArgDecoder<T>::type_name), ArgDecoder<T>::optional});
}

template <class Slot>
bool decode_into(Slot& slot, AppArg, const Call& call, std::string&) {
    slot.emplace(call.app);
    return true;
}
template <class Slot, class T>
bool decode_into(Slot& slot, KeyArg<T> arg, const Call& call, std::string& failure) {
    auto value = decode_key<T>(call, arg.key);
    if (!value) {
        failure = value.error();
        return false;
    }
    slot.emplace(std::move(value).value());
    return true;
}

template <class R>
Reply encode(R&& value) {
    return Reply::success(nlohmann::ordered_json(std::forward<R>(value)));
}

// From this length a text result (a photograph as a data URL) is written as its JSON
// string at once: the JSON library's writer takes it a byte at a time.
inline constexpr std::size_t kLongTextResult = 64 * 1024;

inline Reply encode_text(std::string&& text) {
    if (text.size() < kLongTextResult) return Reply::success(nlohmann::ordered_json(std::move(text)));
    std::string wire;
    wire.reserve(text.size() + 2 + util::kWireEnvelopeRoom);
    util::append_json_string(wire, text);
    return Reply::success_wire(std::move(wire));
}

// A util::WireJson result is its answer's wire text already and is handed over as it is.
template <class R>
Reply encode(util::Result<R>&& result) {
    if (!result) return Reply::failure(std::move(result).error());
    if constexpr (std::is_void_v<R>) return Reply::success(nullptr);
    else if constexpr (std::same_as<R, util::WireJson>) return Reply::success_wire(std::move(result).value().text);
    else if constexpr (std::same_as<R, std::string>) return encode_text(std::move(result).value());
    else return Reply::success(nlohmann::ordered_json(std::move(result).value()));
}

template <class Body, class... Specs, std::size_t... I>
Reply run_body(const Call& call, Body& body, const std::tuple<Specs...>& specs, std::index_sequence<I...>) {
    std::tuple<std::optional<typename decoded_type<Specs>::type>...> values;
    std::string failure;
    bool decoded = (decode_into(std::get<I>(values), std::get<I>(specs), call, failure) && ...);
    if (!decoded) return Reply::failure(std::move(failure));
    return encode(body(std::move(*std::get<I>(values))...));
}

}  // namespace detail

template <class Body, class... Specs>
CommandEntry make_command(std::string name, Mode mode, Body body, Specs... specs) {
    std::vector<ArgumentInfo> arguments;
    (detail::describe_into(arguments, specs), ...);
    auto run = [body = std::move(body), specs = std::make_tuple(specs...)](const Call& call) mutable -> Reply {
        try {
            return detail::run_body(call, body, specs, std::index_sequence_for<Specs...>{});
        } catch (const std::exception& error) {
            return Reply::failure(error.what());
        } catch (...) {
            return Reply::failure("command " + call.name + " failed unexpectedly");
        }
    };
    return CommandEntry{std::move(name), mode, std::move(run), std::move(arguments)};
}

}  // namespace shell
