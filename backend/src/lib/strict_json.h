// A strict pull reader for JSON documents that are read straight into records.
// Its error texts and positions follow one fixed wording ("expected value at line 1
// column 1", "duplicate field `url` at line 3 column 9", ...): every text ends with
// " at line L column C", L and C counted from 1, C in bytes of the line, at the
// character where reading stopped. White space is space, tab, LF and CR only; a
// byte-order mark is not white space. Nesting of arrays and objects is limited to
// 127 levels, skipped values included.
#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lib::strict_json {

// A declared field of a record: its key and whether the key may be missing.
struct Field {
    std::string_view name;
    bool required = true;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // A record from an object (declared keys by exact bytes, unknown keys skipped,
    // a declared key twice refused, missing required keys refused) or from an
    // array of all its fields in declaration order. read_field(i) reads field i's
    // value at the reader's position; it is not called for a missing optional field.
    using FieldReader = std::function<util::Status(std::size_t index, Reader& reader)>;
    util::Status read_record(std::string_view record_name, std::span<const Field> fields,
                             const FieldReader& read_field);

    // Values. The `expected` texts name what was wanted ("a string", "i64", "a sequence").
    util::Result<std::int64_t> read_i64();
    util::Result<std::string> read_string();
    // true when the value is null (consumed); false when some other value follows.
    util::Result<bool> read_null();
    // An array; read_element is called once per element at its position.
    util::Status read_array(const std::function<util::Status(Reader&)>& read_element);
    // Any value, checked and dropped.
    util::Status skip_value();
    // Only white space may follow the document.
    util::Status finish();

private:
    std::optional<unsigned char> peek() const {
        if (index_ >= text_.size()) return std::nullopt;
        return static_cast<unsigned char>(text_[index_]);
    }
    std::optional<unsigned char> skip_ws();
    util::Error error_here(std::string_view message) const;  // position after what was consumed
    util::Error error_peek(std::string_view message) const;  // position including the next character
    util::Error invalid_type(std::string_view expected);     // reads the unexpected value, then reports
    util::Status enter();
    void leave() { ++remaining_depth_; }
    util::Status parse_ident(std::string_view rest);
    util::Result<std::string> parse_string_body();
    util::Result<std::uint32_t> parse_hex4();
    // After "\u": the code point, reading a following low surrogate's escape too.
    util::Result<char32_t> parse_unicode_escape();
    struct Number {
        enum Kind { unsigned_int, signed_int, floating } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    util::Result<Number> parse_number();
    util::Status read_object_fields(std::string_view record_name, std::span<const Field> fields,
                                    const FieldReader& read_field);
    util::Status read_array_fields(std::string_view record_name, std::span<const Field> fields,
                                   const FieldReader& read_field);
    // Steps to the next element or member: false at the closing bracket (not consumed).
    util::Result<bool> next_item(char close, bool& first);
    util::Status end_object();
    util::Status end_array();

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
};

// Describes a string value the way type errors show it: string "a\"b".
std::string describe_string(std::string_view text);
// Describes a floating-point value the way type errors show it: `3.0`, `1e300` as digits.
std::string float_text(double value);

}  // namespace lib::strict_json
