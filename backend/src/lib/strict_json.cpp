/*
 * Implements the strict JSON pull reader declared alongside it. A single cursor, index_, moves
 * forward through text_. Each public read_* call first skips white space and peeks one byte. It
 * then either consumes the value it wants or hands off to invalid_type, which reads the unexpected
 * value only to name it in the error. Arrays and records wrap their contents in enter and leave,
 * so remaining_depth_ counts open levels for read and skipped values alike. Errors that belong to
 * a whole record carry a marker byte and only get a position once read_record has looked for the
 * closing bracket.
 */
#include "lib/strict_json.h"

#include "util/hex.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lib::strict_json {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Whether a JSON number that from_chars found out of range is too large rather
// than too small: the decimal exponent of its leading digit decides, as only
// magnitudes past 1e308 or below 1e-324 are out of range.
bool too_large(std::string_view literal) {
    // Splits the literal at the exponent marker; with no marker, e is npos and the whole literal
    // is the mantissa.
    const std::size_t e = literal.find_first_of("eE");
    std::string_view mantissa = literal.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = literal.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // The exponent text may be arbitrarily long. Clamping at each step keeps the running value
        // from overflowing int64, while the cap stays far beyond any position a mantissa could
        // add.
        constexpr std::int64_t kFar = 1'000'000'000'000;  // beyond any text's own digit count
        for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), kFar);
        if (negative) exponent = -exponent;
    }
    if (!mantissa.empty() && mantissa.front() == '-') mantissa.remove_prefix(1);
    // When there is no decimal point, point is the mantissa's length, so an integer mantissa
    // counts all its digits as lying before the point.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // lead is the first significant digit, found by skipping leading zeros and the point.
    const std::size_t lead = mantissa.find_first_not_of("0.");
    // An all-zero mantissa has no leading digit. It is reported as not too large, so the caller
    // takes it as zero.
    if (lead == std::string_view::npos) return false;
    // position is the power of ten of the leading digit. "12.5e307" gives point 2, lead 0 and
    // position 1, and 1 + 307 > 0 means too large. "0.001e-322" gives point 1, lead 4 and position
    // -3, and -325 means too small.
    const auto position =
        lead < point ? static_cast<std::int64_t>(point - lead - 1) : -static_cast<std::int64_t>(lead - point);
    return position + exponent > 0;
}

}  // namespace

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

// Rewrites the shortest round-trip scientific form from to_chars as plain decimal digits that
// always contain a point. NaN and the infinities have no digits, so they are named instead.
std::string float_text(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // to_chars fails only when the buffer is too small; "0.0" is what comes back in that case.
    if (ec != std::errc()) return "0.0";
    std::string sci(buffer, end);  // [-]d[.ddd]e(+|-)XX
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    // Scientific output always has an exponent, so e is a real index, and the mantissa has at most
    // one digit before its point.
    auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const char* exponent_text = sci.c_str() + e + 1;
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    if (*exponent_text == '+') ++exponent_text;
    int exponent = 0;
    std::from_chars(exponent_text, sci.c_str() + sci.size(), exponent);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    const int count = static_cast<int>(digits.size());
    std::string fixed;
    // The point goes after digit exponent+1. "1.25e+01" gives digits 125 and exponent 1, so the
    // middle branch writes 12.5. "1e-03" takes the last branch and writes 0.001. "1e+300" pads 300
    // zeros and closes with ".0".
    if (exponent >= count - 1) {
        fixed = digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0') + ".0";
    } else if (exponent >= 0) {
        fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return sign + fixed;
}

// Skips only space, LF, tab and CR. Returns the byte now under the cursor without consuming it, or
// nothing at the end.
std::optional<unsigned char> Reader::skip_ws() {
    while (index_ < text_.size()) {
        char c = text_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
        ++index_;
    }
    return peek();
}

namespace {
std::string position_suffix(std::string_view text, std::size_t index) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}
}  // namespace

util::Error Reader::error_here(std::string_view message) const {
    return util::make_error(std::string(message) + position_suffix(text_, index_));
}

