/*
 * Exercises lib::http::Client against two kinds of server: a suite-wide loopback server whose
 * routes serve plain, coded, redirecting, oversized and deliberately slow responses, and per-case
 * raw servers that send one fixed reply byte for byte so malformed heads can be tested. The
 * helpers at the top hand-build gzip and zlib bodies from stored, uncompressed blocks with their
 * checksums, and brotli bodies through the encoder library, so each coded route decodes back to
 * kText. Each test asks a Client made by client() for a URL and checks either the value (head,
 * body) or the failure (kind, text, reason, head). Slow routes block on a shared flag guarded by
 * release_mutex_: a test arms it before its request and releases it afterwards, and TearDown
 * releases it again.
 */
#include "lib/http_client.h"

#include "common/assert_ok.h"
#include "common/compression_bombs.h"
#include "common/isolated_folders.h"
#include "common/loopback_server.h"
#include "common/raw_response_server.h"
#include "util/mutex.h"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lib::http::Client;
using lib::http::ClientOptions;
using lib::http::ErrorKind;
using lib::http::RequestOptions;
using lib::http::Schemes;

// --- small encoders for the fixtures (stored deflate blocks: valid, uncompressed) ---

std::uint32_t crc32(std::string_view data) {
    // Bitwise CRC over each byte, low bit first; the register starts all ones and is inverted on
    // return.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant
        // is XORed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes v as four bytes, least significant first, as the gzip trailer needs for both its checksum
// and its size.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// One final stored block: a header byte, then the length and its ones' complement, both
// little-endian, then the bytes unchanged. The casts keep only the low 16 bits, which is why
// callers stay short; here they pass kText or 50 bytes.
std::string stored_block(std::string_view data) {  // data shorter than 64 KiB
    auto len = static_cast<std::uint16_t>(data.size());
    auto nlen = static_cast<std::uint16_t>(~len);
    std::string out = {'\x01', static_cast<char>(len & 0xFF), static_cast<char>(len >> 8),
                       static_cast<char>(nlen & 0xFF), static_cast<char>(nlen >> 8)};
    return out + std::string(data);
}

// A fixed ten-byte header, the stored block, then the CRC and the input length, both
// little-endian. The wire body is 23 bytes longer than its input (10 of header, 5 of block header,
// 8 of trailer), so a 50-byte body goes out as 73 bytes.
std::string gzip(std::string_view data) {
    return std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10) + stored_block(data) + le32(crc32(data)) +
           le32(static_cast<std::uint32_t>(data.size()));
}

// The zlib trailer comes from two running sums: a starts at 1 and adds each byte, b adds each new
// a, and both are reduced by the same modulus after every step.
std::string zlib_deflate(std::string_view data) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // b fills the high 16 bits and a the low 16; the trailer below writes the result most
    // significant byte first, unlike gzip's trailer.
    std::uint32_t adler = (b << 16) | a;
    std::string trailer = {static_cast<char>(adler >> 24), static_cast<char>((adler >> 16) & 0xFF),
                           static_cast<char>((adler >> 8) & 0xFF), static_cast<char>(adler & 0xFF)};
    return std::string("\x78\x01", 2) + stored_block(data) + trailer;
}

