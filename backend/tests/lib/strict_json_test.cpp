// The strict reader's edges: what it accepts and the text and position of each refusal.
#include "lib/strict_json.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using lib::strict_json::Field;
using lib::strict_json::Reader;

struct Case {
    std::string text;
    std::string outcome;  // "= value" for what was read, else the error text
};

// A whole document as one value of the kind wanted, then nothing but white space.
template <class Read>
std::string outcome_of(const std::string& text, Read read) {
    Reader reader(text);
    auto value = read(reader);
    if (!value) return value.error();
    if (auto end = reader.finish(); !end) return end.error();
    return "= " + *value;
}

std::string as_i64(const std::string& text) {
    return outcome_of(text, [](Reader& reader) -> util::Result<std::string> {
        UTIL_ASSIGN_OR_RETURN(auto value, reader.read_i64());
        return std::to_string(value);
    });
}

std::string as_string(const std::string& text) {
    return outcome_of(text, [](Reader& reader) { return reader.read_string(); });
}

std::string skipped(const std::string& text) {
    return outcome_of(text, [](Reader& reader) -> util::Result<std::string> {
        UTIL_TRY(reader.skip_value());
        return std::string("ok");
    });
}

// A record of a required text and an optional integer.
std::string as_record(const std::string& text) {
    static constexpr std::array<Field, 2> kFields = {Field{"url"}, Field{"size", false}};
    return outcome_of(text, [](Reader& reader) -> util::Result<std::string> {
        std::string read;
        UTIL_TRY(reader.read_record("Entry", kFields, [&read](std::size_t index, Reader& field) -> util::Status {
            if (index == 0) {
                UTIL_ASSIGN_OR_RETURN(auto url, field.read_string());
                read += "url=" + url + ";";
            } else {
                UTIL_ASSIGN_OR_RETURN(auto size, field.read_i64());
                read += "size=" + std::to_string(size) + ";";
            }
            return {};
        }));
        return read;
    });
}

// [[...]] with `depth` arrays.
std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// {"a":{"a":...1...}} with `depth` objects.
std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

TEST(StrictJson, EmptyInputAndTrailingText) {
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"1,", "trailing characters at line 1 column 2"},
        {"1\n\n  x", "trailing characters at line 3 column 3"},
        {"1 \n", "= 1"},
        {"\xEF\xBB\xBF 1", "expected value at line 1 column 1"},  // a byte-order mark is no white space
        {"1\f", "trailing characters at line 1 column 2"},        // nor is a form feed
    };
    for (const auto& c : cases) EXPECT_EQ(as_i64(c.text), c.outcome) << c.text;
    EXPECT_EQ(skipped("{} x"), "trailing characters at line 1 column 4");
    EXPECT_EQ(skipped("[1] ]"), "trailing characters at line 1 column 5");
}