// The extra byte makes the column land on the unconsumed byte counted from 1: with the cursor on x
// in "  x" (index 2), the column is 3. At the end of text, the clamp stops the count at the text
// length.
util::Error Reader::error_peek(std::string_view message) const {
    return util::make_error(std::string(message) + position_suffix(text_, std::min(index_ + 1, text_.size())));
}

// remaining_depth_ starts at 128 and fails on reaching zero, so 127 open levels pass. The 128th is
// refused before its bracket is consumed, which is why the error is positioned with error_peek.
util::Status Reader::enter() {
    if (--remaining_depth_ == 0) return error_peek("recursion limit exceeded");
    return {};
}

// Checks the rest of a literal after its first letter. Each byte is consumed before the
// comparison, so "nul1" reports column 4, where the 1 stands.
util::Status Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (index_ >= text_.size()) return error_here("EOF while parsing a value");
        char c = text_[index_++];
        if (c != expected) return error_here("expected ident");
    }
    return {};
}

// With fewer than four bytes left, the cursor moves to the end so the EOF error points past the
// last byte. Otherwise each digit is consumed before it is checked, so a bad digit falls inside
// the reported column.
util::Result<std::uint32_t> Reader::parse_hex4() {
    if (index_ + 4 > text_.size()) {
        index_ = text_.size();
        return error_here("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = util::hex::digit_value(text_[index_]);
        ++index_;
        if (digit < 0) return error_here("invalid escape");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

util::Result<char32_t> Reader::parse_unicode_escape() {
    UTIL_ASSIGN_OR_RETURN(auto first, parse_hex4());
    std::uint32_t cp = first;
    // A low surrogate with no high one before it is refused.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (index_ >= text_.size()) return error_here("EOF while parsing a string");
        if (text_[index_] != '\\') {
            // The stray byte is consumed so that the error column includes it.
            ++index_;
            return error_here("unexpected end of hex escape");
        }
        ++index_;
        if (index_ >= text_.size()) return error_here("EOF while parsing a string");
        if (text_[index_] != 'u') {
            ++index_;
            return error_here("unexpected end of hex escape");
        }
        ++index_;
        UTIL_ASSIGN_OR_RETURN(auto second, parse_hex4());
        if (second < 0xDC00 || second > 0xDFFF) return error_here("lone leading surrogate in hex escape");
        cp = (((cp - 0xD800) << 10) | (second - 0xDC00)) + 0x10000;
    }
    return static_cast<char32_t>(cp);
}

util::Result<std::string> Reader::parse_string_body() {
    std::string out;
    while (true) {
        if (index_ >= text_.size()) return error_here("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(text_[index_]);
        if (c == '"') {
            ++index_;
            return out;
        }
        if (c < 0x20) {
            ++index_;
            return error_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            ++index_;
            continue;
        }
        ++index_;
        if (index_ >= text_.size()) return error_here("EOF while parsing a string");
        char escape = text_[index_++];
        switch (escape) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                UTIL_ASSIGN_OR_RETURN(auto cp, parse_unicode_escape());
                util::text::append_utf8(out, cp);
                break;
            }
            default: return error_here("invalid escape");
        }
    }
}

// Checks the number grammar by hand: an optional minus, no leading zeros, and a fraction or
// exponent that each need a digit. The integer digits are accumulated along the way. An integer
// without fraction or exponent that fits is unsigned_int when positive, or signed_int when
// negative down to -2^63; anything else becomes a double.
util::Result<Reader::Number> Reader::parse_number() {
    const std::size_t start = index_;
    bool positive = true;
    if (peek() == '-') {
        ++index_;
        positive = false;
    }
    if (index_ >= text_.size()) return error_peek("EOF while parsing a value");
    unsigned char first = static_cast<unsigned char>(text_[index_++]);
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // A zero may not be followed by more digits, so "01" is refused at the 1.
        if (auto next = peek(); next && is_digit(*next)) return error_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (auto next = peek()) {
            if (!is_digit(*next)) break;
            unsigned digit = *next - '0';
            // Once another digit would pass 2^64 - 1, the significand stops growing and the number
            // is converted as floating later. Every digit is still consumed, so
            // "18446744073709551616" becomes a double.
            if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            if (!overflow) significand = significand * 10 + digit;
            ++index_;
        }
    } else {
        // The byte after the optional minus has already been consumed, so "-x" reports the column
        // of the x.
        return error_here("invalid number");
    }
    bool floating = overflow;
    if (peek() == '.') {
        ++index_;
        bool any = false;
        while (auto next = peek()) {
            if (!is_digit(*next)) break;
            any = true;
            ++index_;
        }
        // "1." is refused: as EOF at the end of text, otherwise as an invalid number.
        if (!any) return peek() ? error_peek("invalid number") : error_peek("EOF while parsing a value");
        floating = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++index_;
        if (peek() == '+' || peek() == '-') ++index_;
        // An exponent marker needs at least one digit after its optional sign, so "1e" and "1e+"
        // are refused.
        if (index_ >= text_.size()) return error_here("invalid number");
        if (!is_digit(static_cast<unsigned char>(text_[index_++]))) return error_here("invalid number");
        while (auto next = peek()) {
            if (!is_digit(*next)) break;
            ++index_;
        }
        floating = true;
    }
    Number number{};
    if (!floating) {
        if (positive) {
            number.kind = Number::unsigned_int;
            number.u = significand;
            return number;
        }
        // Negative zero cannot be an integer, and magnitudes beyond 2^63 do not fit int64. Both
        // become doubles: "-0" gives -0.0.
        if (significand == 0 ||
            significand > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            number.kind = Number::floating;
            number.f = -static_cast<double>(significand);
            return number;
        }
        number.kind = Number::signed_int;
        // For significand 2^63, the unsigned subtraction wraps to 2^63, and the conversion yields
        // the int64 minimum, -9223372036854775808.
        number.i = static_cast<std::int64_t>(0 - significand);
        return number;
    }
    // from_chars reads the point whatever the user's locale. Out of range, it sets
    // no value: a number too small for a double is zero, one too large is refused.
    const std::string_view literal = text_.substr(start, index_ - start);
    double value = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars uses one error code for both directions and leaves value untouched, so the
        // literal's own digits have to decide.
        if (too_large(literal)) return error_here("number out of range");
        // The zero keeps the literal's sign: "-1e-400" gives -0.0.
        value = positive ? 0.0 : -0.0;
    } else if (ec != std::errc() || end != literal.data() + literal.size()) {
        return error_here("invalid number");
    }
    number.kind = Number::floating;
    number.f = value;
    return number;
}

