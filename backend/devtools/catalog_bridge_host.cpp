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
#include "context/app_context.h"
#include "guarded_server.h"
#include "platform/app_dirs.h"
#include "recording_desktop.h"
#include "shell/app_host.h"
#include "shell/asset_server.h"
#include "util/mutex.h"
#include "util/wire_json.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Server-Sent Events to every open stream, up to max_streams at once.
class EventHub {
public:
    // Guarded by the hub's mutex_ and touched only in its functions below. The lock analysis
    // cannot name another object's mutex on a field, so it checks clients_ alone.
    struct Client {
        std::deque<std::string> queue;
        bool closed = false;
    };

    explicit EventHub(std::size_t max_streams) : max_streams_(max_streams) {}

    // Nothing when max_streams are open already.
    std::shared_ptr<Client> subscribe() {
        util::MutexLock lock(mutex_);
        if (clients_.size() >= max_streams_) return nullptr;
        auto client = std::make_shared<Client>();
        clients_.insert(client);
        return client;
    }
    void unsubscribe(const std::shared_ptr<Client>& client) {
        util::MutexLock lock(mutex_);
        clients_.erase(client);
    }
    void publish(const ordered_json& message) {
        const std::string data = util::wire_json(message);
        util::MutexLock lock(mutex_);
        for (const auto& client : clients_) client->queue.push_back(data);
        changed_.notify_all();
    }
    // The next message, or nothing after the wait (a keep-alive is sent then).
    std::optional<std::string> next(const std::shared_ptr<Client>& client, std::chrono::milliseconds wait) {
        util::MutexLock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + wait;
        while (client->queue.empty() && !client->closed && changed_.wait_until(mutex_, until)) {}
        if (client->queue.empty()) return std::nullopt;
        auto message = std::move(client->queue.front());
        client->queue.pop_front();
        return message;
    }
    bool closed(const std::shared_ptr<Client>& client) {
        util::MutexLock lock(mutex_);
        return client->closed;
    }
    void close_all() {
        util::MutexLock lock(mutex_);
        for (const auto& client : clients_) client->closed = true;
        changed_.notify_all();
    }

private:
    const std::size_t max_streams_;
    util::Mutex mutex_;
    util::ConditionVariable changed_;  // a message came, or every stream is closing
    std::set<std::shared_ptr<Client>> clients_ UTIL_GUARDED_BY(mutex_);
};

// Messages are read and synchronous commands run one at a time on this thread, as on the window's event loop.
class MainLoop {
public:
    MainLoop() : thread_([this] { run(); }) {}
    void post(std::function<void()> job) {
        util::MutexLock lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_one();
    }

private:
    [[noreturn]] void run() {
        while (true) {
            std::function<void()> job;
            {
                util::MutexLock lock(mutex_);
                while (jobs_.empty()) changed_.wait(mutex_);
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    util::Mutex mutex_;
    util::ConditionVariable changed_;  // a job was posted
    std::deque<std::function<void()>> jobs_ UTIL_GUARDED_BY(mutex_);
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
    std::fputs(
        "usage: catalog_bridge_host [--resource-dir DIR] [--update-feed URL] [--update-pubkey BASE64] "
        "[--dialog-save PATH]\n",
        stderr);
    return 2;
}

struct Options {
    std::optional<std::filesystem::path> resource_dir;
    std::optional<std::string> update_feed, update_pubkey, dialog_save;
};

// Nothing when the arguments are wrong.
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--resource-dir") options.resource_dir = std::filesystem::path(value);
        else if (arg == "--update-feed") options.update_feed = value;
        else if (arg == "--update-pubkey") options.update_pubkey = value;
        else if (arg == "--dialog-save") options.dialog_save = value;
        else return std::nullopt;
    }
    if (!options.resource_dir) options.resource_dir = platform::executable_dir();
    return options;
}

// Signals are taken by one thread with sigwait; they are blocked before any thread starts.
sigset_t block_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stop_signals;
}

// The application behind the server and what its handlers reach. Never destroyed:
// the process ends with _Exit, and background tasks may still use it.
struct Bridge {
    explicit Bridge(const Options& options)
        : context(context::build_app_context()),
          desktop("catalog_bridge_host", options.dialog_save,
                  [this](std::int64_t channel, const ordered_json& message) {
                      hub.publish({{"channel", channel}, {"message", message}});
                  }),
          host(context, shell::application_builder(), desktop, options.resource_dir,
               [this](std::string_view name, const ordered_json& payload) {
                   hub.publish({{"event", std::string(name)}, {"payload", payload}});
                   return true;
               }) {
        if (options.update_feed) {
            host.updater_options().endpoints = {*options.update_feed};
            host.updater_options().allow_loopback_http = true;
        }
        if (options.update_pubkey) host.updater_options().pubkey = *options.update_pubkey;
    }

    bool authorised(const std::string& given) const { return same_token(given, token); }

