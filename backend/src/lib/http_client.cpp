#include "lib/http_client.h"

#include "lib/url.h"
#include "util/mutex.h"
#include "util/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace lib::http {

namespace {

constexpr const char* kDefaultAcceptEncoding = "gzip, br, deflate";
constexpr std::size_t kMaxIdleHandles = 16;

std::string_view trim_blanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// An address as it may be shown: parsed and without credentials, or a fixed text.
std::string display_url(std::string_view address) {
    auto parsed = url::parse(address);
    return parsed ? parsed->redacted() : std::string("<invalid address>");
}

const char* reason_phrase(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return nullptr;
    }
}

// A company's inspecting proxy presents certificates of its own authority, which users
// add through these variables for every program on the library, as the platform's curl
// honours them. Read with getenv, as the library reads its proxy variables.
struct TrustedRoots {
    std::string file;    // CURLOPT_CAINFO when not empty
    std::string folder;  // CURLOPT_CAPATH when not empty
};

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TrustedRoots trusted_roots_from_environment() {
    TrustedRoots roots;
    roots.file = environment_text("CURL_CA_BUNDLE");
    if (!roots.file.empty()) return roots;
    roots.file = environment_text("SSL_CERT_FILE");
    roots.folder = environment_text("SSL_CERT_DIR");
    return roots;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

using Clock = std::chrono::steady_clock;

// Why our own callbacks ended a transfer: curl reports each of these as a write error.
enum class Stop { none, status, ambiguous_length, too_large, deadline, sink, out_of_memory };

// What one transfer collects through curl's callbacks.
struct Transfer {
    const RequestOptions* request = nullptr;
    // curl checks its time limit between reads from the network; one read of a
    // compressed body can inflate into gigabytes, so the body callback checks too.
    Clock::time_point deadline;
    std::vector<Header> current;  // the head being received
    long current_status = 0;
    std::optional<Response> final_head;
    std::optional<std::size_t> declared_length;  // the final head's Content-Length
    // Content-Length alone frames the final body, so the body must hold exactly declared_length
    // bytes as they came over the wire (before content decoding).
    bool framed_by_length = false;
    std::string ambiguous_length;  // why the final head's length cannot be known, for Stop::ambiguous_length
    Stop stop = Stop::none;
    std::size_t received = 0;                          // decoded body bytes so far
    std::string body;                                  // unless request->sink takes the body
    std::array<char, CURL_ERROR_SIZE> error_buffer{};  // curl's detailed message, when it gives one
};

const char* scheme_list(Schemes schemes) { return schemes == Schemes::https_only ? "https" : "http,https"; }

bool scheme_allowed(std::string_view scheme, Schemes schemes) {
    return scheme == "https" || (scheme == "http" && schemes == Schemes::http_or_https);
}

long status_of_line(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (util::text::equals_ascii_ci(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<std::size_t> declared_length(const Response& head) {
    auto length = head.header("content-length");
    if (!length) return std::nullopt;
    std::size_t declared = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), declared);
    if (ec != std::errc() || end != length->data() + length->size()) return std::nullopt;
    return declared;
}

// The members of a list-valued field, each without the blanks around it; empty members included.
std::vector<std::string_view> list_members(std::string_view value) {
    std::vector<std::string_view> members;
    while (true) {
        const auto comma = value.find(',');
        members.push_back(trim_blanks(value.substr(0, comma)));
        if (comma == std::string_view::npos) return members;
        value.remove_prefix(comma + 1);
    }
}

// A Transfer-Encoding with chunked among its codings frames the body by itself, whatever
// Content-Length says (the transfer library reads it so, and so does RFC 9112).
bool is_chunked(const std::vector<Header>& headers) {
    for (const auto& h : headers) {
        if (!util::text::equals_ascii_ci(h.name, "transfer-encoding")) continue;
        for (auto coding : list_members(h.value))
            if (util::text::equals_ascii_ci(coding, "chunked")) return true;
    }
    return false;
}

// No body follows these, whatever the head declares.
bool status_has_body(long status) { return status >= 200 && status != 204 && status != 304; }

// A field value as an error text may show it: visible ASCII as it is, any other byte as
// \xNN, and no more than the first 32 bytes.
std::string shown_value(std::string_view value) {
    constexpr std::size_t kShown = 32;
    std::string out;
    for (unsigned char c : value.substr(0, kShown)) {
        if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        constexpr std::string_view kHex = "0123456789ABCDEF";
        ((out += "\\x") += kHex[c >> 4]) += kHex[c & 0xF];
    }
    return value.size() > kShown ? out + "..." : out;
}

// The one length that the Content-Length fields of a head declare, read as RFC 9112 section
// 6.3 asks: every member of every field one decimal number, all of them equal (several equal
// ones count as one). The transfer library takes the last field and the digits a value begins
// with, so "5000" then "50", or "50" folded onto " 00", would cut the body at 50 bytes.
struct DeclaredLength {
    std::optional<std::size_t> length;  // none when no field declares one
    std::string ambiguity;              // not empty: why no one length can be read
};

DeclaredLength read_declared_length(const std::vector<Header>& headers) {
    DeclaredLength declared;
    for (const auto& h : headers) {
        if (!util::text::equals_ascii_ci(h.name, "content-length")) continue;
        for (auto member : list_members(h.value)) {
            std::size_t value = 0;
            const char* end = member.data() + member.size();
            const auto [stop, ec] = std::from_chars(member.data(), end, value);
            const std::string shown = "Content-Length \"" + shown_value(h.value) + "\"";
            // Anything but digits stops the reading short of the end, out of range or not.
            if (member.empty() || stop != end) {
                declared.ambiguity = shown + " is not one decimal number";
                return declared;
            }
            if (ec != std::errc()) {
                declared.ambiguity = shown + " is too large";
                return declared;
            }
            if (declared.length && *declared.length != value) {
                declared.ambiguity = "Content-Length values differ (" + std::to_string(*declared.length) + " and " +
                                     std::to_string(value) + ")";
                return declared;
            }
            declared.length = value;
        }
    }
    return declared;
}

// How the final head frames its body. False when its length is ambiguous; t.ambiguous_length says why.
bool read_framing(Transfer& t, const Response& head) {
    t.framed_by_length = status_has_body(head.status) && !is_chunked(head.headers);
    if (!t.framed_by_length) {
        t.declared_length = declared_length(head);  // for progress alone: the body's end is not this
        return true;
    }
    auto declared = read_declared_length(head.headers);
    t.ambiguous_length = std::move(declared.ambiguity);
    t.declared_length = declared.length;
    return t.ambiguous_length.empty();
}

// A body that arrives unencoded with a declared length is read into one allocation
// of that size (bounded, so a lying header cannot demand unbounded memory).
void reserve_for_body(Transfer& t, const Response& head) {
    constexpr std::size_t kMaxReserve = std::size_t(512) << 20;
    if (t.request->sink) return;
    if (auto coding = head.header("content-encoding"); coding && !coding->empty() && *coding != "identity") return;
    if (!t.declared_length) return;
    std::size_t bound = kMaxReserve;
    if (t.request->max_body_bytes) bound = std::min(bound, *t.request->max_body_bytes);
    t.body.reserve(std::min(*t.declared_length, bound));
}

// Room for `needed` bytes of a body held in memory: powers of two from 64 KiB, never
// past the body's cap. A growth copies the old buffer into the new one, so it holds
// twice the old size for a moment; doubling from 64 KiB lands on a cap such as
// 256 MiB exactly, where std::string's own growth would reach for nearly twice the cap.
std::size_t body_capacity(std::size_t needed, const std::optional<std::size_t>& cap) {
    std::size_t room = std::size_t(64) << 10;
    while (room < needed && room <= std::numeric_limits<std::size_t>::max() / 2) room *= 2;
    room = std::max(room, needed);
    return cap ? std::max(needed, std::min(room, *cap)) : room;
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            t.current.clear();
            t.current_status = status_of_line(line);
        } else if (line.empty() || line.front() == '\r' || line.front() == '\n') {
            // End of a head: the line end alone, as curl reads it (a line of blanks is a fold of
            // nothing). Interim (1xx) heads and redirects that curl follows are not final.
            const long status = t.current_status;
            const bool followed = status >= 300 && status < 400 && find_header(t.current, "location").has_value();
            if (status >= 200 && !followed) {
                Response head;
                head.status = status;
                head.headers = t.current;
                const bool error_status = status >= 400 && status <= 599;
                const bool length_known = error_status || read_framing(t, head);
                t.final_head = std::move(head);
                // An error status ends the transfer here; its body is not wanted. Nor is a
                // body whose end cannot be told.
                if (error_status || !length_known) {
                    t.stop = error_status ? Stop::status : Stop::ambiguous_length;
                    return 0;
                }
                reserve_for_body(t, *t.final_head);
            }
        } else if ((line.front() == ' ' || line.front() == '\t') && !t.current.empty()) {
            // An obsolete line fold is one space within the value, which stays trimmed at both ends.
            auto& last = t.current.back().value;
            const std::string_view folded = trim_blanks(line);
            if (!last.empty() && !folded.empty()) last += ' ';
            last += folded;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            t.current.push_back(
                Header{std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
        }
    } catch (...) {
        return 0;
    }
    return n;
}

// Any return other than n makes curl end the transfer; `stop` says why.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (Clock::now() >= t.deadline) {
        t.stop = Stop::deadline;
        return 0;
    }
    const auto& limit = t.request->max_body_bytes;
    if (limit && n > *limit - std::min(*limit, t.received)) {
        t.stop = Stop::too_large;
        return 0;
    }
    try {
        if (t.request->sink) {
            if (!t.request->sink(std::string_view(data, n))) {
                t.stop = Stop::sink;
                return 0;
            }
        } else {
            if (t.body.size() + n > t.body.capacity()) t.body.reserve(body_capacity(t.body.size() + n, limit));
            t.body.append(data, n);
        }
        t.received += n;
        if (t.request->progress) t.request->progress(n, t.declared_length);
    } catch (...) {
        t.stop = Stop::out_of_memory;
        return 0;
    }
    return n;
}