// Real brotli compression: the buffer starts at the encoder's worst-case size and is shrunk to the
// count the encoder writes back through size.
std::string brotli(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Non-ASCII bytes plus repetition: every coded route must decode back to exactly this, and the
// length limits below are derived from its size.
const std::string kText = "caf\xC3\xA9 com p\xC3\xA3o, repeated repeated repeated";

// 64 GiB of zeros in some 57 KB: one read from the network inflates to gigabytes.
const std::string& brotli_bomb() {
    // Built on the first call and kept for the whole run; the /bomb route and the bomb test share
    // the one copy.
    static const std::string bomb = test_support::brotli_zeros().bomb(std::uint64_t(64) << 30);
    return bomb;
}

// --- the loopback server --------------------------------------------------------------

class HttpClientTest : public ::testing::Test {
protected:
    // Runs once before the first test; TearDownTestSuite undoes the two steps in reverse order.
    static void SetUpTestSuite() {
        // No proxy may route the loopback requests elsewhere; nothing may touch the real home.
        home_ = std::make_unique<test_support::IsolatedFolders>("http-client-test-");
        // The server installs add_routes; tests reach it only through url() and server_->port().
        server_ = std::make_unique<test_support::LoopbackServer>(&add_routes);
    }

    static void TearDownTestSuite() {
        // Handlers still blocked in wait_for_release are freed first, so none is left waiting
        // while the server is destroyed.
        release_handlers();
        server_.reset();
        home_.reset();
    }

    static void add_routes(httplib::Server& s) {
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            // A tab, a run of two spaces and a byte above 0x7F: ReturnsBodyAndRawHeaders expects
            // all of them back unaltered.
            res.set_header("X-Raw", "a\tb  \x80z");
            // Two fields of one name; the client must keep both, in the order sent.
            res.set_header("X-Multi", "one");
            res.set_header("X-Multi", "two");
            res.set_content(kText, "text/plain; charset=utf-8");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // An error status whose body is labelled gzip but is not gzip: the failure must be the
        // status one, not a decode one.
        s.Get("/unavailable", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_header("Content-Encoding", "gzip");
            res.set_content("not gzip either", "application/octet-stream");
        });
        // The regex capture names the coding; the body is built in that coding and labelled with
        // it, so a client that decodes it gets kText.
        s.Get("/enc/(gzip|deflate|br)", [](const httplib::Request& req, httplib::Response& res) {
            const std::string coding = req.matches[1];
            std::string body = coding == "gzip"      ? gzip(kText)
                               : coding == "deflate" ? zlib_deflate(kText)
                                                     : brotli(kText);
            res.set_header("Content-Encoding", coding);
            res.set_content(body, "application/octet-stream");
        });
        // Serves the brotli bomb under br; only the bomb test requests it.
        s.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "br");
            res.set_content(brotli_bomb(), "application/octet-stream");
        });
        // Labelled gzip but plain text, so decoding fails after the head has already arrived.
        s.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content("<html>this is not gzip</html>", "application/octet-stream");
        });
        // These two routes echo a request header as the body, so a test reads what the client
        // actually sent.
        s.Get("/accept-encoding", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Accept-Encoding"), "text/plain");
        });
        s.Get("/user-agent", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("User-Agent"), "text/plain");
        });
        // /redirect-twice goes 301 to /redirect and then 302 to /text: two hops, which the
        // redirect cap test counts.
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text", 302); });
        s.Get("/redirect-twice",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/redirect", 301); });
        // Redirects to itself without end, so only a hop limit can stop the client.
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
        // A redirect to a non-HTTP scheme, which the client must refuse rather than follow.
        s.Get("/to-file",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });
        s.Get("/no-head", [](const httplib::Request&, httplib::Response& res) {
            // Waits before any content is set, so no head is sent until the test releases it or
            // ten seconds pass.
            wait_for_release();
            res.set_content("late", "text/plain");
        });
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            // Declares 1000 bytes but sends 11 and then waits: the head and a first piece arrive
            // and the rest never does, so a timeout falls after the head.
            res.set_content_provider(1000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Only the first call writes; any later offset ends the
                                         // provider.
                                         if (offset > 0) return false;
                                         sink.write("first bytes", 11);
                                         wait_for_release();
                                         return false;
                                     });
        });
    }

    // A test that fails between arming and releasing would otherwise leave a handler blocked into
    // the next test.
    void TearDown() override { release_handlers(); }

    static std::string url(const std::string& path) { return server_->url(path); }

    // Each call makes a new Client with the given options; tests that want one client for several
    // requests keep the returned pointer.
    static std::shared_ptr<Client> client(ClientOptions options = {}) {
        auto made = Client::create(options);
        EXPECT_OK(made);
        return made.value();
    }

    // Slow handlers wait here until the test that started them is over (10 s at most).
    static void wait_for_release() {
        util::MutexLock lock(release_mutex_);
        // The deadline is fixed once before the loop, so repeated wakeups without the flag set do
        // not extend the ten seconds.
        const auto until = std::chrono::steady_clock::now() + 10s;
        // The loop ends as soon as released_ is true or wait_until returns false.
        while (!released_ && release_cv_.wait_until(release_mutex_, until)) {}
    }
    // Sets the flag under the lock and wakes all waiters after unlocking; each waiter rechecks
    // released_ under the lock.
    static void release_handlers() {
        {
            util::MutexLock lock(release_mutex_);
            released_ = true;
        }
        release_cv_.notify_all();
    }
    // Called just before a request to a slow route; until then released_ is true and those routes
    // would answer at once.
    static void arm_slow_handlers() {
        util::MutexLock lock(release_mutex_);
        released_ = false;
    }

    static inline std::unique_ptr<test_support::IsolatedFolders> home_;
    static inline std::unique_ptr<test_support::LoopbackServer> server_;
    static inline util::Mutex release_mutex_;
    static inline util::ConditionVariable release_cv_;
    // Starts true, so slow routes never block unless a test has armed them.
    static inline bool released_ UTIL_GUARDED_BY(release_mutex_) = true;
};

