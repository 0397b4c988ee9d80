/*
 * Tests the lib::charset functions that resolve encoding labels, take the charset parameter from a
 * Content-Type value, and decode bytes to UTF-8, mostly as tables of inputs and expected outputs
 * checked with EXPECT_EQ. The second half reads a JSON copy of the Encoding Standard's index
 * tables, builds the byte sequence of every pointer, and compares the decoder's output with the
 * code point the JSON gives. The helpers utf8, kReplacement, unmapped and index_text build the
 * expected UTF-8 text that every check compares against. expect_every_pointer drives the
 * per-pointer loops and limits how many failures it prints.
 */
#include "lib/charset.h"

#include "util/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace {

using lib::charset::content_type_charset;
using lib::charset::decode_to_utf8;
using lib::charset::resolve_label;

// Encodes one code point as UTF-8 with util::text::append_utf8, so expected values can be written
// as numbers, e.g. utf8(0x20AC) for the euro sign.
std::string utf8(char32_t cp) {
    std::string out;
    util::text::append_utf8(out, cp);
    return out;
}

// The UTF-8 encoding of U+FFFD, the character every decoding error is expected to become.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Charset, LabelsResolveLikeBrowsers) {
    // Labels are expected to match without regard to case and after trimming spaces, tabs, CR, LF
    // and form feed at either end, and aliases are expected to resolve to one canonical name.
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
    // The NBSP literal is split before "8" because a hex escape would otherwise take the 8 in as a
    // further digit. A vertical tab is not trimmed, so "\v utf-8" is expected to stay unknown.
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
    // Builds all 256 bytes. Bytes outside 0x80-0x9F are expected to decode to the code point of
    // equal value (0xE9 gives U+00E9), and bytes inside it come from high, e.g. 0x80 gives
    // high[0], U+20AC.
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
    // Strings holding NUL bytes are built with an explicit length, since a bare literal would stop
    // at the first NUL. In the second case the pair 3D D8 00 DE is read as D83D DE00 and gives
    // U+1F600.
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
    // The label is streamed into the failure message so that a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(decode_to_utf8(c.bytes, c.label), c.expected) << c.label;
}

TEST(Charset, MalformedUtf8BecomesReplacementCharacters) {
    // These cases fix how many replacements each kind of fault yields. A truncated sequence at the
    // end gives one. Each byte of an encoded surrogate, an overlong form or a sequence above
    // U+10FFFF gives one, since its second byte is out of range for that lead.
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
    // Any non-empty input under iso-2022-kr is expected to become a single U+FFFD, while empty
    // input gives empty output. Under x-user-defined, byte 0xF0 maps to 0xF780 + (0xF0 - 0x80) =
    // U+F7F0.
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
    // The function is expected to return the value as written, not the resolved encoding. The
    // first non-empty charset wins, and quoted values have their backslash escapes removed, with a
    // missing closing quote tolerated. Both type and subtype must be non-empty tokens, and a value
    // holding non-ASCII or control bytes gives nullopt.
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

// --- the Encoding Standard's index tables ---------------------------------------------
// The build generates the decoders' tables and this JSON copy from the same pinned package.

const nlohmann::json& standard_indexes() {
    // The function-local static parses the file once per process. ENCODING_INDEXES_JSON names the
    // path, and a missing key throws from at() in the callers.
    static const nlohmann::json indexes = [] {
        std::ifstream in(ENCODING_INDEXES_JSON);
        return nlohmann::json::parse(in);
    }();
    return indexes;
}

// What a lead byte and `trail` decode to when their pointer has no code point: an error, and an
// ASCII trail byte read again on its own.
std::string unmapped(unsigned trail) {
    // Example: an unmapped pointer with trail 0x41 gives U+FFFD followed by "A", while a trail of
    // 0x80 or above gives U+FFFD alone.
    return kReplacement + (trail < 0x80 ? std::string(1, static_cast<char>(trail)) : std::string());
}

std::string index_text(const nlohmann::json& index, std::size_t pointer, unsigned trail) {
    // A null entry in the index marks a pointer with no code point.
    const auto& code_point = index.at(pointer);
    return code_point.is_null() ? unmapped(trail) : utf8(code_point.get<char32_t>());
}

// Each value is narrowed to one char, so callers pass values below 256.
std::string bytes_of(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) out.push_back(static_cast<char>(v));
    return out;
}

struct PointerCase {
    std::string bytes;
    std::string expected;
};

