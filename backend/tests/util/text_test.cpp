// The shared text rules: UTF-8 checks and repair, Unicode white space, ASCII case.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8, ValidityAndRepairOnePerMaximalIllFormedSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain \0 ascii"s, "plain \0 ascii"s},
        {"p\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", "p\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF", fffd},
        {"/\xE2\x82", "/" + fffd},  // a cut-off sequence is one replacement
        {"\xE2\x82"
         "a",
         fffd + "a"},
        {"\xC0\xAF", fffd + fffd},  // overlong: no valid prefix
        {"\xE0\x80\x80", fffd + fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xF0\x9F\x98", fffd},
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& [bytes, repaired] : cases) {
        EXPECT_EQ(util::text::to_valid_utf8(bytes), repaired) << bytes;
        EXPECT_EQ(util::text::is_valid_utf8(bytes), bytes == repaired) << bytes;
    }
}

TEST(Trim, UnicodeWhiteSpaceFromBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xC2\xA0 ab c\t\xE3\x80\x80", "ab c"},
        {"\v\f\r\n x \xC2\x85", "x"},
        {"\xE2\x80\x80\xE2\x80\x8A"
         "x"
         "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80",
         "x"},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},               // U+200B is not white space
        {" \xFF ", "\xFF"},  // a bad byte stops the trim
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(util::text::trim(text), trimmed) << text;
        EXPECT_EQ(util::text::is_blank(text), trimmed.empty()) << text;
    }
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"OK", "ok", true},
        {"Content-Length", "content-length", true},
        {"%2E", "%2e", true},
        {"", "", true},
        {"abc", "abd", false},
        {"ab", "abc", false},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é stay apart
        {"[", "{", false},
        {"@", "`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(util::text::equals_ascii_ci(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(util::text::starts_with_ascii_ci("Atual", "atual"));
    EXPECT_TRUE(util::text::starts_with_ascii_ci("HOJE.", "hoje"));
    EXPECT_FALSE(util::text::starts_with_ascii_ci("hoj", "hoje"));
    EXPECT_TRUE(util::text::ends_with_ascii_ci("photo.CIMG", ".cimg"));
    EXPECT_FALSE(util::text::ends_with_ascii_ci("g", ".cimg"));
}

}  // namespace
