// catalog_bridge_host: the application's page and backend without the window,
// for browser tests and development. Serves the same AssetTable under the same
// serving rule and policy on 127.0.0.1 (a port the system picks) and carries the
// page's calls over HTTP to the same router and plug-ins, behind the same
// permission check; events and channel messages go back as Server-Sent Events.
//
//   catalog_bridge_host [--resource-dir DIR] [--update-feed URL] [--update-pubkey BASE64]
//                       [--dialog-save PATH]
//
// First line on standard output: the address to open, with the per-run token in
// its fragment. Calls are accepted only with that token and from the host's own
// origin. Runs until standard input closes or SIGTERM/SIGINT arrives.
//
// Nothing here reaches the desktop: opening an address is recorded (stderr and
// GET /__bridge/opened), the save dialog answers --dialog-save or null (cancel),
// installing an update is recorded instead of done. --update-feed may name a
// plain-http loopback test server.
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "context/asset_server.h"
#include "platform/app_dirs.h"
#include "platform/runtime.h"
#include "platform/shell_handle.h"
#include "shell/command_table.h"
#include "shell/plugins.h"
#include "shell/router.h"
#include "util/json_depth.h"

#include "guarded_server.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string compact(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// Server-Sent Events to every open stream, up to max_streams at once.
class EventHub {
public:
    struct Client {
        std::deque<std::string> queue;
        bool closed = false;
    };

    explicit EventHub(std::size_t max_streams) : max_streams_(max_streams) {}

    // Nothing when max_streams are open already.
    std::shared_ptr<Client> subscribe() {
        std::lock_guard lock(mutex_);
        if (clients_.size() >= max_streams_) return nullptr;
        auto client = std::make_shared<Client>();
        clients_.insert(client);
        return client;
    }
    void unsubscribe(const std::shared_ptr<Client>& client) {
        std::lock_guard lock(mutex_);
        clients_.erase(client);
    }
    void publish(const ordered_json& message) {
        const std::string data = compact(message);
        std::lock_guard lock(mutex_);
        for (const auto& client : clients_) client->queue.push_back(data);
        changed_.notify_all();
    }
    // The next message, or nothing after the wait (a keep-alive is sent then).
    std::optional<std::string> next(const std::shared_ptr<Client>& client, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return !client->queue.empty() || client->closed; });
        if (client->queue.empty()) return std::nullopt;
        auto message = std::move(client->queue.front());
        client->queue.pop_front();
        return message;
    }
    bool closed(const std::shared_ptr<Client>& client) {
        std::lock_guard lock(mutex_);
        return client->closed;
    }
    void close_all() {
        std::lock_guard lock(mutex_);
        for (const auto& client : clients_) client->closed = true;
        changed_.notify_all();
    }

private:
    const std::size_t max_streams_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::shared_ptr<Client>> clients_;
};

class BridgeDesktop : public shell::Desktop {
public:
    BridgeDesktop(EventHub& hub, std::optional<std::string> save_answer) : hub_(hub), save_answer_(std::move(save_answer)) {}

    util::Status open_external(const std::string& target) override {
        record("open", target);
        return {};
    }
    void save_dialog(const json& options, SaveDone done) override {
        record("save dialog", options.dump());
        done(save_answer_);
    }
    void send_channel(std::int64_t channel, const ordered_json& message) override {
        hub_.publish({{"channel", channel}, {"message", message}});
    }
    util::Status install_update(const std::filesystem::path& package) override {
        record("install update", package.string());
        // Nothing opens it here, so nothing is left behind: the package and its own folder.
        std::error_code ec;
        std::filesystem::remove(package, ec);
        std::filesystem::remove(package.parent_path(), ec);
        return {};
    }
    void exit_process(int code) override { record("exit", std::to_string(code)); }
    util::Status restart_process() override {
        record("restart", "");
        return {};
    }

