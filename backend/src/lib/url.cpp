/*
 * Parses URL text into a Url. parse decodes UTF-8 to code points, trims surrounding controls and
 * strips tabs and newlines. Parser::run then walks the code points once through a state machine,
 * filling the scheme, credentials, host, port, path segments or opaque path, query and fragment.
 * For relative input it copies parts from a base Url. Each component is stored already
 * percent-encoded with its own byte set. Host text goes through parse_host, which picks IPv6,
 * opaque, IPv4 or domain handling, the last through ICU's UTS #46 mapping. serialise and the
 * accessors only join the stored parts.
 */
#include "lib/url.h"

#include "util/percent.h"
#include "util/text.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace lib::url {

namespace {

using util::text::append_utf8;
using util::text::utf8_code_points;

// Returned by the readers past the last code point. It lies above every Unicode code point, so it
// never equals real input.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers check is_hex first; any other code point gives a meaningless value.
int hex_value(char32_t c) {
    if (is_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c - 'A' + 10);
}
// Lowers ASCII letters only; every other code point passes unchanged.
char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// --- percent-encoding -------------------------------------------------------------

enum class Set { c0, fragment, query, special_query, path, userinfo };

// Bytes below 0x20 or above 0x7E, including every byte of a multi-byte UTF-8 sequence, are encoded
// in every set. The sets differ only in ASCII punctuation, and userinfo is the widest. A space is
// encoded everywhere, ' only in a special scheme's query, and / only in userinfo.
bool in_set(Set set, unsigned char b) {
    if (b < 0x20 || b > 0x7E) return true;
    switch (set) {
        case Set::c0: return false;
        case Set::fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case Set::query: return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
        case Set::special_query: return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
        case Set::path:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' || b == '`' ||
                   b == '{' || b == '}';
        case Set::userinfo:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' || b == '`' ||
                   b == '{' || b == '}' || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' ||
                   b == '\\' || b == ']' || b == '|';
    }
    return true;
}

// Encodes the code point as UTF-8 and emits each byte either as is or as % with two upper-case hex
// digits. U+00E9 in a path becomes %C3%A9.
void percent_encode(std::string& out, char32_t cp, Set set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    append_utf8(bytes, cp);
    for (unsigned char b : bytes) {
        if (in_set(set, b)) {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
}

// --- schemes ----------------------------------------------------------------------

bool special_scheme(std::string_view s) {
    // Schemes that get the special rules below: backslash as a slash, hosts parsed as domains, and
    // the query set that also encodes '.
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// A port equal to one of these is not stored. file is special but has no entry here.
std::optional<int> default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

// --- hosts ------------------------------------------------------------------------

bool forbidden_host_cp(char32_t c) {
    switch (c) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// Domains also refuse all C0 controls, % and DEL; this is checked after the IDNA mapping.
bool forbidden_domain_cp(char32_t c) { return forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Always returns at least one part and keeps empty ones: "a..b" gives a, an empty part and b, and
// "a." ends with an empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// An IPv4 number; values beyond 32 bits saturate, which every caller rejects anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // 0x or 0X selects hex, and a leading 0 followed by more characters selects octal. "0x7f" is
    // 127 and "010" is 8, "09" is refused, and "0x" alone is 0.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int d;
        if (radix == 16 && is_hex(static_cast<unsigned char>(c))) d = hex_value(static_cast<unsigned char>(c));
        else if (c >= '0' && c <= '9' && (c - '0') < radix) d = c - '0';
        else return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // The cap lies above 32 bits and keeps the running value from overflowing on input of any
        // length.
        if (value > 0xFFFFFFFFFULL) value = 0xFFFFFFFFFULL;
    }
    return value;
}

// A trailing dot's empty label is ignored unless it is the only label. The host counts as numeric
// when its last label is all decimal digits or parses as an IPv4 part. "foo.0x1" counts and then
// fails in parse_ipv4 on "foo"; "example.com" does not count.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return ipv4_number(last).has_value();
}

util::Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return util::make_error("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return util::make_error("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return util::make_error("invalid IPv4 address");
    std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return util::make_error("invalid IPv4 address");
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift) out.push_back('.');
    }
    return out;
}

// Fills up to eight 16-bit pieces from the left, with compress marking the piece where "::" stood.
// The pieces read after it are then swapped to the end, leaving zeros between. "1::2" puts 1 at
// piece 0 and 2 at piece 2 with compress 2, and the swap gives 1:0:0:0:0:0:0:2.
util::Result<std::string> parse_ipv6(const std::u32string& in) {
    const auto fail = [] { return util::make_error("invalid IPv6 address"); };
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    const auto at = [&](std::size_t k) { return k < in.size() ? in[k] : kEof; };
    // A leading colon must be the first half of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail();
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return fail();
        // A colon where a piece should start follows the colon consumed after the previous piece,
        // so this is "::", and only one is allowed.
        if (at(p) == ':') {
            if (compress != -1) return fail();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits form a piece; a fifth digit then falls to the final refusal
        // below.
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // A dot after digits starts a dotted IPv4 tail. The digits are re-read as decimal, and at
        // most six pieces may precede the tail, leaving room for two. Each two octets fill one
        // piece, and the tail must end the address with exactly four octets.
        if (at(p) == '.') {
            if (length == 0) return fail();
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return fail();
            int seen = 0;
            while (at(p) != kEof) {
                int v4 = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) ++p;
                    else return fail();
                }
                if (!is_digit(at(p))) return fail();
                // Each octet is decimal, at most 255, with no leading zero: a digit after an
                // initial 0 is refused.
                while (is_digit(at(p))) {
                    int n = static_cast<int>(at(p) - '0');
                    if (v4 == -1) v4 = n;
                    else if (v4 == 0) return fail();
                    else v4 = v4 * 10 + n;
                    if (v4 > 255) return fail();
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return fail();
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single colon at the very end is refused: "1:" has no piece after it.
            if (at(p) == kEof) return fail();
        } else if (at(p) != kEof) {
            return fail();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // The pieces read after "::", piece minus compress of them, move to the slots from 7 downward.
    // Without "::", exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    // Serialise, compressing the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    // Because best_len starts at 1, a lone zero piece is never compressed. The strict comparison
    // keeps the first of equally long runs: 1:0:0:2:0:0:3:4 serialises as 1::2:0:0:3:4.
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    // Skips the zero pieces of the compressed run; the first non-zero piece ends the skipping.
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // At index 0 no colon has been written yet, so two are needed. Elsewhere the previous
            // piece already ended with one.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // Lower-case hex without leading zeros; a zero piece outside the run prints as 0.
        std::string h;
        unsigned v = address[i];
        do {
            h.insert(h.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += h;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

util::Result<std::string> domain_to_ascii(const std::string& domain) {
    // Plain ASCII without punycode labels maps to its lower case; everything else goes through UTS #46.
    bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string lowered;
    if (ascii) {
        lowered = domain;
        for (auto& c : lowered) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
        // A label that starts with xn--, at the start or after a dot, sends even plain ASCII
        // through ICU so the encoded label is validated.
        bool punycode = lowered.rfind("xn--", 0) == 0 || lowered.find(".xn--") != std::string::npos;
        if (!punycode) {
            if (lowered.empty()) return util::make_error("invalid domain");
            return lowered;
        }
    }
    struct Closer {
        void operator()(UIDNA* p) const { uidna_close(p); }
    };
    // Created on first use and shared by every later call. If ICU cannot open it, the pointer
    // stays null and each domain that needs IDNA is refused.
    static const std::unique_ptr<UIDNA, Closer> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return std::unique_ptr<UIDNA, Closer>(U_SUCCESS(status) ? p : nullptr);
    }();
    if (!idna) return util::make_error("international domain names are not available");
    // A first guess at the output size. On U_BUFFER_OVERFLOW_ERROR, ICU reports the length it
    // needs, and the call is repeated with exactly that buffer and with the status and info reset.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(len), '\0');
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        len = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return util::make_error("invalid domain");
    // Hyphen placement and DNS length limits are not checked by URL parsing.
    uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                       UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Any remaining error flag, such as a disallowed code point or a broken bidi or joiner rule,
    // refuses the domain.
    if ((info.errors & ~ignored) != 0) return util::make_error("invalid domain");
    // len counts the bytes written, so the buffer is cut down to it.
    out.resize(static_cast<std::size_t>(len));
    if (out.empty()) return util::make_error("invalid domain");
    return out;
}

util::Result<std::string> parse_host(const std::u32string& in, bool is_opaque) {
    if (!in.empty() && in.front() == '[') {
        // Both ends must be brackets. "[" alone fails because its last code point is not ].
        if (in.back() != ']' || in.size() < 2) return util::make_error("invalid IPv6 address");
        return parse_ipv6(in.substr(1, in.size() - 2));
    }
    if (is_opaque) {
        std::string out;
        for (char32_t c : in) {
            if (forbidden_host_cp(c)) return util::make_error("invalid host");
            percent_encode(out, c, Set::c0);
        }
        return out;
    }
    std::string raw;
    for (char32_t c : in) append_utf8(raw, c);
    std::u32string decoded = utf8_code_points(util::percent_decode(raw));
    std::string domain;
    for (char32_t c : decoded) append_utf8(domain, c);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    for (char c : *ascii)
        if (forbidden_domain_cp(static_cast<unsigned char>(c))) return util::make_error("invalid domain character");
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// --- path helpers -----------------------------------------------------------------

bool windows_drive_letter(std::u32string_view s, bool normalized) {
    // A letter then a colon. The unnormalized form also accepts a vertical bar, so "C|" counts
    // unless normalized is set.
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool windows_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// The drive letter must end the input or be followed by /, \, ? or #. "C:/x" and "C|" count at p,
// but "C:x" does not.
bool starts_with_drive_letter(const std::u32string& in, std::size_t p) {
    if (in.size() < p + 2) return false;
    if (!windows_drive_letter(std::u32string_view(in).substr(p, 2), false)) return false;
    if (in.size() == p + 2) return true;
    char32_t c = in[p + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Percent-encoded dots count as dots, without regard to case: "%2E" is a single dot and ".%2e" a
// double dot.
bool single_dot(std::string_view s) { return s == "." || util::text::equals_ascii_ci(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || util::text::equals_ascii_ci(s, ".%2e") || util::text::equals_ascii_ci(s, "%2e.") ||
           util::text::equals_ascii_ci(s, "%2e%2e");
}

}  // namespace

// --- the state machine ------------------------------------------------------------

class Parser {
public:
    // base_ is only read, in run, and may be null.
    Parser(std::u32string input, const Url* base) : in_(std::move(input)), base_(base) {}

    util::Result<Url> run();

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment
    };

    // Returns kEof at and past the end, so the states treat the end like one more character.
    char32_t c() const { return p_ < in_.size() ? in_[p_] : kEof; }
    bool remaining_starts_with(char32_t ch) const { return p_ + 1 < in_.size() && in_[p_ + 1] == ch; }
    bool special() const { return special_scheme(url_.scheme_); }
    // A file URL whose only segment is a normalized drive letter keeps it, so ".." cannot climb
    // above C:.
    void shorten_path() {
        auto& path = url_.segments_;
        if (url_.scheme_ == "file" && path.size() == 1 && windows_drive_letter(path[0], true)) return;
        if (!path.empty()) path.pop_back();
    }
    // Starts the query on '?' and the fragment on '#'; false for any other code point.
    bool enter_query_or_fragment(char32_t ch, State& state) {
        if (ch == '?') {
            url_.query_ = std::string();
            state = State::query;
            return true;
        }
        if (ch == '#') {
            url_.fragment_ = std::string();
            state = State::fragment;
            return true;
        }
        return false;
    }
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    std::u32string in_;
    const Url* base_;
    Url url_;
    // p_ is unsigned. Stepping it back from 0 wraps, and the loop's increment brings it back to 0,
    // so the first code point can be read again.
    std::size_t p_ = 0;
};

// One loop over one switch: the states hand each other the buffer, the flags and the
// position, often re-reading the same character in the next state, so splitting the
// machine would scatter that shared state across functions.
// NOLINTNEXTLINE(readability-function-size)
util::Result<Url> Parser::run() {
    State state = State::scheme_start;
    // Collects the scheme, authority, host, port or path segment being read; each state that
    // finishes a part clears it.
    std::u32string buffer;
    // at_sign_seen handles more than one @ in the authority. password_token_seen marks that the
    // first : of the userinfo has been passed. inside_brackets keeps the colons of an IPv6 literal
    // from starting the port.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    // Each pass handles c() and then advances. A state that wants its successor to read the same
    // code point steps p_ back first. The end of input is a pass of its own, so every state
    // reached sees kEof, and a state that steps back at kEof hands it to the next state.
    for (;; ++p_) {
        const char32_t ch = c();
        switch (state) {
            case State::scheme_start:
                if (is_alpha(ch)) {
                    buffer.push_back(lower(ch));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    // Wraps at p_ 0, and the increment restores 0, so no_scheme reads the same
                    // code point.
                    --p_;
                }
                break;

            case State::scheme:
                if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
                    buffer.push_back(lower(ch));
                } else if (ch == ':') {
                    url_.scheme_.assign(buffer.begin(), buffer.end());
                    buffer.clear();
                    // file always goes to its own states. A special scheme equal to the base's may
                    // be relative, as "http:foo" against an http base. A non-special scheme
                    // followed by / may have an authority, and anything else has an opaque path,
                    // as in mailto:x.
                    if (url_.scheme_ == "file") {
                        state = State::file;
                    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
                        state = State::special_relative_or_authority;
                    } else if (special()) {
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        state = State::path_or_authority;
                        ++p_;
                    } else {
                        url_.opaque_path_ = true;
                        state = State::opaque_path;
                    }
                } else {
                    // Not a scheme after all, so the whole input is read again from its first code
                    // point as a reference without a scheme.
                    buffer.clear();
                    state = State::no_scheme;
                    p_ = static_cast<std::size_t>(-1);
                }
                break;

            case State::no_scheme:
                // Without a base there is nothing to resolve against, and a base with an opaque
                // path only takes a fragment: "#x" against mailto:a gives mailto:a#x.
                if (!base_ || (base_->opaque_path_ && ch != '#')) {
                    return util::make_error("relative URL without a base");
                } else if (base_->opaque_path_ && ch == '#') {
                    url_.scheme_ = base_->scheme_;
                    url_.opaque_path_ = true;
                    url_.opaque_ = base_->opaque_;
                    url_.query_ = base_->query_;
                    url_.fragment_ = std::string();
                    state = State::fragment;
                } else if (base_->scheme_ != "file") {
                    state = State::relative;
                    --p_;
                } else {
                    state = State::file;
                    --p_;
                }
                break;

            case State::special_relative_or_authority:
                // "//" begins an authority; anything else is re-read as a reference relative to
                // the base.
                if (ch == '/' && remaining_starts_with('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p_;
                } else {
                    state = State::relative;
                    --p_;
                }
                break;

            case State::path_or_authority:
                if (ch == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p_;
                }
                break;

            case State::relative:
                url_.scheme_ = base_->scheme_;
                if (ch == '/' || (special() && ch == '\\')) {
                    state = State::relative_slash;
                } else {
                    copy_authority_from_base();
                    url_.segments_ = base_->segments_;
                    url_.query_ = base_->query_;
                    if (!enter_query_or_fragment(ch, state) && ch != kEof) {
                        url_.query_.reset();
                        shorten_path();
                        state = State::path;
                        --p_;
                    }
                }
                break;

            case State::relative_slash:
                if (special() && (ch == '/' || ch == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (ch == '/') {
                    state = State::authority;
                } else {
                    copy_authority_from_base();
                    state = State::path;
                    --p_;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (ch == '/' && remaining_starts_with('/')) ++p_;
                else --p_;
                break;

            case State::special_authority_ignore_slashes:
                if (ch != '/' && ch != '\\') {
                    state = State::authority;
                    --p_;
                }
                break;

            case State::authority:
                if (ch == '@') {
                    if (at_sign_seen) buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (char32_t cp : buffer) {
                        if (cp == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url_.password_ : url_.username_, cp, Set::userinfo);
                    }
                    buffer.clear();
                } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                    if (at_sign_seen && buffer.empty()) return util::make_error("missing host");
                    // Steps back over the buffered code points and the terminator, minus the
                    // loop's increment, so the host state re-reads the text after the last @. For
                    // h:80 before /, p_ drops by 5 and the increment lands it on h.
                    p_ -= buffer.size() + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(ch);
                }
                break;

            case State::host:
                // A colon outside brackets ends the host and starts the port, so the colons inside
                // "[::1]:8080" stay in the host.
                if (ch == ':' && !inside_brackets) {
                    if (buffer.empty()) return util::make_error("missing host");
                    UTIL_ASSIGN_OR_RETURN(auto host, parse_host(buffer, !special()));
                    url_.host_ = std::move(host);
                    buffer.clear();
                    state = State::port;
                } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                    --p_;
                    if (special() && buffer.empty()) return util::make_error("missing host");
                    UTIL_ASSIGN_OR_RETURN(auto host, parse_host(buffer, !special()));
                    url_.host_ = std::move(host);
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (ch == '[') inside_brackets = true;
                    if (ch == ']') inside_brackets = false;
                    buffer.push_back(ch);
                }
                break;

            case State::port:
                if (is_digit(ch)) {
                    buffer.push_back(ch);
                } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                    if (!buffer.empty()) {
                        long value = 0;
                        for (char32_t d : buffer) {
                            value = value * 10 + static_cast<long>(d - '0');
                            if (value > 65535) return util::make_error("invalid port number");
                        }
                        auto def = default_port(url_.scheme_);
                        if (def && *def == value) url_.port_.reset();
                        else url_.port_ = static_cast<int>(value);
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p_;
                } else {
                    return util::make_error("invalid port number");
                }
                break;

            // file URLs always have a host, which stays empty until set. Without a slash, input
            // resolves against a file base. Empty input keeps the base's host, path and query, and
            // ? or # replace from there. A path drops the base's last segment, or clears the whole
            // base path when the input starts with a drive letter.
            case State::file:
                url_.scheme_ = "file";
                url_.host_ = std::string();
                if (ch == '/' || ch == '\\') {
                    state = State::file_slash;
                } else if (base_ && base_->scheme_ == "file") {
                    url_.host_ = base_->host_;
                    url_.segments_ = base_->segments_;
                    url_.query_ = base_->query_;
                    if (!enter_query_or_fragment(ch, state) && ch != kEof) {
                        url_.query_.reset();
                        if (!starts_with_drive_letter(in_, p_)) shorten_path();
                        else url_.segments_.clear();
                        state = State::path;
                        --p_;
                    }
                } else {
                    state = State::path;
                    --p_;
                }
                break;

            case State::file_slash:
                if (ch == '/' || ch == '\\') {
                    state = State::file_host;
                } else {
                    if (base_ && base_->scheme_ == "file") {
                        url_.host_ = base_->host_;
                        if (!starts_with_drive_letter(in_, p_) && !base_->segments_.empty() &&
                            windows_drive_letter(base_->segments_[0], true))
                            url_.segments_.push_back(base_->segments_[0]);
                    }
                    state = State::path;
                    --p_;
                }
                break;

            case State::file_host:
                if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                    --p_;
                    if (windows_drive_letter(std::u32string_view(buffer), false)) {
                        // The drive letter stays in the buffer and becomes the first path segment.
                        state = State::path;
                    } else if (buffer.empty()) {
                        url_.host_ = std::string();
                        state = State::path_start;
                    } else {
                        UTIL_ASSIGN_OR_RETURN(auto host, parse_host(buffer, false));
                        if (host == "localhost") host.clear();
                        url_.host_ = std::move(host);
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(ch);
                }
                break;

            case State::path_start:
                if (special()) {
                    state = State::path;
                    if (ch != '/' && ch != '\\') --p_;
                } else if (!enter_query_or_fragment(ch, state) && ch != kEof) {
                    state = State::path;
                    if (ch != '/') --p_;
                }
                break;

            case State::path: {
                const bool slash = ch == '/' || (special() && ch == '\\');
                if (ch == kEof || slash || ch == '?' || ch == '#') {
                    std::string segment;
                    for (char32_t cp : buffer) append_utf8(segment, cp);
                    if (double_dot(segment)) {
                        shorten_path();
                        if (!slash) url_.segments_.emplace_back();
                    } else if (single_dot(segment) && !slash) {
                        url_.segments_.emplace_back();
                    } else if (!single_dot(segment)) {
                        // In a file URL, a first segment that looks like a drive letter is
                        // normalized: C| becomes C:.
                        if (url_.scheme_ == "file" && url_.segments_.empty() && windows_drive_letter(segment, false))
                            segment[1] = ':';
                        url_.segments_.push_back(std::move(segment));
                    }
                    buffer.clear();
                    // After a slash the state stays in path; ? or # moves on.
                    enter_query_or_fragment(ch, state);
                } else {
                    // The buffer holds the segment already percent-encoded, as code points.
                    std::string encoded;
                    percent_encode(encoded, ch, Set::path);
                    // The encoded bytes are all ASCII, so each is stored as one code point.
                    for (char e : encoded) buffer.push_back(static_cast<unsigned char>(e));
                }
                break;
            }

            case State::opaque_path:
                if (ch == '?' || ch == '#') {
                    // Spaces that would end up last in the path are dropped.
                    while (!url_.opaque_.empty() && url_.opaque_.back() == ' ') url_.opaque_.pop_back();
                    enter_query_or_fragment(ch, state);
                } else if (ch != kEof) {
                    percent_encode(url_.opaque_, ch, Set::c0);
                }
                break;

            case State::query:
                if (ch == '#' || ch == kEof) {
                    if (ch == '#') {
                        url_.fragment_ = std::string();
                        state = State::fragment;
                    }
                } else {
                    // enter_query_or_fragment has already set query_ to a string before this state
                    // is reached, so it can be appended to. Special schemes also encode '.
                    percent_encode(*url_.query_, ch, special() ? Set::special_query : Set::query);
                }
                break;

            case State::fragment:
                // fragment_ was set to a string before this state was entered.
                if (ch != kEof) percent_encode(*url_.fragment_, ch, Set::fragment);
                break;
        }
        // Runs on until a pass ends with the pointer on the end of input.
        if (p_ == in_.size()) break;
    }
    // href keeps any credentials; redacted gives the same text without them.
    url_.href_ = url_.serialise(true);
    return std::move(url_);
}

// --- Url --------------------------------------------------------------------------

std::string Url::pathname() const {
    // An opaque path is returned as stored. Otherwise each segment gets a leading slash, so no
    // segments give "" and one empty segment gives "/".
    if (opaque_path_) return opaque_;
    std::string out;
    for (const auto& s : segments_) {
        out.push_back('/');
        out += s;
    }
    return out;
}

// An empty query or fragment gives an empty string here, though serialise still writes the bare ?
// or #.
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::serialise(bool with_credentials) const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        // Credentials are written only when asked for and present, and the colon only with a
        // password.
        if (with_credentials && (!username_.empty() || !password_.empty())) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out.push_back('@');
        }
        out += *host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    // With no host, a path whose first segment is empty would start with //, which would read back
    // as an authority. Writing "/." first keeps it a path: segments "" and x serialise as /.//x.
    if (!host_ && !opaque_path_ && segments_.size() > 1 && segments_[0].empty()) out += "/.";
    out += pathname();
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::string Url::redacted() const { return serialise(false); }

std::string Url::origin() const {
    if (scheme_ == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return "null";
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
        std::string out = scheme_ + "://" + host();
        if (port_) out += ":" + std::to_string(*port_);
        return out;
    }
    return "null";
}

util::Result<Url> parse(std::string_view input, const Url* base) {
    // Decoding to code points first lets every state work on whole characters.
    std::u32string cps = utf8_code_points(input);
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    std::size_t start = 0, end = cps.size();
    while (start < end && cps[start] <= 0x20) ++start;
    while (end > start && cps[end - 1] <= 0x20) --end;
    std::u32string cleaned;
    cleaned.reserve(end - start);
    for (std::size_t i = start; i < end; ++i)
        if (cps[i] != 0x09 && cps[i] != 0x0A && cps[i] != 0x0D) cleaned.push_back(cps[i]);
    // base may be null, in which case only absolute input parses.
    return Parser(std::move(cleaned), base).run();
}

}  // namespace lib::url