long timeout_ms(const ClientOptions& options) { return static_cast<long>(options.total_timeout.count()); }

template <class T>
Outcome<T> failed(Failure failure) {
    Outcome<T> outcome;
    outcome.failure = std::move(failure);
    return outcome;
}

// A request that was never sent; `code` gives curl's words for why.
Failure unsent(std::string text, CURLcode code) {
    return Failure{.kind = ErrorKind::request, .text = std::move(text), .reason = curl_easy_strerror(code)};
}

// The request phase's product: a handle with every option set, and what those options
// point to, which lives until the transfer ends (curl copies the strings it is given).
struct Prepared {
    EasyPtr easy;
    std::string shown;     // the address asked for, without user name and password
    SlistPtr header_list;  // the caller's headers; null when there are none
};

// The caller's headers as curl's list, but an "accept-encoding" among them, which
// replaces `accept_encoding` instead. False when the list could not be made.
bool add_headers(SlistPtr& list, std::string& accept_encoding, const std::vector<Header>& extra_headers) {
    for (const auto& header : extra_headers) {
        if (util::text::equals_ascii_ci(header.name, "accept-encoding")) {
            accept_encoding = header.value;
            continue;
        }
        // Appending returns the list's first node, which the holder already owns after the first time.
        curl_slist* head = curl_slist_append(list.get(), (header.name + ": " + header.value).c_str());
        if (!head) return false;
        if (!list) list.reset(head);
    }
    return true;
}

