// Response-body decoding. A first byte below the number of encodings picks one
// of them by its name and the rest is the body; otherwise the input is a label
// (also read as a Content-Type value), a line feed, and the body. Whatever the
// bytes, the result is well-formed UTF-8.
#include "fuzz_target.h"
#include "lib/charset.h"
#include "util/text.h"

#include <array>
#include <string>

namespace {

constexpr std::array<std::string_view, 40> kEncodings = {
    "utf-8",          "ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",    "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",     "iso-8859-8",   "iso-8859-8-i", "iso-8859-10",  "iso-8859-13",   "iso-8859-14",  "iso-8859-15",
    "iso-8859-16",    "koi8-r",       "koi8-u",       "macintosh",    "windows-874",   "windows-1250", "windows-1251",
    "windows-1252",   "windows-1253", "windows-1254", "windows-1255", "windows-1256",  "windows-1257", "windows-1258",
    "x-mac-cyrillic", "gbk",          "gb18030",      "big5",         "euc-jp",        "iso-2022-jp",  "shift_jis",
    "euc-kr",         "replacement",  "utf-16be",     "utf-16le",     "x-user-defined"};

void expect_utf8(const std::string& text) {
    std::string rebuilt;
    for (const char32_t code_point : util::text::utf8_code_points(text)) util::text::append_utf8(rebuilt, code_point);
    fuzz::expect(rebuilt == text, "decoded text is well-formed UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] < kEncodings.size()) {
        expect_utf8(lib::charset::decode_to_utf8(fuzz::as_text(data + 1, size - 1), kEncodings[data[0]]));
        return 0;
    }
    const auto parts = fuzz::split_once(fuzz::as_text(data, size), '\n');
    (void)lib::charset::resolve_label(parts.before);
    if (auto charset = lib::charset::content_type_charset(parts.before)) (void)lib::charset::resolve_label(*charset);
    expect_utf8(lib::charset::decode_to_utf8(parts.after, parts.before));
    return 0;
}