// Header lookups ignore the case of the name and return nullopt for an absent one, while
// head.headers keeps every field, in order, with its name as sent.
TEST_F(HttpClientTest, ReturnsBodyAndRawHeaders) {
    auto got = client()->get(url("/text"));
    ASSERT_OK(got);
    EXPECT_EQ(got.value->head.status, 200);
    EXPECT_EQ(got.value->body, kText);
    EXPECT_EQ(got.value->head.url, url("/text"));
    EXPECT_EQ(got.value->head.header("x-raw"), "a\tb  \x80z");
    EXPECT_EQ(got.value->head.header("CONTENT-TYPE"), "text/plain; charset=utf-8");
    EXPECT_EQ(got.value->head.header("x-absent"), std::nullopt);
    std::vector<std::string> multi;
    for (const auto& h : got.value->head.headers)
        if (h.name == "X-Multi") multi.push_back(h.value);
    EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
}

// A folded line joins its value with one space, and the value stays trimmed at both ends; a
// line of blanks folds nothing and does not end the head.
TEST_F(HttpClientTest, FoldedHeaderLinesJoinTheirValue) {
    // Every case ends in the 12-byte body "hello world!", so the declared length seen by progress
    // must be 12 whichever line is folded.
    struct Case {
        const char* lines;  // the head between the status line and "Connection: close"
        const char* name;
        const char* value;
    } cases[] = {
        // curl itself refuses a Content-Length whose first line is empty, so another header shows it
        {"Content-Length: 12\r\nX-Folded:\r\n 12\r\n", "x-folded", "12"},
        {"Content-Length: 12\r\nX-Folded: a \r\n\t b \r\n  c\r\n", "x-folded", "a b c"},
        {"Content-Length: 12\r\nX-Folded:\r\n \r\n", "x-folded", ""},
        {"Content-Length: 12\r\n \r\n", "content-length", "12"},
        {"X-Folded: a\r\n \t\r\nContent-Length: 12\r\n", "x-folded", "a"},
    };
    // In the second case "a " is trimmed to "a", the fold "\t b " adds " b" and "  c" adds " c",
    // giving "a b c"; in the last, the blank fold leaves "a" and the Content-Length after it is
    // still read.
    for (const auto& c : cases) {
        // A fresh raw server per case sends exactly this reply and closes.
        test_support::RawResponseServer server(std::string("HTTP/1.1 200 OK\r\n") + c.lines +
                                               "Connection: close\r\n\r\nhello world!");
        std::optional<std::size_t> total;
        RequestOptions watched;
        // progress keeps the last declared total, which shows folding did not disturb the
        // Content-Length.
        watched.progress = [&](std::size_t, std::optional<std::size_t> declared) { total = declared; };
        auto got = client()->get(server.url(), {}, watched);
        ASSERT_OK(got) << c.lines;
        EXPECT_EQ(got.value->head.header(c.name), c.value) << c.lines;
        EXPECT_EQ(got.value->head.header("connection"), "close") << c.lines;
        EXPECT_EQ(total, std::optional<std::size_t>(12)) << c.lines;
        EXPECT_EQ(got.value->body, "hello world!") << c.lines;
    }
}