// Reads the unexpected scalar so its text can be shown and the error column falls after it. Arrays
// and objects are named without being consumed. A misspelt literal, or a bad string or number,
// returns that parse error instead. For example, read_string on 12 gives "invalid type: integer
// `12`, expected a string".
util::Error Reader::invalid_type(std::string_view expected) {
    std::string found;
    auto c = peek();
    if (!c) return error_peek("EOF while parsing a value");
    switch (*c) {
        case 'n':
            ++index_;
            if (auto st = parse_ident("ull"); !st) return std::move(st).take_error();
            found = "null";
            break;
        case 't':
            ++index_;
            if (auto st = parse_ident("rue"); !st) return std::move(st).take_error();
            found = "boolean `true`";
            break;
        case 'f':
            ++index_;
            if (auto st = parse_ident("alse"); !st) return std::move(st).take_error();
            found = "boolean `false`";
            break;
        case '"': {
            ++index_;
            auto text = parse_string_body();
            if (!text) return std::move(text).take_error();
            found = describe_string(*text);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (*c != '-' && !is_digit(*c)) return error_peek("expected value");
            auto number = parse_number();
            if (!number) return std::move(number).take_error();
            switch (number->kind) {
                case Number::unsigned_int: found = "integer `" + std::to_string(number->u) + "`"; break;
                case Number::signed_int: found = "integer `" + std::to_string(number->i) + "`"; break;
                case Number::floating: found = "floating point `" + float_text(number->f) + "`"; break;
            }
        }
    }
    return error_here("invalid type: " + found + ", expected " + std::string(expected));
}