    const context::AppContext context;
    // Streams stay well under the connection cap, so calls always find room.
    EventHub hub{64};
    devtools::RecordingDesktop desktop;
    shell::AppHost host;
    MainLoop main_loop;
    const std::string token = random_token();
    devtools::GuardedServer server;
    std::string origin;  // set once the server is bound
};

void forbid(httplib::Response& res) {
    res.status = 403;
    res.set_content("forbidden", "text/plain");
}

// POST /__bridge/invoke: one call {cmd, payload} with the token, from the host's own origin.
void add_invoke_route(Bridge& bridge) {
    bridge.server.Post("/__bridge/invoke", [&bridge](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& content) {
        std::string body;
        const auto max_body = bridge.server.limits().max_body_bytes;
        switch (devtools::read_body_within(req, content, max_body, body)) {
            case devtools::BodyRead::complete: break;
            case devtools::BodyRead::too_large:
                res.status = 413;
                res.set_content(devtools::body_too_large_message(max_body), "text/plain");
                return;
            case devtools::BodyRead::failed: res.status = 400; return;
        }
        if (!bridge.authorised(req.get_header_value("X-Bridge-Token")) ||
            req.get_header_value("Origin") != bridge.origin)
            return forbid(res);
        auto answered = std::make_shared<std::promise<shell::MessageAnswer>>();
        auto answer_of = answered->get_future();
        bridge.main_loop.post([&bridge, body = std::move(body), answered]() mutable {
            bridge.host.answer_message(
                std::move(body), shell::CallOrigin{"main", true},
                [answered](shell::MessageAnswer answer) { answered->set_value(std::move(answer)); });
        });
        auto answer = answer_of.get();
        // A body that is no message at all is a bad request; one nested too deep is answered as a refused call.
        if (answer.refusal && answer.refusal->kind != shell::MessageRefusal::Kind::too_deep) {
            res.status = 400;
            res.set_content(answer.refusal->text, "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        // The answer moves into the response; set_content would copy it.
        res.body = std::move(answer.reply);
        res.set_header("Content-Type", "application/json");
    });
}

// GET /__bridge/events?token=...: events and channel messages as Server-Sent Events.
void add_events_route(Bridge& bridge) {
    bridge.server.Get("/__bridge/events", [&bridge](const httplib::Request& req, httplib::Response& res) {
        if (!bridge.authorised(req.get_param_value("token"))) return forbid(res);
        auto client = bridge.hub.subscribe();
        if (!client) {
            res.status = 503;
            res.set_content("too many event streams", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        EventHub& hub = bridge.hub;
        res.set_chunked_content_provider(
            "text/event-stream",
            [&hub, client](std::size_t, httplib::DataSink& sink) {
                if (hub.closed(client)) return false;
                auto message = hub.next(client, std::chrono::milliseconds(1000));
                const std::string chunk = message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
                return sink.write(chunk.data(), chunk.size());
            },
            [&hub, client](bool) { hub.unsubscribe(client); });
    });
}

// GET /__bridge/opened: what the desktop recorded instead of doing.
void add_opened_route(Bridge& bridge) {
    bridge.server.Get("/__bridge/opened", [&bridge](const httplib::Request& req, httplib::Response& res) {
        if (!bridge.authorised(req.get_header_value("X-Bridge-Token"))) return forbid(res);
        res.set_content(bridge.desktop.recorded().dump(), "application/json");
    });
}

// Every other GET: the page's assets, under the same serving rule and policy as the window's.
void add_asset_route(Bridge& bridge) {
    bridge.server.Get(".*", [&bridge](const httplib::Request& req, httplib::Response& res) {
        auto answer = shell::serve_asset(*bridge.context.assets, bridge.context.csp, req.target);
        res.status = answer.status;
        if (answer.csp) res.set_header("Content-Security-Policy", *answer.csp);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(answer.body), answer.content_type);
    });
}

// Stops the server when standard input closes or a stop signal arrives.
void stop_on_stdin_close_or_signal(Bridge& bridge, sigset_t stop_signals) {
    // A stop that comes before the server runs would be lost: wait for it to run first.
    auto stop = [&bridge] {
        bridge.hub.close_all();
        for (int i = 0; i < 1000 && !bridge.server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bridge.server.stop();
    };
    std::thread([stop] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
        stop();
    }).detach();
    std::thread([stop, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        stop();
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) return usage();
    const sigset_t stop_signals = block_stop_signals();

    auto& bridge = *new Bridge(*options);
    const int port = bridge.server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fputs("catalog_bridge_host: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    bridge.origin = "http://127.0.0.1:" + std::to_string(port);
    add_invoke_route(bridge);
    add_events_route(bridge);
    add_opened_route(bridge);
    add_asset_route(bridge);

    std::cout << bridge.origin << "/index.html#bridge=" << bridge.token << std::endl;
    stop_on_stdin_close_or_signal(bridge, stop_signals);
    bridge.server.listen_after_bind();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
