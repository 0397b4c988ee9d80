/*
 * Resolves WHATWG encoding labels, reads the charset parameter of a Content-Type value, and
 * decodes bytes to UTF-8. decode_to_utf8 resolves the label to a canonical name, lets a byte-order
 * mark override it, and hands non-UTF-8 encodings to decode_legacy. When decode_legacy declines,
 * or the encoding is UTF-8, to_valid_utf8 repairs the bytes as UTF-8. The Content-Type parser
 * walks the value with a single position through type, subtype and parameters.
 */
#include "lib/charset.h"

#include "lib/charset_decoders.h"
#include "util/text.h"

#include <array>
#include <initializer_list>

namespace lib::charset {

namespace {

// Every label of the WHATWG Encoding Standard, grouped by the encoding it names.
struct EncodingLabels {
    const char* name;
    std::initializer_list<const char*> labels;
};

// A function-local static, built on its first call. resolve_label scans it in order and returns
// the first entry whose label matches.
const std::array<EncodingLabels, 40>& encoding_table() {
    static const std::array<EncodingLabels, 40> table = {{
        {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
        {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
        {"ISO-8859-2",
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
          "latin2"}},
        {"ISO-8859-3",
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
          "latin3"}},
        {"ISO-8859-4",
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
          "latin4"}},
        {"ISO-8859-5",
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
          "iso_8859-5:1988"}},
        {"ISO-8859-6",
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
          "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
        {"ISO-8859-7",
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
          "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {"ISO-8859-8",
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
          "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
        {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {"ISO-8859-16", {"iso-8859-16"}},
        {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {"KOI8-U", {"koi8-ru", "koi8-u"}},
        {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {"windows-1252",
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
          "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
          "x-cp1252"}},
        {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {"windows-1254",
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
          "l5", "latin5", "windows-1254", "x-cp1254"}},
        {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {"GBK",
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
        {"gb18030", {"gb18030"}},
        {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
        {"Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
        {"EUC-KR",
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
          "ksc_5601", "windows-949"}},
        {"replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
        {"UTF-16BE", {"unicodefffe", "utf-16be"}},
        {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {"x-user-defined", {"x-user-defined"}},
    }};
    return table;
}

// Label trimming uses ASCII white space, which includes form feed. Content-Type parsing uses HTTP
// white space, which does not.
bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// Only A-Z are shifted. Bytes at 0x80 and above stay as they are, so a label with non-ASCII bytes
// never matches the table.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view trim(std::string_view s, bool (*pred)(char)) {
    while (!s.empty() && pred(s.front())) s.remove_prefix(1);
    while (!s.empty() && pred(s.back())) s.remove_suffix(1);
    return s;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~': return true;
        default: return false;
    }
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_token_char(c)) return false;
    return true;
}

// Accepts tab, visible ASCII and any byte from 0x80 up.
bool is_quoted_string_char(char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E) || b >= 0x80;
}

// The quoted string that starts at pos (past its opening quote), unescaped; pos ends past
// the closing quote, or at the end when there is none (a trailing backslash is kept).
std::string read_quoted_string(std::string_view s, std::size_t& pos) {
    // Unescaping keeps the byte after each backslash. With pos just past the opening quote of
    // "a\"b"; x, the result is a"b and pos lands just past the closing quote.
    std::string out;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') break;
        if (c != '\\') {
            out.push_back(c);
        } else if (pos >= s.size()) {
            out.push_back('\\');
            break;
        } else {
            out.push_back(s[pos++]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> resolve_label(std::string_view label) {
    // "  Latin1 " is trimmed and lowered to latin1, which resolves to windows-1252. An empty or
    // unknown label gives no name.
    label = trim(label, is_ascii_whitespace);
    std::string lowered(label);
    for (auto& c : lowered) c = ascii_lower(c);
    for (const auto& entry : encoding_table())
        for (const char* l : entry.labels)
            if (lowered == l) return std::string(entry.name);
    return std::nullopt;
}

std::optional<std::string> content_type_charset(std::string_view value) {
    // Rejects the whole value if it holds a control byte other than tab or any byte from 0x7F up.
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    std::string_view s = trim(value, is_http_whitespace);
    std::size_t pos = s.find('/');
    // The type before "/" must be a non-empty token. In "text/html; charset=UTF-8" the type is
    // text, the subtype html, and pos stops at the ";".
    if (pos == std::string_view::npos || !is_token(s.substr(0, pos))) return std::nullopt;
    ++pos;
    std::size_t semi = s.find(';', pos);
    std::string_view subtype = s.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
    if (!is_token(subtype)) return std::nullopt;
    // With no parameters, pos is set to the end and the loop below never runs.
    pos = semi == std::string_view::npos ? s.size() : semi;

    std::optional<std::string> charset;
    while (pos < s.size()) {
        ++pos;  // past ';'
        while (pos < s.size() && is_http_whitespace(s[pos])) ++pos;
        std::size_t name_start = pos;
        while (pos < s.size() && s[pos] != ';' && s[pos] != '=') ++pos;
        // The name is lowered but not trimmed at its end, so "charset =x" yields the name "charset
        // " and is not taken.
        std::string name(s.substr(name_start, pos - name_start));
        for (auto& c : name) c = ascii_lower(c);
        if (pos < s.size()) {
            // A name with no "=" before the next ";" is skipped; one with no "=" before the end
            // stops the loop at the check below.
            if (s[pos] == ';') continue;
            ++pos;  // past '='
        }
        if (pos >= s.size()) break;
        std::string param;
        if (s[pos] == '"') {
            ++pos;
            // For a quoted value, anything between the closing quote and the next ";" is dropped,
            // so charset="utf-8" junk gives utf-8.
            param = read_quoted_string(s, pos);
            while (pos < s.size() && s[pos] != ';') ++pos;
        } else {
            std::size_t value_start = pos;
            while (pos < s.size() && s[pos] != ';') ++pos;
            std::string_view v = s.substr(value_start, pos - value_start);
            while (!v.empty() && is_http_whitespace(v.back())) v.remove_suffix(1);
            // An unquoted value that is empty after trimming is skipped, which leaves a later
            // charset parameter free to be taken.
            if (v.empty()) continue;
            param = std::string(v);
        }
        bool valid_value = true;
        for (char c : param) valid_value = valid_value && is_quoted_string_char(c);
        // The first occurrence of a parameter wins.
        if (name == "charset" && !charset && valid_value) charset = std::move(param);
    }
    return charset;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view label) {
    // The label is resolved before the byte-order marks are checked, so any mark found replaces
    // it.
    std::string encoding = resolve_label(label).value_or("UTF-8");
    // Only one mark is checked and removed, with the three-byte UTF-8 mark tried before the
    // two-byte UTF-16 marks.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = "UTF-8";
        bytes.remove_prefix(3);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        encoding = "UTF-16LE";
        bytes.remove_prefix(2);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        encoding = "UTF-16BE";
        bytes.remove_prefix(2);
    }
    if (encoding != "UTF-8") {
        std::string out;
        // The input size is only a starting capacity; legacy text can grow when re-encoded as
        // UTF-8.
        out.reserve(bytes.size());
        // If decode_legacy has no decoder for the name, whatever it wrote into out is discarded.
        // The raw bytes then go through the UTF-8 repair below.
        if (decode_legacy(encoding, bytes, out)) return out;
    }
    return util::text::to_valid_utf8(bytes);
}

}  // namespace lib::charset
