#include "lib/http_client.h"

#include "lib/url.h"
#include "util/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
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
enum class Stop { none, status, too_large, deadline, sink, out_of_memory };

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
    Stop stop = Stop::none;
    std::size_t received = 0;  // decoded body bytes so far
    std::string body;          // unless request->sink takes the body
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
        } else if (trim_blanks(line).empty()) {
            // End of a head. Interim (1xx) heads and redirects that curl follows are not final.
            const long status = t.current_status;
            const bool followed = status >= 300 && status < 400 && find_header(t.current, "location").has_value();
            if (status >= 200 && !followed) {
                Response head;
                head.status = status;
                head.headers = t.current;
                t.declared_length = declared_length(head);
                reserve_for_body(t, head);
                t.final_head = std::move(head);
                // An error status ends the transfer here; its body is not wanted.
                if (status >= 400 && status <= 599) {
                    t.stop = Stop::status;
                    return 0;
                }
            }
        } else if ((line.front() == ' ' || line.front() == '\t') && !t.current.empty()) {
            auto& last = t.current.back().value;
            last += ' ';
            last += trim_blanks(line);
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

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const { return find_header(headers, name); }

struct Client::Impl {
    ClientOptions options;
    TrustedRoots roots = trusted_roots_from_environment();
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    SharePtr share;
    std::mutex pool_mutex;
    std::vector<EasyPtr> idle;  // handles keep their connections for the next request

    EasyPtr acquire() {
        {
            std::lock_guard lock(pool_mutex);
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
        std::lock_guard lock(pool_mutex);
        if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
    }

    static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock_share(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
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
    Outcome<Full> outcome;
    const auto fail = [&](ErrorKind kind, std::string text, CURLcode reason) {
        outcome.failure = Failure{kind, std::move(text), 0, false, std::nullopt, curl_easy_strerror(reason)};
        return outcome;
    };
    const ClientOptions& options = impl_->options;

    auto parsed = url::parse(address);
    if (!parsed) return fail(ErrorKind::request, "invalid address: " + parsed.error(), CURLE_URL_MALFORMAT);
    const std::string shown = parsed->redacted();
    if (!scheme_allowed(parsed->scheme(), options.schemes))
        return fail(ErrorKind::request, "URL scheme is not allowed for url (" + shown + ")",
                    CURLE_UNSUPPORTED_PROTOCOL);

    EasyPtr easy = impl_->acquire();
    if (!easy) return fail(ErrorKind::request, "failed to create a request for url (" + shown + ")", CURLE_FAILED_INIT);
    CURL* h = easy.get();

    std::string accept_encoding = options.accept_encoding.value_or(kDefaultAcceptEncoding);
    SlistPtr header_list;
    for (const auto& header : extra_headers) {
        if (util::text::equals_ascii_ci(header.name, "accept-encoding")) {
            accept_encoding = header.value;
            continue;
        }
        // Appending returns the list's first node, which the holder already owns after the first time.
        curl_slist* head = curl_slist_append(header_list.get(), (header.name + ": " + header.value).c_str());
        if (!head)
            return fail(ErrorKind::request, "failed to create a request for url (" + shown + ")", CURLE_OUT_OF_MEMORY);
        if (!header_list) header_list.reset(head);
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.deadline = Clock::now() + options.total_timeout;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    const long timeout_ms = static_cast<long>(options.total_timeout.count());
    const std::string user_agent = options.user_agent.value_or("catalogo_tamvik/" APP_VERSION);
    curl_easy_setopt(h, CURLOPT_URL, parsed->href().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme_list(options.schemes));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme_list(options.redirect_schemes));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Setting the option turns decoding on for every coding curl knows, whatever the header says.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, accept_encoding.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_SHARE, impl_->share.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    if (!impl_->roots.file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, impl_->roots.file.c_str());
    if (!impl_->roots.folder.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, impl_->roots.folder.c_str());

    const CURLcode rc = curl_easy_perform(h);

    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string final_url = effective ? display_url(effective) : shown;
    long last_status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &last_status);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
    impl_->release(std::move(easy));

    if (transfer.final_head) transfer.final_head->url = final_url;
    const std::string reason = curl_easy_strerror(rc);
    const std::string detail = error_buffer[0] ? std::string(error_buffer) : reason;

    const auto stopped = [&](ErrorKind kind, std::string text, std::string why) {
        outcome.failure = Failure{kind, std::move(text), 0, true, transfer.final_head, std::move(why)};
        return outcome;
    };
    const std::string reading = "error reading response body for url (" + final_url + "): ";
    switch (transfer.stop) {
        case Stop::none: break;
        case Stop::status: {
            const long status = transfer.final_head->status;
            outcome.failure =
                Failure{ErrorKind::status, status_text(status, final_url), status, true, transfer.final_head, reason};
            return outcome;
        }
        case Stop::too_large:
            return stopped(ErrorKind::too_large, "response body too large for url (" + final_url + ")", reason);
        case Stop::deadline:
            return stopped(ErrorKind::timeout,
                           reading + "Operation timed out after " + std::to_string(timeout_ms) + " milliseconds with " +
                               std::to_string(transfer.received) + " bytes received",
                           curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        case Stop::sink: return stopped(ErrorKind::sink, reading + "the receiver refused the body", reason);
        case Stop::out_of_memory: return stopped(ErrorKind::body, reading + "out of memory", reason);
    }
    if (rc == CURLE_OK) {
        Response head = transfer.final_head ? std::move(*transfer.final_head) : Response{};
        if (!transfer.final_head) {
            // A transfer can end on a head that never counted as final (a 3xx curl did not follow).
            head.status = last_status;
            head.headers = transfer.current;
            head.url = final_url;
        }
        outcome.value = Full{std::move(head), std::move(transfer.body)};
        return outcome;
    }

    const bool head_received = transfer.final_head.has_value();
    ErrorKind kind;
    std::string text;
    if (rc == CURLE_BAD_CONTENT_ENCODING || (rc == CURLE_WRITE_ERROR && head_received)) {
        // Every refusal of our body callback is handled above, so a write error here comes from a decoder.
        kind = ErrorKind::decode;
        text = "error decoding response body for url (" + final_url + "): " + detail;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        kind = ErrorKind::timeout;
        text = (head_received ? "error reading response body for url (" : "error sending request for url (") +
               final_url + "): " + detail;
    } else if (head_received) {
        kind = ErrorKind::body;
        text = "error reading response body for url (" + final_url + "): " + detail;
    } else {
        kind = ErrorKind::request;
        text = "error sending request for url (" + final_url + "): " + detail;
    }
    outcome.failure = Failure{kind, std::move(text), 0, head_received, transfer.final_head, detail};
    return outcome;
}

}  // namespace lib::http