// How the transfer ended, read from the handle before it goes back to the pool.
struct Ending {
    CURLcode code = CURLE_OK;
    std::string final_url;              // after redirects, without user name and password
    long last_status = 0;               // of the last response head
    std::uint64_t wire_body_bytes = 0;  // of the last body as it came, before content decoding
};

// The answer of a transfer that ended well.
Client::Full full_answer(Transfer& t, const Ending& ending) {
    Response head = t.final_head ? std::move(*t.final_head) : Response{};
    if (!t.final_head) {
        // A transfer can end on a head that never counted as final (a 3xx curl did not follow).
        head.status = ending.last_status;
        head.headers = t.current;
        head.url = ending.final_url;
    }
    return Client::Full{std::move(head), std::move(t.body)};
}

// A transfer that one of our callbacks stopped; nothing when none did.
std::optional<Failure> stop_failure(const Transfer& t, const Ending& ending, long timeout) {
    const std::string reason = curl_easy_strerror(ending.code);
    const auto stopped = [&t](ErrorKind kind, std::string text, std::string why) {
        return Failure{.kind = kind,
                       .text = std::move(text),
                       .head_received = true,
                       .head = t.final_head,
                       .reason = std::move(why)};
    };
    const std::string& url = ending.final_url;
    const std::string reading = "error reading response body for url (" + url + "): ";
    switch (t.stop) {
        case Stop::none: break;
        case Stop::status: {
            const long status = t.final_head->status;
            return Failure{.kind = ErrorKind::status,
                           .text = Client::status_text(status, url),
                           .status = status,
                           .head_received = true,
                           .head = t.final_head,
                           .reason = reason};
        }
        case Stop::ambiguous_length: {
            const std::string why = "ambiguous length: " + t.ambiguous_length;
            return stopped(ErrorKind::body, reading + why, why);
        }
        case Stop::too_large:
            return stopped(ErrorKind::too_large, "response body too large for url (" + url + ")", reason);
        case Stop::deadline:
            return stopped(ErrorKind::timeout,
                           reading + "Operation timed out after " + std::to_string(timeout) + " milliseconds with " +
                               std::to_string(t.received) + " bytes received",
                           curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        case Stop::sink: return stopped(ErrorKind::sink, reading + "the receiver refused the body", reason);
        case Stop::out_of_memory: return stopped(ErrorKind::body, reading + "out of memory", reason);
    }
    return std::nullopt;
}

ErrorKind kind_of(CURLcode code, bool head_received) {
    // Every refusal of our body callback is a stop, so a write error after the head comes from a decoder.
    if (code == CURLE_BAD_CONTENT_ENCODING || (code == CURLE_WRITE_ERROR && head_received)) return ErrorKind::decode;
    if (code == CURLE_OPERATION_TIMEDOUT) return ErrorKind::timeout;
    return head_received ? ErrorKind::body : ErrorKind::request;
}

// A transfer that curl ended on an error of its own.
Failure transfer_failure(const Transfer& t, const Ending& ending) {
    const std::string detail = t.error_buffer[0] ? std::string(t.error_buffer.data()) : curl_easy_strerror(ending.code);
    const bool head_received = t.final_head.has_value();
    const ErrorKind kind = kind_of(ending.code, head_received);
    const char* what = kind == ErrorKind::decode ? "error decoding response body"
                       : head_received           ? "error reading response body"
                                                 : "error sending request";
    return Failure{.kind = kind,
                   .text = std::string(what) + " for url (" + ending.final_url + "): " + detail,
                   .head_received = head_received,
                   .head = t.final_head,
                   .reason = detail};
}

// A body that ended well but is not as long as its one Content-Length, which counts the
// bytes on the wire, before content decoding; nothing when it is, or when no length frames it.
std::optional<Failure> length_failure(const Transfer& t, const Ending& ending) {
    if (!t.final_head || !t.framed_by_length || !t.declared_length) return std::nullopt;
    if (ending.wire_body_bytes == *t.declared_length) return std::nullopt;
    const std::string why = "the body holds " + std::to_string(ending.wire_body_bytes) + " bytes, not the " +
                            std::to_string(*t.declared_length) + " its Content-Length declares";
    return Failure{.kind = ErrorKind::body,
                   .text = "error reading response body for url (" + ending.final_url + "): " + why,
                   .head_received = true,
                   .head = t.final_head,
                   .reason = why};
}

// The failure phase: what went wrong, or nothing when the transfer succeeded.
std::optional<Failure> failure_of(const Transfer& t, const Ending& ending, long timeout) {
    if (auto stopped = stop_failure(t, ending, timeout)) return stopped;
    if (ending.code != CURLE_OK) return transfer_failure(t, ending);
    return length_failure(t, ending);
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const { return find_header(headers, name); }

struct Client::Impl {
    ClientOptions options;
    TrustedRoots roots = trusted_roots_from_environment();
    // One for each kind of data curl shares (the DNS cache, the TLS sessions); curl takes
    // and lets go of them through lock_share and unlock_share.
    std::array<util::Mutex, CURL_LOCK_DATA_LAST> share_locks;
    SharePtr share;
    util::Mutex pool_mutex;
    std::vector<EasyPtr> idle UTIL_GUARDED_BY(pool_mutex);  // handles keep their connections for the next request

    EasyPtr acquire() {
        {
            util::MutexLock lock(pool_mutex);
            if (!idle.empty()) {
                EasyPtr h = std::move(idle.back());
                idle.pop_back();
                curl_easy_reset(h.get());
                return h;
            }
        }
        return EasyPtr(curl_easy_init());
    }

    void release(EasyPtr h) {
        util::MutexLock lock(pool_mutex);
        if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
    }

    // Unchecked: the lock is let go in unlock_share, a call of its own, which the analysis cannot pair with this one.
    static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) UTIL_NO_THREAD_SAFETY_ANALYSIS {
        static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
    }
    // Unchecked: lets go of the lock that lock_share took, in a call of its own.
    static void unlock_share(CURL*, curl_lock_data data, void* user) UTIL_NO_THREAD_SAFETY_ANALYSIS {
        static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
    }

    // The request phase: the address checked, a handle from the pool, the caller's headers
    // and every option, the callbacks' target `transfer` among them.
    Outcome<Prepared> prepare(std::string_view address, const std::vector<Header>& extra_headers, Transfer& transfer) {
        auto parsed = url::parse(address);
        if (!parsed) return failed<Prepared>(unsent("invalid address: " + parsed.error(), CURLE_URL_MALFORMAT));
        Prepared prepared;
        prepared.shown = parsed->redacted();
        if (!scheme_allowed(parsed->scheme(), options.schemes))
            return failed<Prepared>(
                unsent("URL scheme is not allowed for url (" + prepared.shown + ")", CURLE_UNSUPPORTED_PROTOCOL));
        const std::string cannot_create = "failed to create a request for url (" + prepared.shown + ")";
        prepared.easy = acquire();
        if (!prepared.easy) return failed<Prepared>(unsent(cannot_create, CURLE_FAILED_INIT));
        std::string accept_encoding = options.accept_encoding.value_or(kDefaultAcceptEncoding);
        if (!add_headers(prepared.header_list, accept_encoding, extra_headers))
            return failed<Prepared>(unsent(cannot_create, CURLE_OUT_OF_MEMORY));
        configure(prepared.easy.get(), parsed->href(), accept_encoding, prepared.header_list.get(), transfer);
        Outcome<Prepared> outcome;
        outcome.value = std::move(prepared);
        return outcome;
    }

    void configure(CURL* h, const std::string& href, const std::string& accept_encoding, curl_slist* headers,
                   Transfer& transfer) const {
        const long timeout = timeout_ms(options);
        const std::string user_agent = options.user_agent.value_or("catalogo_tamvik/" APP_VERSION);
        curl_easy_setopt(h, CURLOPT_URL, href.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme_list(options.schemes));
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme_list(options.redirect_schemes));
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // Setting the option turns decoding on for every coding curl knows, whatever the header says.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, accept_encoding.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_SHARE, share.get());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.error_buffer.data());
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        if (!roots.file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, roots.file.c_str());
        if (!roots.folder.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, roots.folder.c_str());
    }

    // The body phase: the transfer runs through curl's callbacks into `transfer`, and the
    // handle, its borrowed pointers dropped, goes back to the pool.
    Ending perform(Prepared prepared, Transfer& transfer) {
        CURL* h = prepared.easy.get();
        Ending ending;
        ending.code = curl_easy_perform(h);
        char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        ending.final_url = effective ? display_url(effective) : prepared.shown;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ending.last_status);
        curl_off_t wire_bytes = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &wire_bytes);
        ending.wire_body_bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(wire_bytes, 0));
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
        release(std::move(prepared.easy));
        if (transfer.final_head) transfer.final_head->url = ending.final_url;
        return ending;
    }
};

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Client::~Client() = default;