// A body is read only when one length frames it: Content-Length fields or list members that
// disagree, or a value that is not one decimal number (the transfer library would read
// "5000" then "50", or "50" folded onto " 00", as 50 bytes), end the transfer at the head;
// equal values count as one and a chunked Transfer-Encoding overrides them all. The one
// length counts the bytes on the wire, so a coded body keeps its own.
TEST_F(HttpClientTest, AResponseIsReadOnlyWhenOneLengthFramesIt) {
    // Fifty bytes: what every accepted case must deliver unless its arrives says otherwise.
    const std::string body(50, 'b');
    struct Case {
        std::string fields;   // the head between the status line and "Connection: close"
        std::string wire;     // what follows the head
        std::string refusal;  // the failure's reason; empty: the body arrives
        // Defaults to the whole body; only the short-length case overrides it.
        std::string arrives = std::string(50, 'b');
    };
    // Prefix of every refusal made while the head is checked, before any body byte can reach the
    // sink.
    const std::string ambiguous = "ambiguous length: Content-Length ";
    // Worked cases: Content-Length 80 over 50 sent bytes leaves 30 unread; a 40-digit value is
    // quoted as its first 32 characters and "..."; 40 delivers 40 of the 50 bytes; "50, 050"
    // counts as one 50; 9223372036854775808 is one past the largest signed 64-bit value, so it is
    // not called ambiguous but fails once the close shows only 50 bytes; the gzip case is framed
    // by its 73-byte wire body, not the 50 it decodes to.
    const Case cases[] = {
        {"Content-Length: 5000\r\nContent-Length: 50\r\n", body, ambiguous + "values differ (5000 and 50)"},
        {"Content-Length: 50\r\nContent-Length: 5000\r\n", body, ambiguous + "values differ (50 and 5000)"},
        {"Content-Length: 50\r\n 00\r\n", body, ambiguous + "\"50 00\" is not one decimal number"},
        {"Content-Length: 50, 5000\r\n", body, ambiguous + "values differ (50 and 5000)"},
        {"Content-Length: 50\r\nX-A: 1\r\ncontent-length: 50, 7\r\n", body, ambiguous + "values differ (50 and 7)"},
        {"Content-Length: +50\r\n", body, ambiguous + "\"+50\" is not one decimal number"},
        {"Content-Length: 50x\r\n", body, ambiguous + "\"50x\" is not one decimal number"},
        {"Content-Length: 50,\r\n", body, ambiguous + "\"50,\" is not one decimal number"},
        {"Content-Length: 0x32\r\n", body, ambiguous + "\"0x32\" is not one decimal number"},
        {"Content-Length: 5\x80\r\n", body, ambiguous + "\"5\\x80\" is not one decimal number"},
        {"Content-Length: " + std::string(40, '9') + "\r\n", body,
         ambiguous + "\"" + std::string(32, '9') + "...\" is too large"},
        // One number, past what the transfer library counts in: it reads to the close instead.
        {"Content-Length: 9223372036854775808\r\n", body,
         "the body holds 50 bytes, not the 9223372036854775808 its Content-Length declares"},
        {"Content-Length: 80\r\n", body, "transfer closed with 30 bytes remaining to read"},
        {"Content-Length: 50\r\n", body, ""},
        {"Content-Length: 50\r\nContent-Length: 50\r\n", body, ""},
        {"Content-Length: 50, 050\r\n", body, ""},
        {"Content-Length: 50\r\n \r\n", body, ""},
        {"Content-Length: 40\r\n", body, "", std::string(40, 'b')},  // what follows the body is not of it
        {"Transfer-Encoding: chunked\r\nContent-Length: 5000\r\nContent-Length: 50\r\n",
         "32\r\n" + body + "\r\n0\r\n\r\n", ""},
        {"Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip(body).size()) + "\r\n", gzip(body), ""},
        {"Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip(body).size() + 1) + "\r\n", gzip(body),
         "transfer closed with 1 bytes remaining to read"},
        {"", body, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // Connection: close lets a head with no length be read to the close, as the last case is.
        test_support::RawResponseServer server("HTTP/1.1 200 OK\r\n" + c.fields + "Connection: close\r\n\r\n" + c.wire);
        std::string received;
        RequestOptions streamed;
        // The sink sees the pieces in order, so received holds the body as it arrived rather than
        // the result's copy.
        streamed.sink = [&](std::string_view piece) {
            received += piece;
            return true;
        };
        auto got = client()->get(server.url(), {}, streamed);
        if (c.refusal.empty()) {
            ASSERT_OK(got);
            EXPECT_EQ(received, c.arrives);
            continue;
        }
        ASSERT_FALSE(got.ok());
        // A refused length is a body failure that carries the reason alone, the same reason in the
        // full text with the URL, and the head already parsed.
        EXPECT_EQ(got.failure->kind, ErrorKind::body);
        EXPECT_EQ(got.failure->text, "error reading response body for url (" + server.url() + "): " + c.refusal);
        EXPECT_EQ(got.failure->reason, c.refusal);
        ASSERT_TRUE(got.failure->head);
        EXPECT_EQ(got.failure->head->status, 200);
        // Only refusals made at the head promise that nothing reached the sink; a short read may
        // have passed bytes on first.
        if (c.refusal.starts_with(ambiguous)) {
            EXPECT_EQ(received, "") << "a byte of the body was passed on";
        }
    }

    // An error status keeps its own failure whatever its length says; so do heads of no body.
    test_support::RawResponseServer missing(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 5000\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here!");
    // With conflicting lengths the 404 still fails as a status error, and the 204, which has no
    // body, succeeds with an empty one.
    auto status = client()->get(missing.url());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure->kind, ErrorKind::status);
    test_support::RawResponseServer empty(
        "HTTP/1.1 204 No Content\r\nContent-Length: 5000\r\nContent-Length: 9\r\nConnection: close\r\n\r\n");
    auto no_body = client()->get(empty.url());
    ASSERT_OK(no_body);
    EXPECT_EQ(no_body.value->head.status, 204);
    EXPECT_EQ(no_body.value->body, "");
}

// The length is that of the final response: a redirect's own body does not count in it.
TEST_F(HttpClientTest, TheFinalResponsesLengthIsCheckedAfterARedirect) {
    // The target's length 5 frames "final"; the 12-byte body of the 302 must not be counted or
    // checked against it.
    test_support::RawResponseServer target("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfinal");
    test_support::RawResponseServer moved("HTTP/1.1 302 Found\r\nLocation: " + target.url() +
                                          "\r\nContent-Length: 12\r\nConnection: close\r\n\r\nmoved there!");
    auto got = client()->get(moved.url());
    ASSERT_OK(got);
    EXPECT_EQ(got.value->body, "final");
    // head.url reports the last hop's address, not the one asked for.
    EXPECT_EQ(got.value->head.url, target.url());
}

TEST_F(HttpClientTest, ErrorStatusesFailWithTheirTextAndNoCredentials) {
    // Built from the live port so the expected texts match the URLs the client reports.
    const std::string authority = "127.0.0.1:" + std::to_string(server_->port());
    struct Case {
        const char* path;
        long status;
        std::string text;
    };
    const Case cases[] = {
        {"/missing", 404, "HTTP status client error (404 Not Found) for url (http://" + authority + "/missing)"},
        // The error status wins over the broken coding of its body.
        {"/unavailable", 503,
         "HTTP status server error (503 Service Unavailable) for url (http://" + authority + "/unavailable)"},
    };
    auto shared = client();
    for (const auto& c : cases) {
        // The user and password in the URL must not appear in the failure text, which keeps only
        // host, port and path.
        auto got = shared->get("http://reader:s3cret@" + authority + c.path);
        ASSERT_FALSE(got.ok()) << c.path;
        EXPECT_EQ(got.failure->kind, ErrorKind::status);
        EXPECT_EQ(got.failure->status, c.status);
        EXPECT_EQ(got.failure->text, c.text);
        EXPECT_TRUE(got.failure->head_received);
        ASSERT_TRUE(got.failure->head);
        EXPECT_EQ(got.failure->head->status, c.status);
    }
    // status_text strips credentials the same way: "u:p@" goes and the rest of the URL stays.
    EXPECT_EQ(Client::status_text(418, "https://u:p@h.test/x"),
              "HTTP status client error (418 I'm a teapot) for url (https://h.test/x)");
}

// The client announces three codings by default, and each served coding decodes to kText while the
// head still names the coding.
TEST_F(HttpClientTest, DecodesContentCodingsItAnnounces) {
    auto shared = client();
    auto announced = shared->get(url("/accept-encoding"));
    ASSERT_OK(announced);
    EXPECT_EQ(announced.value->body, "gzip, br, deflate");
    for (const char* coding : {"gzip", "deflate", "br"}) {
        auto got = shared->get(url(std::string("/enc/") + coding));
        ASSERT_OK(got) << coding;
        EXPECT_EQ(got.value->body, kText) << coding;
        EXPECT_EQ(got.value->head.header("content-encoding"), coding);
    }
}

// Decoding fails after the head arrived, so the failure carries that head with its
// Content-Encoding.
TEST_F(HttpClientTest, BrokenContentCodingIsADecodeFailure) {
    auto got = client()->get(url("/garbage"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.failure->kind, ErrorKind::decode) << got.failure->text;
    EXPECT_TRUE(got.failure->head_received);
    ASSERT_TRUE(got.failure->head);
    EXPECT_EQ(got.failure->head->header("content-encoding"), "gzip");
}

// Changing Accept-Encoding, on the client or per request, only changes what is sent: a response
// labelled gzip still decodes.
TEST_F(HttpClientTest, AcceptEncodingOverrideIsSentAndLabelledBodiesStillDecode) {
    ClientOptions identity;
    identity.accept_encoding = "identity";
    auto raw = client(identity);
    auto sent = raw->get(url("/accept-encoding"));
    ASSERT_OK(sent);
    EXPECT_EQ(sent.value->body, "identity");
    auto decoded = raw->get(url("/enc/gzip"));
    ASSERT_OK(decoded);
    EXPECT_EQ(decoded.value->body, kText);

    // A per-request header of the same name replaces the client's default value.
    auto per_request = client()->get(url("/accept-encoding"), {{"Accept-Encoding", "identity"}});
    ASSERT_OK(per_request);
    EXPECT_EQ(per_request.value->body, "identity");
}

TEST_F(HttpClientTest, FollowsRedirectsButNotLoopsOrOtherProtocols) {
    auto shared = client();
    auto followed = shared->get(url("/redirect-twice"));
    ASSERT_OK(followed);
    EXPECT_EQ(followed.value->body, kText);
    EXPECT_EQ(followed.value->head.url, url("/text"));

    // A loop and a non-HTTP target both fail as request errors, and head_received stays false for
    // each.
    for (const char* path : {"/loop", "/to-file"}) {
        auto got = shared->get(url(path));
        ASSERT_FALSE(got.ok()) << path;
        EXPECT_EQ(got.failure->kind, ErrorKind::request) << path << ": " << got.failure->text;
        EXPECT_FALSE(got.failure->head_received) << path;
    }
}

TEST_F(HttpClientTest, SchemeRedirectAndBodyOptionsBoundTheRequest) {
    ClientOptions https_only;
    https_only.schemes = Schemes::https_only;
    ClientOptions no_http_redirects;
    no_http_redirects.redirect_schemes = Schemes::https_only;
    ClientOptions one_redirect;
    one_redirect.max_redirects = 1;
    RequestOptions exact_fit;
    exact_fit.max_body_bytes = kText.size();
    RequestOptions one_short;
    one_short.max_body_bytes = kText.size() - 1;
    // The same limit as one_short, applied to /enc/gzip, whose wire body is 23 bytes longer than
    // kText; the failure must still be too_large.
    RequestOptions decoded_short;  // the limit counts decoded bytes
    decoded_short.max_body_bytes = kText.size() - 1;

    struct Case {
        const char* what;
        ClientOptions client;
        std::string path;
        RequestOptions request;
        std::optional<ErrorKind> failure;  // none: the body is kText
    };
    // With max_redirects at 1, /redirect (one hop) passes and /redirect-twice (two hops) fails;
    // the https-only redirect rule leaves a direct http request alone.
    const Case cases[] = {
        {"defaults", {}, "/redirect", {}, std::nullopt},
        {"https only refuses http", https_only, "/text", {}, ErrorKind::request},
        {"https-only redirects refuse an http hop", no_http_redirects, "/redirect", {}, ErrorKind::request},
        {"direct request unaffected by redirect schemes", no_http_redirects, "/text", {}, std::nullopt},
        {"one redirect allowed", one_redirect, "/redirect", {}, std::nullopt},
        {"two redirects over the cap", one_redirect, "/redirect-twice", {}, ErrorKind::request},
        {"body exactly at the limit", {}, "/text", exact_fit, std::nullopt},
        {"body one byte over", {}, "/text", one_short, ErrorKind::too_large},
        {"decoded body over", {}, "/enc/gzip", decoded_short, ErrorKind::too_large},
    };
    // Each case builds its own client, so one option set never carries into the next; every
    // failure must carry a non-empty reason.
    for (const auto& c : cases) {
        auto got = client(c.client)->get(url(c.path), {}, c.request);
        if (!c.failure) {
            ASSERT_OK(got) << c.what;
            EXPECT_EQ(got.value->body, kText) << c.what;
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.what;
        EXPECT_EQ(got.failure->kind, *c.failure) << c.what << ": " << got.failure->text;
        EXPECT_FALSE(got.failure->reason.empty()) << c.what;
    }
    // The too_large text names the URL, and the head had arrived before the cap was reached.
    auto too_large = client()->get(url("/text"), {}, one_short);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.failure->text, "response body too large for url (" + url("/text") + ")");
    EXPECT_TRUE(too_large.failure->head_received);
}

// Asking for identity keeps the wire length equal to kText's, so each progress call must see that
// total and the chunks must add up to it.
TEST_F(HttpClientTest, ProgressSeesEveryPieceAndTheDeclaredLength) {
    std::size_t received = 0;
    std::vector<std::optional<std::size_t>> totals;
    RequestOptions watched;
    watched.progress = [&](std::size_t chunk, std::optional<std::size_t> total) {
        received += chunk;
        totals.push_back(total);
    };
    // Unencoded, so the declared length is the body's; the redirect's own head does not count.
    auto got = client()->get(url("/redirect"), {{"Accept-Encoding", "identity"}}, watched);
    ASSERT_OK(got);
    EXPECT_EQ(received, kText.size());
    ASSERT_FALSE(totals.empty());
    for (const auto& total : totals) EXPECT_EQ(total, std::optional<std::size_t>(kText.size()));

    // user_agent replaces the User-Agent sent; the route echoes it back.
    ClientOptions named;
    named.user_agent = "probe/1";
    auto agent = client(named)->get(url("/user-agent"));
    ASSERT_OK(agent);
    EXPECT_EQ(agent.value->body, "probe/1");
}

// With a one-second total limit, /no-head times out before any head and /stall after its head and
// first bytes; head_received tells the two apart.
TEST_F(HttpClientTest, TotalLimitTellsWhetherTheHeadArrived) {
    ClientOptions quick;
    quick.total_timeout = 1000ms;
    auto shared = client(quick);

    // The handler blocks from here until the release_handlers call below.
    arm_slow_handlers();
    auto no_head = shared->get(url("/no-head"));
    ASSERT_FALSE(no_head.ok());
    EXPECT_EQ(no_head.failure->kind, ErrorKind::timeout) << no_head.failure->text;
    EXPECT_FALSE(no_head.failure->head_received);
    release_handlers();

    arm_slow_handlers();
    auto stalled = shared->get(url("/stall"));
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.failure->kind, ErrorKind::timeout) << stalled.failure->text;
    EXPECT_TRUE(stalled.failure->head_received);
    release_handlers();
}

// With a sink, the decoded pieces go to it and the result body stays empty.
TEST_F(HttpClientTest, ASinkTakesTheBodyInPiecesAndMayStopIt) {
    std::string received;
    RequestOptions streamed;
    streamed.sink = [&](std::string_view piece) {
        received += piece;
        return true;
    };
    auto got = client()->get(url("/enc/gzip"), {}, streamed);
    ASSERT_OK(got);
    EXPECT_EQ(received, kText);
    EXPECT_TRUE(got.value->body.empty()) << "held as well as passed on";

    // A refusal of the receiver is its own kind of failure, not a decoding one.
    RequestOptions refusing;
    // A sink that returns false on the first piece ends the transfer as a sink failure, for a
    // plain and a coded body alike.
    refusing.sink = [](std::string_view) { return false; };
    for (const char* path : {"/text", "/enc/gzip"}) {
        auto stopped = client()->get(url(path), {}, refusing);
        ASSERT_FALSE(stopped.ok()) << path;
        EXPECT_EQ(stopped.failure->kind, ErrorKind::sink) << path << ": " << stopped.failure->text;
        EXPECT_TRUE(stopped.failure->head_received) << path;
    }
}

TEST_F(HttpClientTest, ACompressionBombMeetsTheTotalLimitAndTheBodyCap) {
    // Decoding one read of this body takes the better part of a minute; the limit
    // must end it there and then, not when curl next reads from the network.
    ASSERT_FALSE(brotli_bomb().empty());  // made before the clock starts
    // 300 ms is far below the decoding time, so a timeout here shows the limit is checked while
    // decoding.
    ClientOptions quick;
    quick.total_timeout = 300ms;
    std::uint64_t received = 0;
    RequestOptions counting;
    counting.sink = [&](std::string_view piece) {
        received += piece.size();
        return true;
    };
    auto late = client(quick)->get(url("/bomb"), {}, counting);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.failure->kind, ErrorKind::timeout) << late.failure->text;
    // 4 GiB is a small share of the 64 GiB the bomb expands to; staying under it shows decoding
    // stopped at the limit.
    EXPECT_LT(received, std::uint64_t(4) << 30) << "decoding went on past the limit";
    EXPECT_TRUE(late.failure->head_received);
    EXPECT_NE(late.failure->text.find("Operation timed out after "), std::string::npos) << late.failure->text;

    RequestOptions capped;
    // A 1 MiB cap on decoded bytes ends the same body as too_large, with no time limit set.
    capped.max_body_bytes = 1 << 20;
    auto large = client()->get(url("/bomb"), {}, capped);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.failure->kind, ErrorKind::too_large) << large.failure->text;
}

