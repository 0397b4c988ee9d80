// The shared text rules: UTF-8 checks, repair and encoding, UTF-16 decoding, Unicode
// white space, ASCII case.
#include "util/text.h"

#include <gtest/gtest.h>

#include <optional>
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

// Each sequence read once from its start: the code point (or nothing) and how many
// bytes were stepped over, strictly and by the lead byte's pattern.
TEST(Utf8, NextCodePointStrictlyAndByTheLeadBytesPattern) {
    using util::text::Utf8Reading;
    struct Read {
        std::optional<char32_t> c;
        std::size_t stepped;
    };
    struct Case {
        std::string bytes;
        Read strict;
        Read by_lead_pattern;
    };
    const Case cases[] = {
        {"a", {U'a', 1}, {U'a', 1}},
        {"\xC3\xA9", {U'\u00E9', 2}, {U'\u00E9', 2}},
        {"\xF0\x9F\x98\x80", {U'\U0001F600', 4}, {U'\U0001F600', 4}},
        {"\xC1\x81", {{}, 1}, {U'A', 2}},  // overlong
        {"\xE0\x80\xAF", {{}, 1}, {U'/', 3}},
        {"\xED\xA0\x80", {{}, 1}, {0xD800, 3}},        // a surrogate
        {"\xF4\x90\x80\x80", {{}, 1}, {0x110000, 4}},  // past U+10FFFF
        {"\xF7\xBF\xBF\xBF", {{}, 1}, {0x1FFFFF, 4}},
        {"\xE2\x82", {{}, 2}, {{}, 1}},       // cut off by the end
        {"\xF0\x9F\x98z", {{}, 3}, {{}, 1}},  // cut off by a letter
        {"\xC3z", {{}, 1}, {{}, 1}},
        {"\x80", {{}, 1}, {{}, 1}},                  // a lone continuation
        {"\xF8\x80\x80\x80\x80", {{}, 1}, {{}, 1}},  // no pattern
        {"\xFF", {{}, 1}, {{}, 1}},
    };
    const auto read = [](const std::string& bytes, Utf8Reading reading) {
        std::size_t i = 0;
        const auto c = util::text::next_code_point(bytes, i, reading);
        return Read{c, i};
    };
    for (const auto& c : cases) {
        for (const auto& [reading, expected] :
             {std::pair{Utf8Reading::strict, c.strict}, std::pair{Utf8Reading::by_lead_pattern, c.by_lead_pattern}}) {
            const Read got = read(c.bytes, reading);
            EXPECT_EQ(got.c, expected.c) << c.bytes;
            EXPECT_EQ(got.stepped, expected.stepped) << c.bytes;
        }
    }
    // Reading goes on where the last read stopped.
    const std::string text = "x\xE2\x82y";
    std::size_t i = 1;
    EXPECT_FALSE(util::text::next_code_point(text, i));
    EXPECT_EQ(util::text::next_code_point(text, i), U'y');
    EXPECT_EQ(i, text.size());
}

TEST(Utf8, EncodingAtEachLengthsBoundsAndCodePointsOfIllFormedText) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<char32_t, std::string> cases[] = {
        {0, "\0"s},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, fffd},  // surrogates are no scalar values
        {0xDFFF, fffd},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, fffd},
    };
    for (const auto& [code_point, utf8] : cases) {
        std::string out = "x";
        util::text::append_utf8(out, code_point);
        EXPECT_EQ(out, "x" + utf8) << static_cast<unsigned>(code_point);
    }
    EXPECT_EQ(util::text::utf8_code_points("a\xE2\x82"
                                           "b\xF0\x9F\x98\x80\xC0\xAF"),
              (std::u32string{U'a', 0xFFFD, U'b', 0x1F600, 0xFFFD, 0xFFFD}));
}

TEST(Utf16, PairsJoinAndLoneSurrogatesBecomeReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD83D, u'a'}, fffd + "a"},                           // a lead with no trail
        {{0xD83D, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80"},  // the second lead starts a pair
        {{0xDE00, u'a'}, fffd + "a"},                           // a trail with no lead
        {{u'a', 0xD83D}, "a" + fffd},                           // a lead left at the end
    };
    for (const auto& [units, utf8] : cases) {
        std::string out;
        util::text::Utf16Decoder decoder;
        for (const char16_t unit : units) decoder.add(unit, out);
        EXPECT_EQ(decoder.pending(), units.back() == 0xD83D);
        decoder.finish(out);
        EXPECT_FALSE(decoder.pending());
        EXPECT_EQ(out, utf8);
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

TEST(AsciiCase, WholeTextMappingTouchesOnlyAsciiLetters) {
    struct Case {
        std::string text, upper, lower;
    };
    const Case cases[] = {
        {"", "", ""},
        {"abc-XYZ_09", "ABC-XYZ_09", "abc-xyz_09"},
        {"@AZ[`az{", "@AZ[`AZ{", "@az[`az{"},                                // the bytes beside the letters stay
        {"\xC3\xA9\xC3\x89 i", "\xC3\xA9\xC3\x89 I", "\xC3\xA9\xC3\x89 i"},  // é É keep their bytes
        {"a\0b\xFF"s, "A\0B\xFF"s, "a\0b\xFF"s},                             // the whole length, bad UTF-8 kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::text::ascii_upper(c.text), c.upper) << c.text;
        EXPECT_EQ(util::text::ascii_lower(c.text), c.lower) << c.text;
    }
}

}  // namespace
