// Result<T>: a value or an error text. Command bodies and the layers below them
// report failures this way; no exception crosses a command boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace util {

struct Error {
    std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const& { return std::get<1>(state_).text; }
    std::string&& error() && { return std::move(std::get<1>(state_).text); }
    Error take_error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    const std::string& error() const& { return error_; }
    std::string&& error() && { return std::move(error_); }
    Error take_error() && { return Error{std::move(error_)}; }

private:
    std::string error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace util

// Propagate a failed Result from the enclosing function returning Result<...>.
#define UTIL_TRY(expr)                                                               \
    do {                                                                             \
        auto&& util_try_result_ = (expr);                                            \
        if (!util_try_result_.ok()) return std::move(util_try_result_).take_error(); \
    } while (0)

// Declares (or assigns) `lhs` from the value of a Result, or propagates its error from
// the enclosing function returning Result<...>; a statement of its own, not the body of
// an unbraced if. `lhs` holds no comma outside parentheses (write `auto` for such a type).
//   UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(path));
#define UTIL_ASSIGN_OR_RETURN(lhs, ...) \
    UTIL_ASSIGN_OR_RETURN_IMPL_(UTIL_RESULT_CONCAT_(util_assign_result_, __COUNTER__), lhs, __VA_ARGS__)
#define UTIL_ASSIGN_OR_RETURN_IMPL_(result, lhs, ...)        \
    auto result = (__VA_ARGS__);                             \
    if (!result.ok()) return std::move(result).take_error(); \
    lhs = std::move(result).value()
#define UTIL_RESULT_CONCAT_(a, b) UTIL_RESULT_CONCAT_INNER_(a, b)
#define UTIL_RESULT_CONCAT_INNER_(a, b) a##b
