// An HTTP(S) client on libcurl: GET only, http and https (or https alone, for
// requests and redirects separately), a total time limit per request (connection
// through the end of the body, decoding included), content decoding of gzip, br and
// deflate, and per request an optional body-size limit, progress callback and body
// receiver (the body passed on piece by piece instead of held whole). One Client may
// be shared by many threads; each request uses its own handle, connections are pooled.
// The trusted roots come from the environment as the platform's curl takes them
// (CURL_CA_BUNDLE, else SSL_CERT_FILE and SSL_CERT_DIR), read when the client is made;
// with none set, the system store. A named file that cannot be read fails each request.
#pragma once

#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lib::http {

struct Header {
    std::string name;   // as received
    std::string value;  // raw bytes of the value, without surrounding blanks
};

struct Response {
    long status = 0;
    std::string url;  // the final address, after redirects, without user name and password
    std::vector<Header> headers;
    // First header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// What went wrong, so callers can tell a broken content coding from the rest.
// too_large: the body passed RequestOptions::max_body_bytes; sink: RequestOptions::sink
// refused a piece (the receiver knows why). Neither is a decoding failure.
enum class ErrorKind { request, timeout, status, body, decode, too_large, sink };

struct Failure {
    ErrorKind kind;
    std::string text;                             // the client's display text; never holds a user name or password
    long status = 0;                              // for ErrorKind::status
    bool head_received = false;                   // false: the final response head had not arrived
    std::optional<Response> head = std::nullopt;  // the final response head, when it arrived
    // The transfer library's own words for the failure, without the address: its detailed message
    // when it gave one ("SSL certificate problem: certificate has expired"), else its short text.
    std::string reason;
};

template <class T>
struct Outcome {
    std::optional<T> value;
    std::optional<Failure> failure;
    bool ok() const { return value.has_value(); }
};

// Which schemes an address may use.
enum class Schemes { http_or_https, https_only };

struct ClientOptions {
    std::chrono::milliseconds total_timeout{20000};
    // Override for the Accept-Encoding request header ("identity" for a raw retry; "" for
    // every coding the transfer library knows); unset: "gzip, br, deflate" and the body is decoded.
    std::optional<std::string> accept_encoding;
    Schemes schemes = Schemes::http_or_https;           // of the address asked for
    Schemes redirect_schemes = Schemes::http_or_https;  // of every address a redirect leads to
    long max_redirects = 10;
    std::optional<std::string> user_agent;  // unset: the application's name and version
};

// Called for each piece of the body as it arrives (decoded), with the final head's
// Content-Length when it declared one.
using BodyProgress = std::function<void(std::size_t chunk, std::optional<std::size_t> total)>;

// Takes each piece of the body as it arrives (decoded); false stops the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

struct RequestOptions {
    // A body longer than this (decoded) ends the transfer with a Failure of kind too_large.
    std::optional<std::size_t> max_body_bytes;
    BodyProgress progress;
    // Set: the body goes here instead of into Full::body, which stays empty, so the
    // memory a transfer holds does not grow with the body.
    BodySink sink;
};

class Client {
public:
    static util::Result<std::shared_ptr<Client>> create(ClientOptions options = {});
    ~Client();

    // The response head and the whole body (decoded). The total limit also holds while
    // a small piece of the wire inflates into a large body. Status 400-599 is a Failure
    // of kind status (its body is not read); the failure carries the head in `head`
    // whenever it arrived. An "accept-encoding" entry of extra_headers replaces the
    // client's value; the body is still decoded when the server labels it.
    // Unless a chunked Transfer-Encoding frames the body, a head whose Content-Length is
    // not one decimal number (fields or list members of different values, a value that is
    // not a number, a folded one) is a Failure of kind body before any of the body is
    // read, and so is a body that does not hold exactly the bytes its one Content-Length
    // declares (counted on the wire, before content decoding). Equal values count as one.
    struct Full {
        Response head;
        std::string body;
    };
    Outcome<Full> get(std::string_view url, const std::vector<Header>& extra_headers = {},
                      const RequestOptions& request = {}) const;

    // The display text for a status failure, e.g. "HTTP status client error (404 Not Found) for url (...)";
    // a user name and password in url are left out.
    static std::string status_text(long status, std::string_view url);

private:
    explicit Client(ClientOptions options);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lib::http
