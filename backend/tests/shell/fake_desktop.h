// A Desktop that records what the plug-ins ask of it, and a way to run one call
// through a Router and wait for its answer.
#pragma once

#include "platform/shell_handle.h"
#include "shell/command_table.h"
#include "shell/desktop.h"
#include "shell/plugins.h"
#include "shell/router.h"
#include "util/mutex.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace test_shell {

// A Desktop whose overrides each record their argument in record_ under mutex_; those returning
// Status return an empty one, and nothing else is acted on.
class FakeDesktop : public shell::Desktop {
public:
    // What the plug-ins asked of it, in the order they asked.
    struct Record {
        std::vector<std::string> opened;
        std::vector<nlohmann::json> dialog_options;
        std::vector<std::pair<std::int64_t, nlohmann::ordered_json>> channel_messages;
        std::vector<std::filesystem::path> installed;
        std::vector<int> exits;
        // Counts restart_process calls.
        int restarts = 0;
    };

    util::Status open_external(const std::string& target) override {
        util::MutexLock lock(mutex_);
        record_.opened.push_back(target);
        return {};
    }
    // The lock is released before done runs, so a callback that calls back into the desktop does
    // not try to take mutex_ again.
    void save_dialog(const nlohmann::json& options, SaveDone done) override {
        {
            util::MutexLock lock(mutex_);
            record_.dialog_options.push_back(options);
        }
        // Hands over save_answer as it stands at this moment; an unset value is passed on as
        // nullopt.
        done(save_answer);
    }
    void send_channel(std::int64_t channel, const nlohmann::ordered_json& message) override {
        util::MutexLock lock(mutex_);
        record_.channel_messages.push_back({channel, message});
    }
    util::Status install_update(const std::filesystem::path& package) override {
        util::MutexLock lock(mutex_);
        record_.installed.push_back(package);
        return {};
    }
    void exit_process(int code) override {
        util::MutexLock lock(mutex_);
        record_.exits.push_back(code);
    }
    util::Status restart_process() override {
        util::MutexLock lock(mutex_);
        ++record_.restarts;
        return {};
    }

    // Returns a copy taken under the lock, so a test can inspect it while plug-in threads may
    // still be writing.
    Record recorded() {
        util::MutexLock lock(mutex_);
        return record_;
    }

    // Set by the test before the call that asks for it.
    std::optional<std::string> save_answer;

private:
    util::Mutex mutex_;  // the plug-ins call from the runtime's threads
    Record record_ UTIL_GUARDED_BY(mutex_);
};

// The events the application emitted.
class Events {
public:
    // Appends under the lock, since events can be emitted from the runtime's threads.
    void add(std::string_view name, const nlohmann::ordered_json& payload) {
        util::MutexLock lock(mutex_);
        seen_.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, nlohmann::ordered_json>> seen() {
        util::MutexLock lock(mutex_);
        return seen_;
    }

private:
    util::Mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> seen_ UTIL_GUARDED_BY(mutex_);
};

// The handle's emitter appends each event to events and returns true; events must outlive the
// handle, which captures it by reference.
inline platform::ShellHandle handle(Events& events) {
    return platform::ShellHandle::from_process(std::nullopt,
                                               [&events](std::string_view name, const nlohmann::ordered_json& p) {
                                                   events.add(name, p);
                                                   return true;
                                               });
}

// Routes one call and waits up to 30 s, turning a timeout into a failure reply. The promise is
// shared so the Responder stays valid even if it fires after this function has returned.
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
    // All members are constructed before this body runs, so desktop and runtime exist when the
    // PluginHost is built.
    Host() : ctx(context::build_app_context()) {
        std::vector<std::unique_ptr<shell::Plugin>> plugins;
        // Four plug-ins by key go to the PluginHost with the fake desktop; the router gets the
        // application's real command table plus the host's handler.
        for (const char* key : {"opener", "dialog", "process", "updater"}) plugins.push_back(shell::make_plugin(key));
        host = std::make_unique<shell::PluginHost>(ctx, std::move(plugins), desktop, runtime);
        router = std::make_unique<shell::Router>(shell::command_table(), runtime, host->handler());
    }
    shell::Reply run(const std::string& name, nlohmann::json payload = nlohmann::json::object(),
                     shell::CallOrigin origin = {"main", true}) {
        return call(*router, name, std::move(payload), app, std::move(origin));
    }

    // Declaration order matters: events precedes app, whose emitter refers to it, and host and
    // router come last so they are destroyed before the runtime and desktop they use.
    context::AppContext ctx;
    FakeDesktop desktop;
    platform::Runtime runtime{2};
    Events events;
    platform::ShellHandle app = handle(events);
    std::unique_ptr<shell::PluginHost> host;
    std::unique_ptr<shell::Router> router;
};

}  // namespace test_shell