TEST(StrictJson, IntegersAtTheirLimitsAndEveryOtherNumber) {
    const Case cases[] = {
        {"0", "= 0"},
        {"9223372036854775807", "= 9223372036854775807"},
        {"-9223372036854775808", "= -9223372036854775808"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 20"},
        // Past u64 or below i64 a number is read as floating point.
        {"18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 20"},
        {"-9223372036854775809",
         "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 20"},
        // A negative zero is floating point too.
        {"-0", "invalid type: floating point `-0.0`, expected i64 at line 1 column 2"},
        {"1.0", "invalid type: floating point `1.0`, expected i64 at line 1 column 3"},
        {"1e2", "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
        {"1E+2", "invalid type: floating point `100.0`, expected i64 at line 1 column 4"},
        {"25e-1", "invalid type: floating point `2.5`, expected i64 at line 1 column 5"},
        {"1e-400", "invalid type: floating point `0.0`, expected i64 at line 1 column 6"},
        {"-1e-400", "invalid type: floating point `-0.0`, expected i64 at line 1 column 7"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"0.0000001e316", "number out of range at line 1 column 13"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"00", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"1e+", "invalid number at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"\"1\"", "invalid type: string \"1\", expected i64 at line 1 column 3"},
        {"null", "invalid type: null, expected i64 at line 1 column 4"},
        {"[1]", "invalid type: sequence, expected i64 at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(as_i64(c.text), c.outcome) << c.text;
}

TEST(StrictJson, EscapesAndSurrogates) {
    const Case cases[] = {
        {R"("\" \\ \/ \b \f \n \r \t")", "= \" \\ / \b \f \n \r \t"},
        {R"("\u00e9\u00C9")", "= \xC3\xA9\xC3\x89"},
        {R"("a\u0000b")", std::string("= a\0b", 5)},
        {R"("\ud83d\ude00")", "= \xF0\x9F\x98\x80"},  // a pair of escapes is one code point
        {R"("\uDBFF\uDFFF")", "= \xF4\x8F\xBF\xBF"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800\ud800")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
        {R"("\ud800\)", "EOF while parsing a string at line 1 column 8"},
        {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\)", "EOF while parsing a string at line 1 column 2"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        // Raw bytes are taken as they are, well-formed or not.
        {"\"\xED\xA0\x80\xFF\x7F\"", "= \xED\xA0\x80\xFF\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(as_string(c.text), c.outcome) << c.text;
}

TEST(StrictJson, DuplicateAndMissingKeys) {
    // A repeated key is refused where its `:` would follow.
    const Case cases[] = {
        {R"({"url":"a","size":3})", "= url=a;size=3;"},
        {R"(["a",3])", "= url=a;size=3;"},
        {R"({"url":"a","url":"b"})", "duplicate field `url` at line 1 column 16"},
        {"{\"url\":\"a\",\n \"url\" :1}", "duplicate field `url` at line 2 column 7"},
        // Keys are compared once decoded.
        {R"({"url":"a","\u0075rl":"b"})", "duplicate field `url` at line 1 column 21"},
        // Only declared keys are refused twice; unknown ones are skipped each time.
        {R"({"x":1,"x":[2],"url":"a"})", "= url=a;"},
        {R"({"URL":"a"})", "missing field `url` at line 1 column 11"},
        {R"({"size":1})", "missing field `url` at line 1 column 10"},
        {R"(["a"])", "invalid length 1, expected struct Entry with 2 elements at line 1 column 5"},
        {R"({"url":"a",})", "trailing comma at line 1 column 12"},
        {R"({"url" "a"})", "expected `:` at line 1 column 8"},
        {R"({url:"a"})", "key must be a string at line 1 column 2"},
        {R"("a")", "invalid type: string \"a\", expected struct Entry at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(as_record(c.text), c.outcome) << c.text;
    // A value only checked and dropped has no declared keys at all.
    EXPECT_EQ(skipped(R"({"a":1,"a":2})"), "= ok");
}

TEST(StrictJson, NestingStopsAt127Levels) {
    const Case cases[] = {
        {arrays(127), "= ok"},
        {arrays(128), "recursion limit exceeded at line 1 column 128"},
        {objects(127), "= ok"},
        {objects(128), "recursion limit exceeded at line 1 column 636"},
        {std::string(64, '[') + "{\"a\":" + arrays(62) + "}" + std::string(64, ']'), "= ok"},
        {std::string(64, '[') + "{\"a\":" + arrays(63) + "}" + std::string(64, ']'),
         "recursion limit exceeded at line 1 column 132"},
    };
    for (const auto& c : cases) EXPECT_EQ(skipped(c.text), c.outcome) << c.text.size();
    // A record is one level too.
    EXPECT_EQ(as_record("{\"url\":\"a\",\"x\":" + arrays(126) + "}"), "= url=a;");
    EXPECT_EQ(as_record("{\"url\":\"a\",\"x\":" + arrays(127) + "}"), "recursion limit exceeded at line 1 column 142");
}

}  // namespace