// Decodes the byte sequence of every pointer from 0 to count - 1 on its own.
void expect_every_pointer(const char* label, std::size_t count, const std::function<PointerCase(std::size_t)>& make) {
    // Every mismatch is counted, but the post-increment reports only the first five (when wrong is
    // 0 through 4), which keeps a broken table from flooding the output.
    std::size_t wrong = 0;
    for (std::size_t pointer = 0; pointer < count; ++pointer) {
        auto c = make(pointer);
        if (decode_to_utf8(c.bytes, label) != c.expected && wrong++ < 5)
            ADD_FAILURE() << label << ": pointer " << pointer << " decodes wrongly";
    }
    EXPECT_EQ(wrong, 0u) << label;
}

TEST(CharsetIndexes, EverySingleByteIndexDecodesToItsCodePoints) {
    // The JSON is expected to hold 27 single-byte encodings. Each has a 128-entry array for bytes
    // 0x80-0xFF, indexed by b - 0x80, and a null entry means one U+FFFD with no byte read again.
    const auto& single_byte = standard_indexes().at("single-byte");
    EXPECT_EQ(single_byte.size(), 27u);
    for (const auto& [name, upper] : single_byte.items()) {
        std::string bytes, expected;
        for (unsigned b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<char>(b));
            if (b < 0x80) expected += utf8(b);
            else expected += upper.at(b - 0x80).is_null() ? kReplacement : utf8(upper.at(b - 0x80).get<char32_t>());
        }
        EXPECT_EQ(decode_to_utf8(bytes, name), expected) << name;
        // iso-8859-8-i is expected to share the iso-8859-8 table.
        if (name == "iso-8859-8") {
            EXPECT_EQ(decode_to_utf8(bytes, "iso-8859-8-i"), expected);
        }
    }
}

TEST(CharsetIndexes, Gb18030AndGbkDecodeEveryTwoBytePointer) {
    const auto& index = standard_indexes().at("gb18030");
    for (const char* label : {"gb18030", "gbk"}) {
        expect_every_pointer(label, index.size(), [&](std::size_t pointer) {
            // pointer = (lead - 0x81) * 190 + trail offset, with trails 0x40-0x7E followed by
            // 0x80-0xFE, which skips 0x7F. Example: pointer 253 gives lead 0x82 and 63 + 0x41 =
            // trail 0x80.
            unsigned trail = pointer % 190;
            trail += trail < 0x3F ? 0x40 : 0x41;
            return PointerCase{bytes_of({0x81 + static_cast<unsigned>(pointer / 190), trail}),
                               index_text(index, pointer, trail)};
        });
    }
}

TEST(CharsetIndexes, Gb18030DecodesFourByteSequencesByTheRanges) {
    // Inverts pointer = (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30).
    // Example: 39419 gives 84 31 A4 39, which the check below expects to be U+FFFF.
    const auto four_bytes = [](std::size_t pointer) {
        return bytes_of({0x81 + static_cast<unsigned>(pointer / 12600),
                         0x30 + static_cast<unsigned>(pointer / 1260 % 10),
                         0x81 + static_cast<unsigned>(pointer / 10 % 126), 0x30 + static_cast<unsigned>(pointer % 10)});
    };
    const auto& ranges = standard_indexes().at("gb18030-ranges");
    // Each range is checked at its first pointer and at its last pointer, where the code point is
    // expected to be the range's start plus the pointer's offset into it.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto pointer = ranges[i][0].get<std::size_t>();
        auto code_point = ranges[i][1].get<char32_t>();
        EXPECT_EQ(decode_to_utf8(four_bytes(pointer), "gb18030"), utf8(code_point)) << pointer;
        if (i + 1 < ranges.size()) {
            // the range's last pointer; the two-byte-plane ranges end at 39419
            auto last = std::min<std::size_t>(ranges[i + 1][0].get<std::size_t>() - 1, 39419);
            // Pointer 7457 is left to the separate check below, which expects U+E7C7.
            if (last != 7457) {
                EXPECT_EQ(decode_to_utf8(four_bytes(last), "gb18030"), utf8(code_point + last - pointer)) << last;
            }
        }
    }
    EXPECT_EQ(decode_to_utf8(four_bytes(7457), "gb18030"), utf8(0xE7C7));
    EXPECT_EQ(decode_to_utf8(four_bytes(39419), "gb18030"), utf8(0xFFFF));
    // This pointer is past the end of the ranges, and 188999 falls in the gap between them.
    // 1237575 is the last pointer that maps and gives U+10FFFF, and the pointer after it is an
    // error.
    EXPECT_EQ(decode_to_utf8(four_bytes(39420), "gbk"), kReplacement);
    EXPECT_EQ(decode_to_utf8(four_bytes(188999), "gb18030"), kReplacement);
    EXPECT_EQ(decode_to_utf8(four_bytes(1237575), "gb18030"), utf8(0x10FFFF));
    EXPECT_EQ(decode_to_utf8(four_bytes(1237576), "gb18030"), kReplacement);
}

