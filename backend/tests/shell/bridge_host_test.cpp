/*
 * Runs the built catalog_bridge_host as a child process and talks to it over loopback HTTP. The
 * BridgeHost fixture spawns it with pipes on its standard input and output and an environment of
 * throwaway folders. It reads the one address line the child prints and takes the origin, port and
 * token from it. Tests cover the token, the 403 for bad headers, command routing, the nesting
 * limit, the served page and events pushed over a server-sent stream. Destroying the fixture
 * closes the child's input, waits for it to exit and deletes the folders.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using nlohmann::json;

// The bridge host in isolated folders; stops when its standard input closes.
class BridgeHost {
public:
    BridgeHost() {
        // The process id keeps parallel test processes out of each other's folders. Tests in one
        // process run one after another, and each fixture removes the folder when done.
        base_ = std::filesystem::temp_directory_path() / ("bridge-host-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(base_ / "data");
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads from in[0] and writes to out[1]. Closing its copies of the parent's ends
        // means that closing stdin_ later really gives it end of input.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // HOME and the XDG folders point into the temp folder, every proxy variable points at a
        // local port, and PATH is fixed. So the child does not inherit the test runner's own
        // environment.
        std::vector<std::string> env_lines = {"HOME=" + base_.string(), "XDG_DATA_HOME=" + (base_ / "data").string(),
                                              "XDG_CONFIG_HOME=" + (base_ / "config").string(),
                                              "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9",
                                              "ALL_PROXY=http://127.0.0.1:9", "PATH=/usr/bin:/bin"};
        // envp holds pointers into env_lines, which must stay alive until posix_spawn has used
        // them.
        std::vector<char*> envp;
        for (auto& line : env_lines) envp.push_back(line.data());
        envp.push_back(nullptr);
        std::string exe = BUILD_DIR "/catalog_bridge_host";
        char* argv[] = {exe.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // With out[1] closed here, the read below ends if the child exits without printing a line.
        close(out[1]);
        stdin_ = in[1];
        // Reading one byte at a time stops exactly at the newline of the address line.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        address = line;
        const auto fragment = line.find("#bridge=");
        const auto port_end = line.find('/', 7 + std::string("127.0.0.1:").size());
        origin = line.substr(0, port_end);
        // 8 is the length of #bridge=. An address without it leaves the token empty.
        token = fragment == std::string::npos ? "" : line.substr(fragment + 8);
        port = std::atoi(origin.substr(origin.rfind(':') + 1).c_str());
    }
    // Closing the child's input tells it to stop, and waitpid reaps it before its folders are
    // removed.
    ~BridgeHost() {
        close(stdin_);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::filesystem::remove_all(base_);
    }

    httplib::Result invoke(const json& body, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", port);
        return client.Post("/__bridge/invoke", headers, body.dump(), "application/json");
    }
    httplib::Headers good_headers() const { return {{"X-Bridge-Token", token}, {"Origin", origin}}; }
    // A failed request or any status other than 200 gives null, so the caller's comparison fails
    // rather than parse throwing.
    json call(const std::string& cmd, json payload = json::object()) {
        auto res = invoke({{"cmd", cmd}, {"payload", payload}}, good_headers());
        if (!res || res->status != 200) return nullptr;
        return json::parse(res->body);
    }

    std::string address, origin, token;
    int port = 0;

private:
    std::filesystem::path base_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

TEST(BridgeHost, AnnouncesItsAddressWithAToken) {
    BridgeHost host;
    EXPECT_TRUE(host.address.starts_with("http://127.0.0.1:")) << host.address;
    EXPECT_NE(host.address.find("/index.html#bridge="), std::string::npos);
    EXPECT_EQ(host.token.size(), 32u);
    EXPECT_EQ(host.token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(BridgeHost, AcceptsCallsOnlyWithTokenAndOwnOrigin) {
    BridgeHost host;
    const json body = {{"cmd", "plugin:app|version"}, {"payload", json::object()}};
    auto good = host.invoke(body, host.good_headers());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    EXPECT_EQ(json::parse(good->body), json({{"ok", true}, {"value", "1.5.20"}}));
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

// An unknown plugin command is refused by the ACL, while an unknown plain command is reported as
// not found.
TEST(BridgeHost, RoutesThroughTheSamePermissionCheckAndCommands) {
    BridgeHost host;
    EXPECT_EQ(host.call("plugin:process|restart"),
              json({{"ok", false}, {"error", "Command plugin:process|restart not allowed by ACL"}}));
    EXPECT_EQ(host.call("plugin:nothing|here"), json({{"ok", false}, {"error", "Command plugin:nothing|here not allowed by ACL"}}));
    EXPECT_EQ(host.call("no_such_command"), json({{"ok", false}, {"error", "Command no_such_command not found"}}));
    EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", "ftp://x.example"}})["error"], "Not allowed to open url ftp://x.example");
    // The opener records instead of launching.
    EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", "https://forja.tamvik-pecas.example/"}})["ok"], true);
    httplib::Client client("127.0.0.1", host.port);
    auto opened = client.Get("/__bridge/opened", {{"X-Bridge-Token", host.token}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::parse(opened->body), json::parse(R"([{"action":"open","target":"https://forja.tamvik-pecas.example/"}])"));
    auto init = host.call("init_app");
    EXPECT_EQ(init["ok"], true) << init.dump();
}

TEST(BridgeHost, RefusesCallsNestedTooDeepAndKeepsServing) {
    BridgeHost host;
    httplib::Client client("127.0.0.1", host.port);
    // The body's own object and the payload's are two of the levels.
    auto greet_nested = [&](std::size_t levels) {
        // For 256 levels the payload holds 254 nested lists inside name. That passes the depth
        // check, and greet then rejects the list's type. 257 and 100000 levels are refused with
        // status 200 and the depth error.
        const std::size_t inner = levels - 2;
        return client.Post("/__bridge/invoke", host.good_headers(),
                           R"({"cmd":"greet","payload":{"name":)" + std::string(inner, '[') + std::string(inner, ']') + "}}",
                           "application/json");
    };
    auto at_limit = greet_nested(256);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(json::parse(at_limit->body)["error"],
              "invalid args `name` for command `greet`: invalid type: sequence, expected a string");
    for (std::size_t levels : {257, 100000}) {
        auto refused = greet_nested(levels);
        ASSERT_TRUE(refused) << levels;
        EXPECT_EQ(refused->status, 200);
        EXPECT_EQ(json::parse(refused->body), json({{"ok", false}, {"error", "JSON nested deeper than 256 levels"}}));
    }
    EXPECT_EQ(host.call("greet", {{"name", "Ana"}})["ok"], true);
}

TEST(BridgeHost, ServesThePageWithItsPolicyAndPushesEvents) {
    BridgeHost host;
    httplib::Client client("127.0.0.1", host.port);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->get_header_value("Content-Security-Policy").starts_with("default-src 'self'; script-src 'self'"));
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
        // Chunks build up until a data: line and the blank line ending that event are both seen.
        // Returning false then ends the stream, and done keeps set_value from running twice, which
        // would throw.
        sse.Get(("/__bridge/events?token=" + host.token).c_str(), [&](const char* data, std::size_t size) {
            buffer.append(data, size);
            if (auto at = buffer.find("data: "); at != std::string::npos && buffer.find("\n\n", at) != std::string::npos) {
                // 6 is the length of data: with its space. The event text runs from there to the
                // blank line.
                first_event.set_value(buffer.substr(at + 6, buffer.find("\n\n", at) - at - 6));
                done = true;
            }
            return !done;
        });
    });
    // The stream is open once the host's keep-alive or the event arrives; emit until it is seen.
    std::future_status status = std::future_status::timeout;
    // An event emitted before the stream opens may go unseen, so emission repeats up to 50 times
    // with a 100 ms wait each, about five seconds in all.
    for (int i = 0; i < 50 && status != std::future_status::ready; ++i) {
        host.call("plugin:event|emit", {{"event", "images_downloaded"}, {"payload", {{"downloaded", 2}, {"errors", 0}}}});
        status = got.wait_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(json::parse(got.get()), json::parse(R"({"event":"images_downloaded","payload":{"downloaded":2,"errors":0}})"));
    listener.join();
}

}  // namespace
