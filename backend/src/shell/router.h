// The router every page call goes through, in the window and in the developer
// tools alike: "plugin:" names go to the shell's plug-ins (behind the permission
// check), all other names to dispatch_command, unknown names get the not-found text.
#pragma once

#include "platform/runtime.h"
#include "shell/call.h"
#include "shell/command_table.h"

#include <functional>
#include <string>

namespace shell {

// Where a call came from: which window, and whether from the local page it serves.
struct CallOrigin {
    std::string window_label;
    bool local_page = false;
};

// Handles a "plugin:" call (permission check included); answers it through its responder.
using PluginHandler = std::function<void(Call& call, const CallOrigin& origin)>;

class Router {
public:
    Router(const CommandTable& table, platform::Runtime& runtime, PluginHandler plugins = {})
        : table_(table), runtime_(runtime), plugins_(std::move(plugins)) {}

    // Answers every call exactly once (possibly later, for task commands).
    void route(Call call, const CallOrigin& origin) const;

private:
    const CommandTable& table_;
    platform::Runtime& runtime_;
    PluginHandler plugins_;
};

}  // namespace shell