util::Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
    global_init();
    std::shared_ptr<Client> client(new Client(std::move(options)));
    auto& impl = *client->impl_;
    impl.share.reset(curl_share_init());
    if (!impl.share) return util::make_error("failed to create the HTTP client");
    curl_share_setopt(impl.share.get(), CURLSHOPT_LOCKFUNC, &Impl::lock_share);
    curl_share_setopt(impl.share.get(), CURLSHOPT_UNLOCKFUNC, &Impl::unlock_share);
    curl_share_setopt(impl.share.get(), CURLSHOPT_USERDATA, &impl);
    curl_share_setopt(impl.share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl.share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return client;
}

std::string Client::status_text(long status, std::string_view address) {
    const char* kind = status < 500 ? "client" : "server";
    const char* reason = reason_phrase(status);
    std::string code = std::to_string(status) + (reason ? std::string(" ") + reason : std::string());
    return "HTTP status " + std::string(kind) + " error (" + code + ") for url (" + display_url(address) + ")";
}

Outcome<Client::Full> Client::get(std::string_view address, const std::vector<Header>& extra_headers,
                                  const RequestOptions& request) const {
    Transfer transfer;
    transfer.request = &request;
    auto prepared = impl_->prepare(address, extra_headers, transfer);
    if (!prepared.ok()) return failed<Full>(std::move(*prepared.failure));
    transfer.deadline = Clock::now() + impl_->options.total_timeout;
    const Ending ending = impl_->perform(std::move(*prepared.value), transfer);
    if (auto failure = failure_of(transfer, ending, timeout_ms(impl_->options)))
        return failed<Full>(std::move(*failure));
    Outcome<Full> outcome;
    outcome.value = full_answer(transfer, ending);
    return outcome;
}

}  // namespace lib::http
