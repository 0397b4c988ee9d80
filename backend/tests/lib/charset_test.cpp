#include "lib/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::charset::content_type_charset;
using platform::charset::decode_to_utf8;
using platform::charset::resolve_label;

std::string utf8(char32_t cp) {
    std::string out;
    platform::charset::append_utf8(out, cp);
    return out;
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Charset, LabelsResolveLikeBrowsers) {
    const std::pair<const char*, const char*> cases[] = {
        {"utf-8", "UTF-8"},
        {" UTF8\t", "UTF-8"},
        {"\n\f latin1 \r", "windows-1252"},
        {"ISO-8859-1", "windows-1252"},
        {"ascii", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"ansi_x3.4-1968", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"iso-8859-8-i", "ISO-8859-8-I"},
        {"visual", "ISO-8859-8"},
        {"iso-8859-11", "windows-874"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"gb2312", "GBK"},
        {"GB18030", "gb18030"},
        {"windows-949", "EUC-KR"},
        {"ms932", "Shift_JIS"},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"iso-2022-kr", "replacement"},
        {"x-user-defined", "x-user-defined"},
    };
    for (auto [label, name] : cases) EXPECT_EQ(resolve_label(label), std::optional<std::string>(name)) << label;
    for (const char* unknown : {"", "utf-7", "latin-1", "iso-8859-1x",
                                "utf\xC2\xA0"
                                "8",
                                "\v utf-8", "utf-32"})
        EXPECT_EQ(resolve_label(unknown), std::nullopt) << unknown;
}

TEST(Charset, Windows1252UsesTheBrowserMappingForEveryLatin1Label) {
    // 0x80-0x9F: the browser table; the five bytes Windows leaves undefined map to C1 controls.
    const char32_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                               0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                               0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string bytes, expected;
    for (unsigned b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
        expected += utf8(b >= 0x80 && b <= 0x9F ? high[b - 0x80] : b);
    }
    for (const char* label : {"windows-1252", "iso-8859-1", "latin1", "us-ascii"})
        EXPECT_EQ(decode_to_utf8(bytes, label), expected) << label;
}

TEST(Charset, ByteOrderMarkOverridesTheLabelAndIsRemoved) {
    struct Case {
        std::string bytes;
        const char* label;
        std::string expected;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "a\xC3\xA7",
         "iso-8859-1", "a\xC3\xA7"},
        {std::string("\xFF\xFE"
                     "a\0\xE7\0"
                     "\x3D\xD8\x00\xDE",
                     10),
         "utf-8", "a\xC3\xA7\xF0\x9F\x98\x80"},
        {std::string("\xFE\xFF\0a\0\xE7", 6), "windows-1252", "a\xC3\xA7"},
        {std::string("\xFF\xFE"
                     "a\0b",
                     5),
         "", "a" + kReplacement},  // odd byte at the end
        {std::string("\xFF\xFE\x00\xD8"
                     "a\0",
                     6),
         "", kReplacement + "a"},                                // lone surrogate
        {std::string("a\0\xE7\0", 4), "utf-16le", "a\xC3\xA7"},  // no mark: the label decides
        {"\xEF\xBB", "utf-8", kReplacement},                     // too short to be a mark
    };
    for (const auto& c : cases) EXPECT_EQ(decode_to_utf8(c.bytes, c.label), c.expected) << c.label;
}

TEST(Charset, MalformedUtf8BecomesReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\xC3(b", "a" + kReplacement + "(b"},
        {"\xF0\x9F\x98", kReplacement},                                // truncated sequence: one
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // encoded surrogate
        {"\xC0\xAF", kReplacement + kReplacement},                     // overlong
        {"\xF4\x90\x80\x80x", kReplacement + kReplacement + kReplacement + kReplacement + "x"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(decode_to_utf8(in, "utf-8"), out);
        EXPECT_EQ(decode_to_utf8(in, "no-such-label"), out);  // unknown labels mean UTF-8
    }
}

TEST(Charset, OtherEncodingsDecode) {
    const std::tuple<std::string, const char*, std::string> cases[] = {
        {"\x82\xA0", "shift_jis", utf8(0x3042)},
        {"\xB0\xA1", "euc-kr", utf8(0xAC00)},
        {"\xC4\xE3", "gbk", utf8(0x4F60)},
        {"\xC1", "koi8-r", utf8(0x0430)},
        {"\xC0\x88", "windows-1251", utf8(0x0410) + utf8(0x20AC)},
        {"\xA4", "iso-8859-15", utf8(0x20AC)},
        {"\xA4\xAA", "iso-8859-16", utf8(0x20AC) + utf8(0x0218)},
        {"abc", "iso-2022-kr", kReplacement},
        {"", "iso-2022-kr", ""},
        {"a\xF0", "x-user-defined", "a" + utf8(0xF7F0)},
    };
    for (const auto& [in, label, out] : cases) EXPECT_EQ(decode_to_utf8(in, label), out) << label;
}

TEST(Charset, ContentTypeCharsetParameter) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"text/plain; charset=iso-8859-1", "iso-8859-1"},
        {"TEXT/Plain;CHARSET=UTF-8", "UTF-8"},
        {" text/plain\t;\tcharset=utf-8 ", "utf-8"},
        {"text/plain; charset=\"utf-16\"", "utf-16"},
        {"text/plain; charset=\"a\\\"b\"; x=y", "a\"b"},
        {"text/plain; charset=\"utf-8", "utf-8"},
        {"text/plain; format=flowed; charset=koi8-r", "koi8-r"},
        {"text/plain; charset=utf-8; charset=latin1", "utf-8"},
        {"text/plain; charset=; charset=latin1", "latin1"},
        {"text/plain; charset; charset=latin1", "latin1"},
        {"application/json", std::nullopt},
        {"text/plain; charset=", std::nullopt},
        {"text; charset=utf-8", std::nullopt},
        {"/plain; charset=utf-8", std::nullopt},
        {"text/pl ain; charset=utf-8", std::nullopt},
        {"text/plain; charset=caf\xC3\xA9", std::nullopt},
        {"text/plain; charset=utf-8\x01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(content_type_charset(value), expected) << value;
}

}  // namespace