// Any number is read first, and only integers within int64 are kept. 9223372036854775808 is an
// invalid value, while 2.0 is an invalid type, shown as floating point `2.0`.
util::Result<std::int64_t> Reader::read_i64() {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing a value");
    if (*c != '-' && !is_digit(*c)) return invalid_type("i64");
    UTIL_ASSIGN_OR_RETURN(auto number, parse_number());
    switch (number.kind) {
        case Number::unsigned_int:
            if (number.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return error_here("invalid value: integer `" + std::to_string(number.u) + "`, expected i64");
            return static_cast<std::int64_t>(number.u);
        case Number::signed_int: return number.i;
        case Number::floating: break;
    }
    return error_here("invalid type: floating point `" + float_text(number.f) + "`, expected i64");
}

util::Result<std::string> Reader::read_string() {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing a value");
    if (*c != '"') return invalid_type("a string");
    ++index_;
    return parse_string_body();
}

// Only a leading n counts as null. Any other value, or the end of text, returns false with only
// the white space consumed, leaving the value for the caller. "nul" is an error, not false.
util::Result<bool> Reader::read_null() {
    auto c = skip_ws();
    if (c != 'n') return false;
    ++index_;
    UTIL_TRY(parse_ident("ull"));
    return true;
}

// Normally consumes the closing brace at which read_object_fields stopped. When the body ended
// early with a marked error, any other byte makes an error that read_record drops, and the cursor
// stays put.
util::Status Reader::end_object() {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing an object");
    if (*c == '}') {
        ++index_;
        return {};
    }
    if (*c == ',') return error_peek("trailing comma");
    return error_peek("trailing characters");
}

// Unlike end_object, a comma is consumed here. A comma then ] is a trailing comma, and a comma
// then anything else is trailing characters; the latter is how [1,2,3] is refused for a two-field
// record.
util::Status Reader::end_array() {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing a list");
    if (*c == ']') {
        ++index_;
        return {};
    }
    if (*c == ',') {
        ++index_;
        if (skip_ws() == ']') return error_peek("trailing comma");
    }
    return error_peek("trailing characters");
}

namespace {
// Marks a record's own error (missing field, duplicate, length): it takes its
// position once the record's closing bracket has been looked for.
constexpr char kLater[] = "\x01";
}  // namespace

// first stays true until one item is taken. The first item needs no comma and later items need
// exactly one. [1,] gives a trailing comma and [1 2] gives expected `,` or `]`. In [,1], the comma
// is left for the element reader to refuse.
util::Result<bool> Reader::next_item(char close, bool& first) {
    const bool list = close == ']';
    auto c = skip_ws();
    if (!c) return error_peek(list ? "EOF while parsing a list" : "EOF while parsing an object");
    if (*c == static_cast<unsigned char>(close)) return false;
    if (*c == ',' && !first) {
        ++index_;
        c = skip_ws();
    } else if (first) {
        first = false;
    } else {
        return error_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
    }
    if (!c) return error_peek("EOF while parsing a value");
    if (*c == static_cast<unsigned char>(close)) return error_peek("trailing comma");
    return true;
}

// enter runs before the bracket is consumed, so a depth error points at it. end_array then
// consumes the ] at which next_item stopped.
util::Status Reader::read_array(const std::function<util::Status(Reader&)>& read_element) {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing a value");
    if (*c != '[') return invalid_type("a sequence");
    UTIL_TRY(enter());
    ++index_;
    bool first = true;
    while (true) {
        UTIL_ASSIGN_OR_RETURN(auto more, next_item(']', first));
        if (!more) break;
        UTIL_TRY(read_element(*this));
    }
    leave();
    return end_array();
}

// Runs with the opening brace already consumed. Keys are compared with the declared names by their
// decoded bytes, and every field is scanned so the last match counts. A declared key seen again
// fails before its value is read. An unknown key has its value skipped, which still counts toward
// depth. Required fields never seen fail at the closing brace. Both failures carry the marker.
util::Status Reader::read_object_fields(std::string_view, std::span<const Field> fields,
                                        const FieldReader& read_field) {
    std::vector<bool> seen(fields.size(), false);
    bool first = true;
    while (true) {
        UTIL_ASSIGN_OR_RETURN(auto more, next_item('}', first));
        if (!more) break;
        // next_item has already skipped white space, so the key must start right here.
        if (peek() != '"') return error_peek("key must be a string");
        ++index_;
        UTIL_ASSIGN_OR_RETURN(auto key, parse_string_body());
        std::size_t found = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == key) found = i;
        if (found < fields.size() && seen[found]) {
            // Skipping the white space after the repeated key makes the later column that of the
            // last byte before the colon.
            skip_ws();
            return util::make_error(std::string(kLater) + "duplicate field `" + key + "`");
        }
        auto c = skip_ws();
        if (!c) return error_peek("EOF while parsing an object");
        if (*c != ':') return error_peek("expected `:`");
        ++index_;
        if (found < fields.size()) {
            seen[found] = true;
            UTIL_TRY(read_field(found, *this));
        } else {
            UTIL_TRY(skip_value());
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!seen[i] && fields[i].required)
            return util::make_error(std::string(kLater) + "missing field `" + std::string(fields[i].name) + "`");
    return {};
}

// Reads one element per declared field, in order, with the same comma rules as arrays. A ] that
// comes too soon fails with the count so far: [1] for a two-field Point gives invalid length 1,
// expected struct Point with 2 elements. Extra elements are left for end_array.
util::Status Reader::read_array_fields(std::string_view record_name, std::span<const Field> fields,
                                       const FieldReader& read_field) {
    bool first = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        UTIL_ASSIGN_OR_RETURN(auto more, next_item(']', first));
        if (!more)
            return util::make_error(std::string(kLater) + "invalid length " + std::to_string(i) + ", expected struct " +
                                    std::string(record_name) + " with " + std::to_string(fields.size()) +
                                    (fields.size() == 1 ? " element" : " elements"));
        UTIL_TRY(read_field(i, *this));
    }
    return {};
}

