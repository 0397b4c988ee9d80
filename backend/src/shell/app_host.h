// The application as every front-end runs it: the runtime, the plug-ins, the
// router and the shell handle, assembled once. A front-end (the window, the
// bridge host, catalog_invoke) supplies only its desktop actions and where
// events go, then hands each page call to route().
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "platform/runtime.h"
#include "platform/shell_handle.h"
#include "shell/call.h"
#include "shell/desktop.h"
#include "shell/plugins.h"
#include "shell/router.h"
#include "shell/shell_builder.h"
#include "shell/updater.h"

namespace shell {

// The plug-ins of the application in their registration order, and its command table.
ShellBuilder application_builder();

// JSON as it goes to the page: compact, invalid UTF-8 replaced.
std::string wire_json(const nlohmann::ordered_json& value);

// An answer as the page receives it: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Given the reply to keep, a pre-written result becomes the answer in place.
std::string encode_reply(const Reply& reply);
std::string encode_reply(Reply&& reply);

// The command name and arguments of a page message {cmd, payload}; nothing when it
// names no command. A missing or null payload is an empty object. From a message
// handed over, the payload is moved out rather than copied.
struct PageMessage {
    std::string cmd;
    nlohmann::json payload;
};
std::optional<PageMessage> read_page_message(const nlohmann::json& message);
std::optional<PageMessage> read_page_message(nlohmann::json&& message);

class AppHost {
public:
    // `resource_dir`: where the bundled resources are; `events`: the front-end's event sink.
    // The context and the desktop must outlive the host and every copy of its shell handle;
    // commands reach the desktop through that handle.
    AppHost(const context::AppContext& context, const ShellBuilder& builder, Desktop& desktop,
            std::optional<std::filesystem::path> resource_dir, platform::EventSink events);
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    // Answers the call through `responder`, exactly once (later, for task commands).
    void route(std::string name, Payload payload, Responder responder, const CallOrigin& origin) const;

    UpdaterOptions& updater_options() { return plugins_.updater_options(); }
    const platform::ShellHandle& app() const { return app_; }

private:
    platform::Runtime& runtime_;
    PluginHost plugins_;
    Router router_;
    platform::ShellHandle app_;
};

}  // namespace shell
