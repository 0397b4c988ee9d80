/*
 * Starts catalog_bridge_host as a child process, with its home and XDG folders in a per-process
 * temporary directory and its HTTPS proxies pointed at a loopback address, and checks what the
 * host does over HTTP. `BridgeHost` ties the lifetime of those folders to the process and adds
 * helpers that send calls carrying the token and origin the host announced. `RawClient` speaks raw
 * bytes on a socket, so tests can drip headers, declare huge bodies, or hold streams open. The
 * tests cover access rules, command routing, encoding, nesting and size limits, error bodies, the
 * served page, server-sent events, the cap on streams, slow clients, and prompt shutdown.
 */
#include "common/bridge_host_process.h"
#include "common/files.h"
#include "common/malformed_messages.h"
#include "util/base64.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// The folders the host runs in, made before it starts and removed after it has ended.
struct HostFolders {
    // The folder is keyed by process id, so hosts run one after another in the same test binary
    // reuse the same path; each host removes it when it ends.
    HostFolders() { std::filesystem::create_directories(base / "data"); }
    ~HostFolders() { std::filesystem::remove_all(base); }
    std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("bridge-host-test-" + std::to_string(getpid()));
};

// The bridge host in isolated folders; stops when its standard input closes.
class BridgeHost : private HostFolders, public test_support::BridgeHostProcess {
public:
    // HOME and the XDG variables keep every write inside the test folder, the proxy variables send
    // any outgoing HTTPS to a loopback address, and PATH is cut down to the system folders.
    BridgeHost()
        : BridgeHostProcess(BUILD_DIR "/catalog_bridge_host",
                            {"HOME=" + base.string(), "XDG_DATA_HOME=" + (base / "data").string(),
                             "XDG_CONFIG_HOME=" + (base / "config").string(), "https_proxy=http://127.0.0.1:9",
                             "HTTPS_PROXY=http://127.0.0.1:9", "ALL_PROXY=http://127.0.0.1:9", "PATH=/usr/bin:/bin"}) {
        EXPECT_TRUE(started()) << "the bridge host printed no address";
    }

    // Opens a new client for every call. The Result is empty when the connection fails, and tests
    // check it with ASSERT_TRUE before reading it.
    httplib::Result invoke(const json& body, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", port);
        return client.Post("/__bridge/invoke", headers, body.dump(), "application/json");
    }
    httplib::Headers good_headers() const { return {{"X-Bridge-Token", token}, {"Origin", origin}}; }
    // Gives null for a transport failure or any status other than 200, so equality checks against
    // expected objects fail instead of reading a missing response.
    json call(const std::string& cmd, json payload = json::object()) {
        auto res = invoke({{"cmd", cmd}, {"payload", payload}}, good_headers());
        if (!res || res->status != 200) return nullptr;
        return json::parse(res->body);
    }

    std::string events_path() const { return "/__bridge/events?token=" + token; }
    // Builds a complete request head with the good token and origin. Each extra header must end in
    // CRLF, the final CRLF closes the head, and the caller appends the body.
    std::string invoke_head(const std::string& extra_headers) const {
        return "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Bridge-Token: " + token +
               "\r\nOrigin: " + origin + "\r\nContent-Type: application/json\r\n" + extra_headers + "\r\n";
    }
};

// A client on a bare loopback socket, to be as slow or as rude as a test needs.
class RawClient {
public:
    // The connect result is recorded rather than thrown, so a test can assert on connected().
    explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send_text(const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            // MSG_NOSIGNAL makes a send to a socket the host has closed return an error instead of
            // raising SIGPIPE in the test; false means the host cut the connection.
            const auto n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What arrived until `marker` was seen, the peer closed, or `limit` passed (one look at least).
    std::string read_until(const std::string& marker, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // `received_` keeps everything across calls, so a marker seen earlier returns at once, and
        // the result is the whole stream so far, not only the new bytes.
        while (received_.find(marker) == std::string::npos && !closed_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd watched{fd_, POLLIN, 0};
            // Each poll waits between 0 and 50 ms, so a 10 s limit takes many short looks and a
            // limit of 0 still takes one.
            if (poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50))) > 0) {
                char buffer[4096];
                const auto n = recv(fd_, buffer, sizeof buffer, 0);
                // A zero or negative recv ends every later read on this client.
                if (n <= 0) closed_ = true;
                else received_.append(buffer, static_cast<std::size_t>(n));
            } else if (std::chrono::steady_clock::now() >= until) {
                break;
            }
        }
        return received_;
    }
    bool closed_within(std::chrono::seconds limit) {
        // The marker contains a NUL byte, which never appears in the host's HTTP text, so the read
        // lasts until the peer closes or the limit passes.
        read_until(std::string(1, '\0') + "never", limit);
        return closed_;
    }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

