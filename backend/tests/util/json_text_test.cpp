// Parsing with long plain strings moved into the tree: always the library's own
// tree, and for a text it refuses, its very error; outside text behind the depth guard.
#include "util/json_text.h"

#include "util/untrusted_json.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using nlohmann::json;
using util::json_text::kLongString;

// A long string value's content; each letter gives a different one, so a string moved
// to the wrong place shows.
std::string plain(char letter, std::size_t extra = 3) { return std::string(kLongString + extra, letter); }
// Only quotes are added, with no escaping, so escape sequences placed in the content reach the
// parser as JSON escapes.
std::string quoted(const std::string& content) { return "\"" + content + "\""; }

struct Case {
    const char* name;
    std::string text;
};

TEST(JsonText, GivesTheLibrarysTree) {
    // a is 3 characters over kLongString, b is 100 over, and c is exactly kLongString long, so c
    // sits on the boundary. The "just below" case uses kLongString - 1.
    const std::string a = quoted(plain('a')), b = quoted(plain('b', 100)), c = quoted(plain('c', 0));
    // Texts that already hold strings shaped like "#json-text-cut#N", whether as a value, a key,
    // an escaped form or a near miss, must come back unchanged. When a key repeats, the expected
    // tree keeps the last value.
    const Case cases[] = {
        {"a page message", R"({"cmd":"save_pdf_base64","payload":{"path":"/tmp/x.pdf","dataBase64":)" + a + "}}"},
        {"the first and the last member", R"({"first":)" + a + R"(,"n":1.5e3,"t":true,"last":)" + b + "}"},
        {"nested, with space around", "{ \"x\" : [ 1, { \"y\" :\n" + a + "\r\n} ] , \"z\":null }"},
        {"an array of long ones", "[" + a + "," + b + "," + c + "," + a + "]"},
        {"the whole text", a},
        {"just below the length", "[" + quoted(std::string(kLongString - 1, 'q')) + "]"},
        {"a long key stays a key", "{" + a + ":" + b + ", " + c + " \t: 1}"},
        {"escapes are decoded", "[" + quoted(plain('e') + "\\n\\u00e9\\\"\\\\") + "," + b + "]"},
        {"an escaped backslash before the quote", "[" + quoted(plain('e') + "\\\\") + "," + b + "]"},
        {"non-ASCII as UTF-8", "[" + quoted(plain('u') + "\xc3\xa9") + "]"},
        {"DEL is not plain", "[" + quoted(plain('d') + "\x7f") + "]"},
        {"a placeholder of its own", R"({"p":"#json-text-cut#0","q":)" + a + "}"},
        {"an escaped placeholder", R"({"p":"\u0023json-text-cut#1","q":)" + a + "," + R"("r":)" + b + "}"},
        {"something like a placeholder", R"(["#json-text-cut#","#json-text-cut#01","x#json-text-cut#0",)" + a + "]"},
        {"a placeholder as a key", R"({"#json-text-cut#0":)" + a + "}"},
        {"a duplicate key drops a long value", R"({"k":)" + a + R"(,"k":"short","m":)" + b + "}"},
        {"a look-alike where a dropped long value was", R"({"k":)" + a + R"(,"k":"#json-text-cut#0x"})"},
        {"a duplicate key keeps the last", R"({"k":"short","k":)" + a + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The expected tree comes from c.text itself, and a separate copy is moved into
        // json_text::parse, so whatever parse does to its input cannot change the expectation.
        const json expected = json::parse(c.text);
        EXPECT_EQ(util::json_text::parse(std::move(text)), expected);
        std::string quiet = c.text;
        EXPECT_EQ(util::json_text::parse(std::move(quiet), {.throw_on_error = false}), expected);
    }
}

// Returns the message of a json::parse_error, or "taken" if parsing succeeds. Any other exception
// passes through uncaught.
template <class Parse>
std::string error_of(Parse parse) {
    try {
        const json taken = parse();
    } catch (const json::parse_error& error) {
        return error.what();
    }
    return "taken";
}

TEST(JsonText, RefusesWithTheLibrarysError) {
    const std::string a = quoted(plain('a'));
    const Case cases[] = {
        {"cut short after a long string", R"({"cmd":"x","payload":{"data":)" + a},
        {"garbage after a long string", "[" + a + " x]"},
        {"garbage before a long string", "[x, " + a + "]"},
        {"a missing comma between long strings", "[" + a + " " + a + "]"},
        {"a long string never closed", "[" + quoted(plain('a')).substr(0, kLongString)},
        {"a raw line break in a long string", "[" + quoted(plain('a') + "\n") + "]"},
        {"a long string where a key belongs", "{" + a + "}"},
        {"a long string after the document", "{}" + a},
        {"no text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = error_of([&] { return json::parse(c.text); });
        // This confirms the library really refuses the case. Otherwise "taken" would equal "taken"
        // and the check below would pass with nothing tested.
        ASSERT_NE(expected, "taken");
        std::string text = c.text;
        EXPECT_EQ(error_of([&] { return util::json_text::parse(std::move(text)); }), expected);
        std::string quiet = c.text;
        // With throw_on_error off, a refused text gives the library's discarded value instead of
        // an exception.
        EXPECT_TRUE(util::json_text::parse(std::move(quiet), {.throw_on_error = false}).is_discarded());
    }
}

// Outside text: too deep is refused before the parser sees it, broken text with the
// parser's own words, and whatever passes is the library's tree.
TEST(UntrustedJson, RefusesWithOneKindOfReasonEach) {
    using Kind = util::JsonRefusal::Kind;
    const std::string a = quoted(plain('a'));
    struct Refused {
        const char* name;
        std::string text;
        Kind kind;
    };
    const Refused cases[] = {
        {"nested past the guard", std::string(257, '[') + std::string(257, ']'), Kind::too_deep},
        {"deep and broken", std::string(100000, '['), Kind::too_deep},
        {"broken", "{\"cmd\":", Kind::not_json},
        {"broken after a long string", "[" + a + " x]", Kind::not_json},
        {"no text", "", Kind::not_json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = util::parse_untrusted_json(std::string(c.text));
        const auto* refused = std::get_if<util::JsonRefusal>(&parsed);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->kind, c.kind);
        EXPECT_EQ(refused->reason, c.kind == Kind::too_deep ? "JSON nested deeper than 256 levels"
                                                            : error_of([&] { return json::parse(c.text); }));
    }
    // The outer array plus 255 inner levels makes exactly 256, the limit, with a long string
    // beside them. It must pass and match the library's tree.
    const std::string at_limit = "[" + a + "," + std::string(255, '[') + std::string(255, ']') + "]";
    auto parsed = util::parse_untrusted_json(std::string(at_limit));
    ASSERT_TRUE(std::holds_alternative<json>(parsed));
    EXPECT_EQ(std::get<json>(parsed), json::parse(at_limit));
}

}  // namespace