TEST(CharsetIndexes, Big5DecodesEveryPointer) {
    const auto& index = standard_indexes().at("big5");
    expect_every_pointer("big5", index.size(), [&](std::size_t pointer) {
        // Big5 trails run over 0x40-0x7E and then 0xA1-0xFE, so offsets of 63 and above add 0x62.
        // Example: pointer 1133 is 7 * 157 + 34, giving bytes 88 62.
        unsigned trail = pointer % 157;
        trail += trail < 0x3F ? 0x40 : 0x62;
        std::string expected;
        // These four pointers each decode to two code points, not to an index entry.
        switch (pointer) {  // the pointers of a letter with a combining mark
            case 1133: expected = utf8(0x00CA) + utf8(0x0304); break;
            case 1135: expected = utf8(0x00CA) + utf8(0x030C); break;
            case 1164: expected = utf8(0x00EA) + utf8(0x0304); break;
            case 1166: expected = utf8(0x00EA) + utf8(0x030C); break;
            default: expected = index_text(index, pointer, trail);
        }
        return PointerCase{bytes_of({0x81 + static_cast<unsigned>(pointer / 157), trail}), expected};
    });
}

TEST(CharsetIndexes, JapaneseEncodingsDecodeEveryJisPointer) {
    const auto& jis0208 = standard_indexes().at("jis0208");
    const auto& jis0212 = standard_indexes().at("jis0212");
    // JIS pointers form a 94 x 94 grid whose row and cell bytes both start at 0xA1.
    const auto row = [](std::size_t pointer) { return 0xA1 + static_cast<unsigned>(pointer / 94); };
    const auto cell = [](std::size_t pointer) { return 0xA1 + static_cast<unsigned>(pointer % 94); };
    expect_every_pointer("euc-jp", 94 * 94, [&](std::size_t p) {
        return PointerCase{bytes_of({row(p), cell(p)}), index_text(jis0208, p, cell(p))};
    });
    // The 0x8F prefix selects the JIS X 0212 index in EUC-JP.
    expect_every_pointer("euc-jp", 94 * 94, [&](std::size_t p) {
        return PointerCase{bytes_of({0x8F, row(p), cell(p)}), index_text(jis0212, p, cell(p))};
    });
    // ESC $ B switches to JIS X 0208, whose bytes are the EUC ones minus 0x80. An unmapped pair
    // gives one U+FFFD with no byte read again.
    expect_every_pointer("iso-2022-jp", 94 * 94, [&](std::size_t p) {
        const auto& code_point = jis0208.at(p);
        return PointerCase{"\x1B$B" + bytes_of({row(p) - 0x80, cell(p) - 0x80}),
                           code_point.is_null() ? kReplacement : utf8(code_point.get<char32_t>())};
    });
    expect_every_pointer("shift_jis", jis0208.size(), [&](std::size_t p) {
        // Lead bytes skip 0xA0-0xC0 and trails skip 0x7F. Pointers 8836-10715 are expected in the
        // private use area: pointer 8836 is bytes F0 40 and gives U+E000.
        unsigned lead = p / 188, trail = p % 188;
        lead += lead < 0x1F ? 0x81 : 0xC1;
        trail += trail < 0x3F ? 0x40 : 0x41;
        bool user_defined = p >= 8836 && p <= 10715;
        return PointerCase{bytes_of({lead, trail}), user_defined ? utf8(static_cast<char32_t>(0xE000 + p - 8836))
                                                                 : index_text(jis0208, p, trail)};
    });
}

TEST(CharsetIndexes, EucKrDecodesEveryPointer) {
    const auto& index = standard_indexes().at("euc-kr");
    expect_every_pointer("euc-kr", index.size(), [&](std::size_t pointer) {
        // Unlike GBK, EUC-KR trails are 0x41 + pointer % 190 with no byte skipped.
        unsigned trail = 0x41 + pointer % 190;
        return PointerCase{bytes_of({0x81 + static_cast<unsigned>(pointer / 190), trail}),
                           index_text(index, pointer, trail)};
    });
}

