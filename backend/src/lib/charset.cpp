#include "lib/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::charset {

namespace {

// Every label of the WHATWG Encoding Standard, grouped by the encoding it names.
struct EncodingLabels {
    const char* name;
    std::initializer_list<const char*> labels;
};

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

bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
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

bool is_quoted_string_char(char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E) || b >= 0x80;
}

// --- decoders -----------------------------------------------------------------------

void decode_utf16(std::string_view bytes, bool little_endian, std::string& out) {
    std::size_t i = 0;
    const auto unit = [&](std::size_t k) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
        return static_cast<char16_t>(little_endian ? (b << 8) | a : (a << 8) | b);
    };
    while (i + 1 < bytes.size()) {
        char16_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                char16_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            append_utf8(out, 0xFFFD);  // a lone lead surrogate; the next unit is read on its own
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    if (i < bytes.size()) append_utf8(out, 0xFFFD);  // an odd byte at the end
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr open_converter(const char* icu_name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open(icu_name, &status));
    if (U_FAILURE(status)) c.reset();
    return c;
}

// A single-byte encoding as 256 code points (0 marks an unmapped byte other than 0x00).
using ByteTable = std::array<char32_t, 256>;

// ISO-8859-16 is missing from ICU's data; it differs from Latin-1 in these bytes.
ByteTable iso_8859_16_table() {
    ByteTable t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = b;
    const std::pair<unsigned char, char32_t> delta[] = {
        {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x0160}, {0xA8, 0x0161},
        {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A}, {0xAF, 0x017B}, {0xB2, 0x010C}, {0xB3, 0x0142}, {0xB4, 0x017D},
        {0xB5, 0x201D}, {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
        {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106}, {0xD0, 0x0110}, {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A},
        {0xD8, 0x0170}, {0xDD, 0x0118}, {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144},
        {0xF5, 0x0151}, {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B},
    };
    for (auto [b, cp] : delta) t[b] = cp;
    return t;
}

// Reads ICU's table byte by byte. The Windows code pages map the bytes 0x80-0x9F that
// they leave undefined to the C1 control of the same value, as browsers decode them.
ByteTable single_byte_table(const char* icu_name, bool windows) {
    ByteTable t{};
    auto cnv = open_converter(icu_name);
    if (!cnv) return t;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (unsigned b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        UChar out[4];
        status = U_ZERO_ERROR;
        ucnv_reset(cnv.get());
        int32_t n = ucnv_toUChars(cnv.get(), out, 4, &byte, 1, &status);
        if (U_SUCCESS(status) && n == 1) t[b] = out[0];
        else if (windows && b >= 0x80 && b <= 0x9F) t[b] = b;
    }
    return t;
}

struct Encoding {
    const char* name;
    const char* icu_name;  // nullptr: decoded here
    bool single_byte;
    bool windows;
};

const Encoding kEncodings[] = {
    {"IBM866", "ibm-866", true, false},
    {"ISO-8859-2", "iso-8859-2", true, false},
    {"ISO-8859-3", "iso-8859-3", true, false},
    {"ISO-8859-4", "iso-8859-4", true, false},
    {"ISO-8859-5", "iso-8859-5", true, false},
    {"ISO-8859-6", "iso-8859-6", true, false},
    {"ISO-8859-7", "iso-8859-7", true, false},
    {"ISO-8859-8", "iso-8859-8", true, false},
    {"ISO-8859-8-I", "iso-8859-8", true, false},
    {"ISO-8859-10", "iso-8859-10", true, false},
    {"ISO-8859-13", "iso-8859-13", true, false},
    {"ISO-8859-14", "iso-8859-14", true, false},
    {"ISO-8859-15", "iso-8859-15", true, false},
    {"ISO-8859-16", nullptr, true, false},
    {"KOI8-R", "koi8-r", true, false},
    {"KOI8-U", "koi8-u", true, false},
    {"macintosh", "macintosh", true, false},
    {"windows-874", "windows-874", true, true},
    {"windows-1250", "windows-1250", true, true},
    {"windows-1251", "windows-1251", true, true},
    {"windows-1252", "windows-1252", true, true},
    {"windows-1253", "windows-1253", true, true},
    {"windows-1254", "windows-1254", true, true},
    {"windows-1255", "windows-1255", true, true},
    {"windows-1256", "windows-1256", true, true},
    {"windows-1257", "windows-1257", true, true},
    {"windows-1258", "windows-1258", true, true},
    {"x-mac-cyrillic", "x-mac-cyrillic", true, false},
    // Browsers decode GBK with the gb18030 decoder, EUC-KR as its Windows superset.
    {"GBK", "gb18030", false, false},
    {"gb18030", "gb18030", false, false},
    {"Big5", "Big5-HKSCS", false, false},
    {"EUC-JP", "EUC-JP", false, false},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0", false, false},
    {"Shift_JIS", "windows-31j", false, false},
    {"EUC-KR", "windows-949", false, false},
};

const ByteTable& byte_table_for(std::size_t index) {
    static std::array<ByteTable, std::size(kEncodings)> tables;
    static std::array<std::once_flag, std::size(kEncodings)> once;
    std::call_once(once[index], [index] {
        const auto& e = kEncodings[index];
        tables[index] = e.icu_name ? single_byte_table(e.icu_name, e.windows) : iso_8859_16_table();
    });
    return tables[index];
}

void decode_with_icu(std::string_view bytes, const char* icu_name, std::string& out) {
    auto cnv = open_converter(icu_name);
    if (!cnv) {
        for (char32_t cp : utf8_code_points(bytes)) append_utf8(out, cp);
        return;
    }
    std::vector<UChar> units(bytes.size() * 2 + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.resize(static_cast<std::size_t>(n) + 1);
        status = U_ZERO_ERROR;
        ucnv_reset(cnv.get());
        n = ucnv_toUChars(cnv.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status)) n = 0;
    for (int32_t i = 0; i < n; ++i) {
        char32_t u = units[static_cast<std::size_t>(i)];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char32_t low = units[static_cast<std::size_t>(i) + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, u);
    }
}

}  // namespace

