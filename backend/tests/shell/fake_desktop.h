// A Desktop that records what the plug-ins ask of it, and a way to run one call
// through a Router and wait for its answer.
#pragma once

#include "platform/shell_handle.h"
#include "shell/command_table.h"
#include "shell/desktop.h"
#include "shell/plugins.h"
#include "shell/router.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace test_shell {

class FakeDesktop : public shell::Desktop {
public:
    util::Status open_external(const std::string& target) override {
        std::lock_guard lock(mutex);
        opened.push_back(target);
        return {};
    }
    void save_dialog(const nlohmann::json& options, SaveDone done) override {
        {
            std::lock_guard lock(mutex);
            dialog_options.push_back(options);
        }
        done(save_answer);
    }
    void send_channel(std::int64_t channel, const nlohmann::ordered_json& message) override {
        std::lock_guard lock(mutex);
        channel_messages.push_back({channel, message});
    }
    util::Status install_update(const std::filesystem::path& package) override {
        std::lock_guard lock(mutex);
        installed.push_back(package);
        return {};
    }
    void exit_process(int code) override { exits.push_back(code); }
    util::Status restart_process() override {
        ++restarts;
        return {};
    }

    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<nlohmann::json> dialog_options;
    std::optional<std::string> save_answer;
    std::vector<std::pair<std::int64_t, nlohmann::ordered_json>> channel_messages;
    std::vector<std::filesystem::path> installed;
    std::vector<int> exits;
    int restarts = 0;
};

struct Events {
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> seen;
};

inline platform::ShellHandle handle(Events& events) {
    return platform::ShellHandle::from_process(std::nullopt,
                                               [&events](std::string_view name, const nlohmann::ordered_json& p) {
                                                   std::lock_guard lock(events.mutex);
                                                   events.seen.emplace_back(std::string(name), p);
                                                   return true;
                                               });
}

inline shell::Reply call(const shell::Router& router, const std::string& name, nlohmann::json payload,
                         const platform::ShellHandle& app, shell::CallOrigin origin = {"main", true}) {
    auto promise = std::make_shared<std::promise<shell::Reply>>();
    auto future = promise->get_future();
    router.route(shell::Call{name, std::move(payload), app,
                             shell::Responder([promise](shell::Reply r) { promise->set_value(std::move(r)); })},
                 origin);
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return shell::Reply::failure("no answer within 30 s");
    return future.get();
}

// The application's context, plug-ins and router around a FakeDesktop.
struct Host {
    Host() : ctx(context::build_app_context()) {
        std::vector<std::unique_ptr<shell::Plugin>> plugins;
        for (const char* key : {"opener", "dialog", "process", "updater"}) plugins.push_back(shell::make_plugin(key));
        host = std::make_unique<shell::PluginHost>(ctx, std::move(plugins), desktop, runtime);
        router = std::make_unique<shell::Router>(shell::command_table(), runtime, host->handler());
    }
    shell::Reply run(const std::string& name, nlohmann::json payload = nlohmann::json::object(),
                     shell::CallOrigin origin = {"main", true}) {
        return call(*router, name, std::move(payload), app, std::move(origin));
    }

    context::AppContext ctx;
    FakeDesktop desktop;
    platform::Runtime runtime{2};
    Events events;
    platform::ShellHandle app = handle(events);
    std::unique_ptr<shell::PluginHost> host;
    std::unique_ptr<shell::Router> router;
};

}  // namespace test_shell