// Inputs that the standard's decoders read otherwise than a general-purpose converter does.
TEST(Charset, LegacyEncodingsDecodeAsTheStandardSays) {
    const std::tuple<std::string, const char*, std::string> cases[] = {
        // errors are U+FFFD, never U+001A
        {"\x81 ", "shift_jis", kReplacement + " "},
        {"\x82", "shift_jis", kReplacement},
        {"\x80", "shift_jis", utf8(0x0080)},
        {"\xA1 ", "euc-jp", kReplacement + " "},
        {"\xA4", "euc-jp", kReplacement},
        {"\x8E\xE0", "euc-jp", kReplacement},
        // every byte below 0x80 is itself
        {"\x1A\x1C\x7F", "ibm866", "\x1A\x1C\x7F"},
        // bytes given back to the stream
        {"\xC9\x41", "euc-kr", kReplacement + "A"},
        {"\xD0\x8C\x77", "big5", kReplacement + "w"},
        {"\x1B$A", "iso-2022-jp", kReplacement + "$A"},
        {"\x1B$", "iso-2022-jp", kReplacement + "$"},
        // unmapped bytes
        {"\xDB\xFC", "windows-874", kReplacement + kReplacement},
        {"\xAA\xD2\xFF", "windows-1253", kReplacement + kReplacement + kReplacement},
        // one byte and two-code-point pointers
        {"\x80", "gbk", utf8(0x20AC)},
        {"\x80", "gb18030", utf8(0x20AC)},
        {"\x88\x62\x88\x64", "big5", utf8(0x00CA) + utf8(0x0304) + utf8(0x00CA) + utf8(0x030C)},
        // the index as the standard has it today
        {"\xA6\xD9", "gb18030", utf8(0xFE10)},
        {"\xFE\x59", "gbk", utf8(0x9FB4)},
        // a lone lead surrogate and an odd byte at the end: one error
        {std::string("\x00\xD8\x62", 3), "utf-16le", kReplacement},
        {std::string("\xD8\x00\x62", 3), "utf-16be", kReplacement},
    };
    for (const auto& [in, label, out] : cases) EXPECT_EQ(decode_to_utf8(in, label), out) << label << " " << in;
}

// Two escape sequences in a row are one error, unless anything, an error too, comes between them.
TEST(Charset, Iso2022JpEscapesAsTheStandardSays) {
    // Each case is decoded from a fresh start, so the first escape at the head of the input is
    // never an error.
    const std::string r = kReplacement;
    const std::pair<std::string, std::string> cases[] = {
        {"\x1B(B", ""},  // the first escape is no error
        {"\x1B(B\x1B(B", r},
        {"\x1B(J\x1B$B", r},
        {"\x1B(Ba\x1B(B", "a"},
        // an ESC that starts no escape is an error of its own, after which an escape is fine again
        {"\x1B(B\x1B\x1B(B", r},
        {"\x1B$B\x1B\x1B(B", r},
        {"\x1B(B\x1B\x1B\x1B(B", r + r},
        {"\x1B\x1B(Ba", r + "a"},
        {"a\x1B", "a" + r},
        {"\x1B(B\x1B(Xa", r + "(Xa"},  // the "(" and "X" are read again as text
        // each state's bytes
        {"\x1B(J\x5C\x7E", utf8(0x00A5) + utf8(0x203E)},
        {"\x1B(I\x21\x5F\x60", utf8(0xFF61) + utf8(0xFF9F) + r},
        {"\x0E\x0F", r + r},
        {"\x1B$@\x30\x21\x1B(Ba", utf8(0x4E9C) + "a"},
        {"\x1B$B\x0A", r},
        // a lead byte cut short by an ESC, a control byte (not read again) or the end
        {"\x1B$B\x30\x1B(Ba", r + "a"},
        {"\x1B$B\x30\x0A\x61", r + r},  // and the "a" after it is a lead byte the end cuts short
        {"\x1B$B\x30", r},
    };
    // PrintToString shows the escaped bytes of a failing input, which streaming the raw string
    // would not.
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_to_utf8(in, "iso-2022-jp"), out) << testing::PrintToString(in);
}

}  // namespace