std::u32string utf8_code_points(std::string_view in) {
    std::u32string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        ++i;
        bool bad = false;
        for (int k = 0; k < need; ++k) {
            if (i >= in.size() || byte(i) < lo || byte(i) > hi) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (byte(i) & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++i;
        }
        out.push_back(bad ? 0xFFFD : cp);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<std::string> resolve_label(std::string_view label) {
    label = trim(label, is_ascii_whitespace);
    std::string lowered(label);
    for (auto& c : lowered) c = ascii_lower(c);
    for (const auto& entry : encoding_table())
        for (const char* l : entry.labels)
            if (lowered == l) return std::string(entry.name);
    return std::nullopt;
}

std::optional<std::string> content_type_charset(std::string_view value) {
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    std::string_view s = trim(value, is_http_whitespace);
    std::size_t pos = s.find('/');
    if (pos == std::string_view::npos || !is_token(s.substr(0, pos))) return std::nullopt;
    ++pos;
    std::size_t semi = s.find(';', pos);
    std::string_view subtype = s.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
    if (!is_token(subtype)) return std::nullopt;
    pos = semi == std::string_view::npos ? s.size() : semi;

    std::optional<std::string> charset;
    while (pos < s.size()) {
        ++pos;  // past ';'
        while (pos < s.size() && is_http_whitespace(s[pos])) ++pos;
        std::size_t name_start = pos;
        while (pos < s.size() && s[pos] != ';' && s[pos] != '=') ++pos;
        std::string name(s.substr(name_start, pos - name_start));
        for (auto& c : name) c = ascii_lower(c);
        if (pos < s.size()) {
            if (s[pos] == ';') continue;
            ++pos;  // past '='
        }
        if (pos >= s.size()) break;
        std::string param;
        if (s[pos] == '"') {
            ++pos;
            while (pos < s.size()) {
                char c = s[pos++];
                if (c == '"') break;
                if (c == '\\') {
                    if (pos >= s.size()) {
                        param.push_back('\\');
                        break;
                    }
                    param.push_back(s[pos++]);
                } else {
                    param.push_back(c);
                }
            }
            while (pos < s.size() && s[pos] != ';') ++pos;
        } else {
            std::size_t value_start = pos;
            while (pos < s.size() && s[pos] != ';') ++pos;
            std::string_view v = s.substr(value_start, pos - value_start);
            while (!v.empty() && is_http_whitespace(v.back())) v.remove_suffix(1);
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
    std::string out;
    std::string encoding = resolve_label(label).value_or("UTF-8");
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
    out.reserve(bytes.size());
    if (encoding == "UTF-8") {
        for (char32_t cp : utf8_code_points(bytes)) append_utf8(out, cp);
    } else if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
        decode_utf16(bytes, encoding == "UTF-16LE", out);
    } else if (encoding == "replacement") {
        if (!bytes.empty()) append_utf8(out, 0xFFFD);
    } else if (encoding == "x-user-defined") {
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            append_utf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
        }
    } else {
        for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
            if (encoding != kEncodings[i].name) continue;
            if (kEncodings[i].single_byte) {
                const ByteTable& table = byte_table_for(i);
                for (char c : bytes) {
                    auto b = static_cast<unsigned char>(c);
                    char32_t cp = table[b];
                    append_utf8(out, (cp == 0 && b != 0) ? 0xFFFD : cp);
                }
            } else {
                decode_with_icu(bytes, kEncodings[i].icu_name, out);
            }
            break;
        }
    }
    return out;
}

}  // namespace platform::charset