// First line of a response, without its CRLF; the whole text when there is no CRLF.
std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

TEST(BridgeHost, AnnouncesItsAddressWithAToken) {
    BridgeHost host;
    EXPECT_TRUE(host.address.starts_with("http://127.0.0.1:")) << host.address;
    EXPECT_NE(host.address.find("/index.html#bridge="), std::string::npos);
    // The token is 32 lowercase hex characters.
    EXPECT_EQ(host.token.size(), 32u);
    EXPECT_EQ(host.token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(BridgeHost, AcceptsCallsOnlyWithTokenAndOwnOrigin) {
    BridgeHost host;
    const json body = {{"cmd", "plugin:app|version"}, {"payload", json::object()}};
    // A good request succeeds first, so each 403 below comes from the headers alone.
    auto good = host.invoke(body, host.good_headers());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    EXPECT_EQ(json::parse(good->body), json({{"ok", true}, {"value", APP_VERSION}}));
    // Refused are: no token, no origin, a wrong token, a foreign origin, and "localhost" naming
    // the same port, so the origin must match exactly.
    const httplib::Headers refused[] = {
        {{"Origin", host.origin}},
        {{"X-Bridge-Token", host.token}},
        {{"X-Bridge-Token", std::string(32, '0')}, {"Origin", host.origin}},
        {{"X-Bridge-Token", host.token}, {"Origin", "http://evil.example"}},
        {{"X-Bridge-Token", host.token}, {"Origin", "http://localhost:" + std::to_string(host.port)}},
    };
    for (const auto& headers : refused) {
        auto res = host.invoke(body, headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
}

TEST(BridgeHost, RoutesThroughTheSamePermissionCheckAndCommands) {
    BridgeHost host;
    // An unknown plugin command fails the ACL check, while an unknown plain command is reported as
    // not found.
    EXPECT_EQ(host.call("plugin:process|restart"),
              json({{"ok", false}, {"error", "Command plugin:process|restart not allowed by ACL"}}));
    EXPECT_EQ(host.call("plugin:nothing|here"),
              json({{"ok", false}, {"error", "Command plugin:nothing|here not allowed by ACL"}}));
    EXPECT_EQ(host.call("no_such_command"), json({{"ok", false}, {"error", "Command no_such_command not found"}}));
    EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", "ftp://x.example"}})["error"],
              "Not allowed to open url ftp://x.example");
    // The opener records instead of launching.
    EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", "https://forja.tamvik-pecas.example/"}})["ok"], true);
    httplib::Client client("127.0.0.1", host.port);
    // The opener endpoint lists what was recorded, each item as an action and a target.
    auto opened = client.Get("/__bridge/opened", {{"X-Bridge-Token", host.token}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::parse(opened->body),
              json::parse(R"([{"action":"open","target":"https://forja.tamvik-pecas.example/"}])"));
    auto init = host.call("init_app");
    EXPECT_EQ(init["ok"], true) << init.dump();
}

TEST(BridgeHost, AnswersUncompressedWhateverTheClientOffers) {
    BridgeHost host;
    const json body = {{"cmd", "init_app"}, {"payload", json::object()}};
    auto plain = host.invoke(body, host.good_headers());
    ASSERT_TRUE(plain);
    httplib::Client client("127.0.0.1", host.port);
    // With decompression off, the client cannot hide a compressed answer, so the missing header
    // and the identical body really do show plain bytes.
    client.set_decompress(false);
    auto headers = host.good_headers();
    headers.emplace("Accept-Encoding", "br, gzip");
    auto offered = client.Post("/__bridge/invoke", headers, body.dump(), "application/json");
    ASSERT_TRUE(offered);
    EXPECT_FALSE(offered->has_header("Content-Encoding")) << offered->get_header_value("Content-Encoding");
    EXPECT_EQ(offered->body, plain->body);
    auto page = client.Get("/", {{"Accept-Encoding", "br, gzip"}});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Content-Encoding")) << page->get_header_value("Content-Encoding");
}

TEST(BridgeHost, RefusesCallsNestedTooDeepAndKeepsServing) {
    BridgeHost host;
    httplib::Client client("127.0.0.1", host.port);
    // The body's own object and the payload's are two of the levels.
    auto greet_nested = [&](std::size_t levels) {
        // For 256 levels, inner is 254: 254 brackets plus the body and payload objects make 256.
        const std::size_t inner = levels - 2;
        return client.Post(
            "/__bridge/invoke", host.good_headers(),
            R"({"cmd":"greet","payload":{"name":)" + std::string(inner, '[') + std::string(inner, ']') + "}}",
            "application/json");
    };
    // At exactly the limit the text parses, and the command itself rejects the type.
    auto at_limit = greet_nested(256);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(json::parse(at_limit->body)["error"],
              "invalid args `name` for command `greet`: invalid type: sequence, expected a string");
    // One level over, or a hundred thousand, gets a 200 carrying a refusal rather than an HTTP
    // error, and the host still answers the greet call that follows.
    for (std::size_t levels : {257, 100000}) {
        auto refused = greet_nested(levels);
        ASSERT_TRUE(refused) << levels;
        EXPECT_EQ(refused->status, 200);
        EXPECT_EQ(json::parse(refused->body), json({{"ok", false}, {"error", "JSON nested deeper than 256 levels"}}));
    }
    EXPECT_EQ(host.call("greet", {{"name", "Ana"}})["ok"], true);
}

// A document of megabytes goes through as a call; a broken body with a long string in it
// is still refused with the parser's own words.
TEST(BridgeHost, CarriesALargeDocumentAndKeepsTheParsersErrors) {
    BridgeHost host;
    const auto folder = std::filesystem::temp_directory_path() / ("bridge-pdf-test-" + std::to_string(getpid()));
    std::string pdf = "%PDF-1.7\n";
    // Builds about 3 MiB of text, which base64 turns into a body of about 4 MiB.
    for (int i = 0; pdf.size() < (3u << 20); ++i) pdf += std::to_string(i) + (i % 13 == 0 ? "\n" : " ");
    const auto path = folder / "catalogo.pdf";
    EXPECT_EQ(host.call("save_pdf_base64", {{"path", path.string()}, {"dataBase64", util::base64_encode(pdf)}}),
              json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(test_support::read_file(path), pdf);
    std::filesystem::remove_all(folder);

    httplib::Client client("127.0.0.1", host.port);
    // The two payload members have no comma between them, after a string of 1 MiB, so the body
    // does not parse.
    const std::string broken =
        R"({"cmd":"save_pdf_base64","payload":{"dataBase64":")" + std::string(1u << 20, 'A') + R"(" "path":"x.pdf"}})";
    std::string error;
    try {
        // The expected error comes from the same nlohmann parser, so the host's body must match
        // its exact wording and position.
        error = json::parse(broken).dump();
    } catch (const json::parse_error& refusal) {
        error = refusal.what();
    }
    auto refused = client.Post("/__bridge/invoke", host.good_headers(), broken, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, "the body is not JSON: " + error);
}

// The host's refusals over HTTP: a message nested too deep is answered as a refused
// call; any other that is no message is a bad request carrying its text.
TEST(BridgeHost, AnswersEachMalformedMessageByItsStatus) {
    BridgeHost host;
    httplib::Client client("127.0.0.1", host.port);
    for (const auto& m : test_shell::malformed_messages()) {
        SCOPED_TRACE(m.name);
        auto res = client.Post("/__bridge/invoke", host.good_headers(), m.text, "application/json");
        ASSERT_TRUE(res);
        // Too-deep messages are answered as refused calls with status 200; every other malformed
        // message gets a 400 with its text as plain text.
        if (m.kind == shell::MessageRefusal::Kind::too_deep) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(json::parse(res->body), json({{"ok", false}, {"error", m.refusal}}));
        } else {
            EXPECT_EQ(res->status, 400);
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
            EXPECT_EQ(res->body, m.refusal);
        }
    }
    EXPECT_EQ(host.call("greet", {{"name", "Ana"}})["ok"], true);
    // A payload that is no object is a message whose payload has no members.
    auto listed = client.Post("/__bridge/invoke", host.good_headers(), R"({"cmd":"greet","payload":["Ana"]})",
                              "application/json");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
    EXPECT_EQ(json::parse(listed->body),
              json({{"ok", false},
                    {"error", "invalid args `name` for command `greet`: command greet missing required key name"}}));
}

TEST(BridgeHost, ServesThePageWithItsPolicyAndPushesEvents) {
    BridgeHost host;
    httplib::Client client("127.0.0.1", host.port);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->get_header_value("Content-Security-Policy").starts_with("default-src 'self'; script-src 'self'"));
    // A query string still reaches the file and keeps its JSON content type.
    auto branding = client.Get("/images/branding.json?v=1");
    ASSERT_TRUE(branding);
    EXPECT_EQ(branding->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(client.Get("/__bridge/events?token=wrong")->status, 403);

    std::promise<std::string> first_event;
    auto got = first_event.get_future();
    std::thread listener([&] {
        httplib::Client sse("127.0.0.1", host.port);
        std::string buffer;
        bool done = false;
        // The receiver returns false once a complete "data: " line ending in a blank line has
        // arrived, which ends the Get so the thread can be joined.
        sse.Get(("/__bridge/events?token=" + host.token).c_str(), [&](const char* data, std::size_t size) {
            buffer.append(data, size);
            if (auto at = buffer.find("data: ");
                at != std::string::npos && buffer.find("\n\n", at) != std::string::npos) {
                // Offset 6 skips "data: ", so the promise holds only the event's JSON.
                first_event.set_value(buffer.substr(at + 6, buffer.find("\n\n", at) - at - 6));
                done = true;
            }
            return !done;
        });
    });
    // The stream is open once the host's keep-alive or the event arrives; emit until it is seen.
    std::future_status status = std::future_status::timeout;
    // At most 50 tries of 100 ms, about 5 s in total; an emit made before the stream subscribes is
    // lost, so emitting goes on until one arrives.
    for (int i = 0; i < 50 && status != std::future_status::ready; ++i) {
        host.call("plugin:event|emit",
                  {{"event", "images_downloaded"}, {"payload", {{"downloaded", 2}, {"errors", 0}}}});
        status = got.wait_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(json::parse(got.get()),
              json::parse(R"({"event":"images_downloaded","payload":{"downloaded":2,"errors":0}})"));
    listener.join();
}

TEST(BridgeHost, OpenEventStreamsLeaveRoomForCallsAndEndWhenDropped) {
    BridgeHost host;
    const std::string request = "GET " + host.events_path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto open_stream = [&] {
        auto client = std::make_unique<RawClient>(host.port);
        EXPECT_TRUE(client->connected() && client->send_text(request));
        return client;
    };
    std::vector<std::unique_ptr<RawClient>> streams;
    // The host holds 64 open streams; the 65th gets a 503 whose body names the reason, and
    // ordinary calls still go through.
    for (int i = 0; i < 64; ++i) {
        streams.push_back(open_stream());
        ASSERT_EQ(status_line(streams.back()->read_until("\r\n\r\n", std::chrono::seconds(10))), "HTTP/1.1 200 OK")
            << "stream " << i;
    }
    auto one_too_many = open_stream();
    const auto refused = one_too_many->read_until("too many event streams", std::chrono::seconds(10));
    EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("too many event streams"), std::string::npos);
    EXPECT_EQ(host.call("plugin:app|version"), json({{"ok", true}, {"value", APP_VERSION}}));

    // Streams whose clients went away free their places.
    streams.clear();
    std::string status;
    // Closed sockets free their places only once the host notices, so this retries up to 100
    // times, 100 ms apart.
    for (int attempt = 0; attempt < 100 && status != "HTTP/1.1 200 OK"; ++attempt) {
        auto again = open_stream();
        status = status_line(again->read_until("\r\n\r\n", std::chrono::seconds(10)));
        if (status != "HTTP/1.1 200 OK") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST(BridgeHost, CutsARequestHeadThatDripsInSlowly) {
    BridgeHost host;
    RawClient dripping(host.port);
    ASSERT_TRUE(dripping.send_text("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // A header line well inside the per-read timeout each time; the whole head never ends.
    bool cut = false;
    // Up to 60 header lines, each followed by up to a second of waiting, so the host must cut the
    // unfinished head within about a minute. The test counts either a failed send or a close seen
    // as the cut.
    for (int line = 0; line < 60 && !cut; ++line) {
        cut = !dripping.send_text("X-Drip: " + std::to_string(line) + "\r\n") ||
              dripping.closed_within(std::chrono::seconds(1));
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(host.call("plugin:app|version")["ok"], true);
}

TEST(BridgeHost, RefusesAnOversizedBodyBeforeReadingIt) {
    BridgeHost host;
    RawClient declared(host.port);
    // Declares 1 GiB; the host must answer 413 from the header alone, naming its 128 MiB bound,
    // and then close.
    ASSERT_TRUE(declared.send_text(host.invoke_head("Content-Length: 1073741824\r\n")));
    const auto answer = declared.read_until("bytes", std::chrono::seconds(10));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large");
    EXPECT_NE(answer.find("the body is larger than 134217728 bytes"), std::string::npos) << answer;
    EXPECT_TRUE(declared.closed_within(std::chrono::seconds(10)));

    // Without a declared length the body is cut where it passes the bound.
    RawClient chunked(host.port);
    ASSERT_TRUE(chunked.send_text(host.invoke_head("Transfer-Encoding: chunked\r\n")));
    // Each chunk is 0x10000 bytes, or 64 KiB; 4000 of them are nearly twice the bound.
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    for (int sent = 0; sent < 4000 && chunked.send_text(chunk); ++sent) {
        // A zero limit takes one look per chunk, so sending stops as soon as the answer starts; a
        // failed send stops it too.
        if (!chunked.read_until("bytes", std::chrono::seconds(0)).empty()) break;
    }
    const auto cut = chunked.read_until("bytes", std::chrono::seconds(10));
    EXPECT_EQ(status_line(cut), "HTTP/1.1 413 Payload Too Large");
    EXPECT_NE(cut.find("the body is larger than 134217728 bytes"), std::string::npos);

    // A body within the bound still carries a call, also chunked.
    RawClient small(host.port);
    const std::string call = R"({"cmd":"plugin:app|version"})";
    ASSERT_TRUE(
        small.send_text(host.invoke_head("Transfer-Encoding: chunked\r\n") + "1c\r\n" + call + "\r\n0\r\n\r\n"));
    EXPECT_NE(
        small.read_until(APP_VERSION, std::chrono::seconds(10)).find(R"({"ok":true,"value":")" APP_VERSION R"("})"),
        std::string::npos);
}

TEST(BridgeHost, StopsPromptlyWithSlowClientsAttached) {
    BridgeHost host;
    // Three clients hang on the host: an open event stream, an idle connection that never sends,
    // and a head that gets one more header every 500 ms.
    RawClient stream(host.port), idle(host.port), dripping(host.port);
    ASSERT_TRUE(stream.send_text("GET " + host.events_path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(status_line(stream.read_until("\r\n\r\n", std::chrono::seconds(10))), "HTTP/1.1 200 OK");
    ASSERT_TRUE(dripping.send_text("GET / HTTP/1.1\r\n"));
    std::atomic<bool> done = false;
    std::thread drip([&] {
        for (int line = 0; !done && dripping.send_text("X-Drip: " + std::to_string(line) + "\r\n"); ++line)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    // The host must end within 8 s despite them. The drip loop ends on `done` or on the first
    // failed send, after which the thread is joined.
    EXPECT_TRUE(host.stopped_within(std::chrono::seconds(8)));
    done = true;
    drip.join();
}

}  // namespace