// Each address fails before any head: one unparsable, two unsupported schemes, and a port that
// refuses connections.
TEST_F(HttpClientTest, UnusableAddressesFailBeforeAnyExchange) {
    // A bound socket that never listens: connecting to it is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // sin_port is zero after value-initialisation, so bind takes a free port and getsockname reads
    // it back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    auto shared = client();
    for (const std::string& address : {std::string("not an address"), std::string("ftp://127.0.0.1/x"),
                                       std::string("file:///etc/passwd"), refused}) {
        auto got = shared->get(address);
        ASSERT_FALSE(got.ok()) << address;
        EXPECT_EQ(got.failure->kind, ErrorKind::request) << address << ": " << got.failure->text;
        EXPECT_FALSE(got.failure->head_received);
    }
    // The socket is closed only after the requests, so the port stays bound, and refusing,
    // throughout.
    close(fd);
}

// Eight threads each make six requests on one client, alternating /text and /enc/br; each thread
// counts in its own slot of good, so no counter is shared.
TEST_F(HttpClientTest, OneClientServesManyThreads) {
    auto shared = client();
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                auto got = shared->get(url(i % 2 ? "/enc/br" : "/text"));
                if (got.ok() && got.value->body == kText) ++good[static_cast<std::size_t>(t)];
            }
        });
    for (auto& th : threads) th.join();
    // Every request in every thread must have produced kText: six per thread.
    EXPECT_EQ(good, std::vector<int>(8, 6));
}

}  // namespace