// Accepts an object or an array as a record and counts one nesting level for it. Unmarked body
// errors return at once with their own position. A marked one is positioned after end_object or
// end_array has run, so a missing field reports the column after the closing brace.
util::Status Reader::read_record(std::string_view record_name, std::span<const Field> fields,
                                 const FieldReader& read_field) {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing a value");
    const bool object = *c == '{';
    if (!object && *c != '[') return invalid_type("struct " + std::string(record_name));
    UTIL_TRY(enter());
    ++index_;
    util::Status body = object ? read_object_fields(record_name, fields, read_field)
                               : read_array_fields(record_name, fields, read_field);
    leave();
    const bool unpositioned = !body && !body.error().empty() && body.error()[0] == kLater[0];
    if (!body && !unpositioned) return body;
    // When the body error is marked, only the cursor movement of this call matters; its result is
    // dropped.
    util::Status end = object ? end_object() : end_array();
    if (unpositioned) return error_here(std::string_view(body.error()).substr(1));
    return end;
}

// Validates a value of any kind and keeps none of it. Arrays and objects recurse through
// read_array and read_record, so nested skipped values count against the depth limit.
util::Status Reader::skip_value() {
    auto c = skip_ws();
    if (!c) return error_peek("EOF while parsing a value");
    switch (*c) {
        case 'n': ++index_; return parse_ident("ull");
        case 't': ++index_; return parse_ident("rue");
        case 'f': ++index_; return parse_ident("alse");
        case '"': {
            ++index_;
            UTIL_TRY(parse_string_body());
            return {};
        }
        case '[': return read_array([](Reader& reader) { return reader.skip_value(); });
        case '{': {
            static constexpr Field none[1] = {{"", false}};
            // No declared field: every key is skipped with its value.
            return read_record("", std::span<const Field>(none, 0),
                               [](std::size_t, Reader&) { return util::Status{}; });
        }
        default: {
            if (*c != '-' && !is_digit(*c)) return error_peek("expected value");
            UTIL_TRY(parse_number());
            return {};
        }
    }
}

// Anything left other than white space, such as a second value, is refused.
util::Status Reader::finish() {
    if (skip_ws()) return error_peek("trailing characters");
    return {};
}

}  // namespace lib::strict_json
