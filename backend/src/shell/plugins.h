// The shell's plug-ins and its own core commands behind the permission check:
// every "plugin:group|command" call is checked against the GrantedCommandSet
// before a plug-in sees it. Plug-ins act on the desktop only through Desktop.
#pragma once

#include "context/app_context.h"
#include "platform/runtime.h"
#include "shell/call.h"
#include "shell/desktop.h"
#include "shell/router.h"
#include "shell/updater.h"
#include "util/mutex.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shell {

// What a plug-in call gets besides the call itself.
struct PluginCall {
    const std::string& command;          // after the "|"
    const context::Scope* global_scope;  // the plug-in's global scope, when it has one
    const CallOrigin& origin;
};

class PluginHost;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string key() const = 0;
    virtual void init(PluginHost& host) { (void)host; }
    virtual void handle(Call& call, const PluginCall& plugin_call) = 0;
};

// The four plug-ins of the program, by key: "opener", "dialog", "process", "updater".
std::unique_ptr<Plugin> make_plugin(const std::string& key);

class PluginHost {
public:
    PluginHost(const context::AppContext& context, std::vector<std::unique_ptr<Plugin>> plugins, Desktop& desktop,
               platform::Runtime& runtime);

    // The router's handler for "plugin:" names.
    PluginHandler handler();
    void handle(Call& call, const CallOrigin& origin);

    const context::AppContext& context() const { return context_; }
    Desktop& desktop() { return desktop_; }
    platform::Runtime& runtime() { return runtime_; }
    UpdaterOptions& updater_options() { return updater_options_; }
    // Keys in initialisation order, the shell's core first.
    std::vector<std::string> plugin_keys() const;

private:
    const context::AppContext& context_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    Desktop& desktop_;
    platform::Runtime& runtime_;
    UpdaterOptions updater_options_;
    // The permission authority's lock: one check at a time. The granted set it checks is
    // immutable, so it guards no member.
    util::Mutex mutex_;
};

// Text for a granted command that this shell does not carry out.
std::string not_available_text(const std::string& name);

}  // namespace shell