    json recorded() {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

private:
    void record(const std::string& what, const std::string& detail) {
        std::fprintf(stderr, "catalog_bridge_host: %s (not carried out): %s\n", what.c_str(), detail.c_str());
        std::lock_guard lock(mutex_);
        recorded_.push_back({{"action", what}, {"target", detail}});
    }

    EventHub& hub_;
    std::optional<std::string> save_answer_;
    std::mutex mutex_;
    json recorded_ = json::array();
};

// Synchronous commands run one at a time on this thread, as on the window's event loop.
class MainLoop {
public:
    MainLoop() : thread_([this] { run(); }) {}
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_one();
    }

private:
    [[noreturn]] void run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

std::string random_token() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fputs("catalog_bridge_host: no random source\n", stderr);
        std::_Exit(1);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

bool same_token(const std::string& given, const std::string& token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

int usage() {
    std::fputs("usage: catalog_bridge_host [--resource-dir DIR] [--update-feed URL] [--update-pubkey BASE64] "
               "[--dialog-save PATH]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> resource_dir;
    std::optional<std::string> update_feed, update_pubkey, dialog_save;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--resource-dir") resource_dir = std::filesystem::path(value);
        else if (arg == "--update-feed") update_feed = value;
        else if (arg == "--update-pubkey") update_pubkey = value;
        else if (arg == "--dialog-save") dialog_save = value;
        else return usage();
    }
    if (!resource_dir) resource_dir = platform::executable_dir();

    // Signals are taken by one thread with sigwait; block them before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static const context::AppContext ctx = context::build_app_context();
    // Streams stay well under the connection cap, so calls always find room.
    static EventHub hub(64);
    static BridgeDesktop desktop(hub, dialog_save);
    static auto* runtime = new platform::Runtime();  // left to the process's end with its tasks
    static MainLoop main_loop;
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    for (const char* key : {"opener", "dialog", "process", "updater"}) plugins.push_back(shell::make_plugin(key));
    static shell::PluginHost host(ctx, std::move(plugins), desktop, *runtime);
    if (update_feed) {
        host.updater_options().endpoints = {*update_feed};
        host.updater_options().allow_loopback_http = true;
    }
    if (update_pubkey) host.updater_options().pubkey = *update_pubkey;
    static shell::Router router(shell::command_table(), *runtime, host.handler());
    static const auto app = platform::ShellHandle::from_process(resource_dir, [](std::string_view name, const ordered_json& payload) {
        hub.publish({{"event", std::string(name)}, {"payload", payload}});
        return true;
    }, std::shared_ptr<platform::Runtime>(runtime, [](platform::Runtime*) {}));

    const std::string token = random_token();
    static devtools::GuardedServer server;
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fputs("catalog_bridge_host: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);

    auto authorised = [&token](const httplib::Request& req, const std::string& given) {
        (void)req;
        return same_token(given, token);
    };

    server.Post("/__bridge/invoke", [&](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& content) {
        std::string body;
        const auto max_body = server.limits().max_body_bytes;
        switch (devtools::read_body_within(req, content, max_body, body)) {
        case devtools::BodyRead::complete: break;
        case devtools::BodyRead::too_large:
            res.status = 413;
            res.set_content(devtools::body_too_large_message(max_body), "text/plain");
            return;
        case devtools::BodyRead::failed: res.status = 400; return;
        }
        if (!authorised(req, req.get_header_value("X-Bridge-Token")) || req.get_header_value("Origin") != origin) {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return;
        }
        if (auto shallow = util::json_depth::check(body); !shallow) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(compact(ordered_json{{"ok", false}, {"error", shallow.error()}}), "application/json");
            return;
        }
        json request;
        try {
            request = json::parse(body);
        } catch (const std::exception& error) {
            res.status = 400;
            res.set_content(std::string("the body is not JSON: ") + error.what(), "text/plain");
            return;
        }
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            res.status = 400;
            res.set_content("the body needs a command name in \"cmd\"", "text/plain");
            return;
        }
        json payload = request.contains("payload") && !request["payload"].is_null() ? request["payload"] : json::object();
        auto answered = std::make_shared<std::promise<shell::Reply>>();
        auto reply = answered->get_future();
        shell::Call call{request["cmd"].get<std::string>(), std::move(payload), app,
                         shell::Responder([answered](shell::Reply r) { answered->set_value(std::move(r)); })};
        main_loop.post([call = std::move(call)]() mutable {
            router.route(std::move(call), shell::CallOrigin{"main", true});
        });
        shell::Reply r = reply.get();
        ordered_json answer = r.ok ? ordered_json{{"ok", true}, {"value", r.value}}
                                   : ordered_json{{"ok", false}, {"error", r.value}};
        res.set_header("Cache-Control", "no-store");
        res.set_content(compact(answer), "application/json");
    });

    server.Get("/__bridge/events", [&](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, req.get_param_value("token"))) {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return;
        }
        auto client = hub.subscribe();
        if (!client) {
            res.status = 503;
            res.set_content("too many event streams", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [client](std::size_t, httplib::DataSink& sink) {
                if (hub.closed(client)) return false;
                auto message = hub.next(client, std::chrono::milliseconds(1000));
                const std::string chunk = message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
                return sink.write(chunk.data(), chunk.size());
            },
            [client](bool) { hub.unsubscribe(client); });
    });

    server.Get("/__bridge/opened", [&](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, req.get_header_value("X-Bridge-Token"))) {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return;
        }
        res.set_content(desktop.recorded().dump(), "application/json");
    });

    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        auto answer = context::serve_asset(*ctx.assets, ctx.csp, req.target);
        res.status = answer.status;
        if (answer.csp) res.set_header("Content-Security-Policy", *answer.csp);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(answer.body), answer.content_type);
    });

    std::cout << origin << "/index.html#bridge=" << token << std::endl;

    // A stop that comes before the server runs would be lost: wait for it to run first.
    auto stop = [] {
        hub.close_all();
        for (int i = 0; i < 1000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    };
    std::thread([stop] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        stop();
    }).detach();
    std::thread([stop, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        stop();
    }).detach();

    server.listen_after_bind();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
