// The application as every front-end runs it: the runtime, the plug-ins, the
// router and the shell handle, assembled once. A front-end (the window, the
// bridge host, catalog_invoke) supplies only its desktop actions and where
// events go, then hands each page message's text to answer_message() and sends
// the reply's text back its own way.
#pragma once

#include "context/app_context.h"
#include "platform/runtime.h"
#include "platform/shell_handle.h"
#include "shell/call.h"
#include "shell/desktop.h"
#include "shell/plugins.h"
#include "shell/router.h"
#include "shell/shell_builder.h"
#include "shell/updater.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace shell {

// The plug-ins of the application in their registration order, and its command table.
ShellBuilder application_builder();

// An answer as the page receives it: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Given the reply to keep, a pre-written result becomes the answer in place.
std::string encode_reply(const Reply& reply);
std::string encode_reply(Reply&& reply);

// The command name and arguments of a page message {cmd, payload}; nothing when it
// names no command. A missing or null payload is an empty object; any other value is
// kept as it is (a payload that is no object has no members, so every key reads as
// missing); the payload is moved out rather than copied.
struct PageMessage {
    std::string cmd;
    nlohmann::json payload;
};
std::optional<PageMessage> read_page_message(nlohmann::json&& message);

// Why a message was refused before any command ran, and the text its reply carries:
//   too_deep     "JSON nested deeper than 256 levels"
//   not_json     "the body is not JSON: " and the parser's own words
//   no_command   "the body needs a command name in \"cmd\""
struct MessageRefusal {
    enum class Kind { too_deep, not_json, no_command };
    Kind kind;
    std::string text;
};

// A page message from its text, {"cmd":NAME,"payload":{...}}, or its refusal. The text is moved from.
std::variant<PageMessage, MessageRefusal> read_message_text(std::string&& text);

// What a message gets back: the reply's text as the page receives it, whether the call
// succeeded, and for a message refused unread, why (the reply then carries its text).
struct MessageAnswer {
    std::string reply;
    bool ok = false;
    std::optional<MessageRefusal> refusal;
};
using MessageAnswered = std::function<void(MessageAnswer)>;
// Told the command's name before it runs (the window's trace).
using RouteSeen = std::function<void(std::string_view command)>;

class AppHost {
public:
    // `resource_dir`: where the bundled resources are; `events`: the front-end's event sink.
    // The context and the desktop must outlive the host and every copy of its shell handle;
    // commands reach the desktop through that handle.
    AppHost(const context::AppContext& context, const ShellBuilder& builder, Desktop& desktop,
            std::optional<std::filesystem::path> resource_dir, platform::EventSink events);
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    // The one way in for a page message: its text in, the reply's text out through
    // `answered`, exactly once (later, for task commands; at once for a refusal).
    void answer_message(std::string text, const CallOrigin& origin, MessageAnswered answered,
                        const RouteSeen& seen = {}) const;
    // The same for a command named apart from its arguments' text (catalog_invoke's
    // command line), under the same refusals.
    void answer_call(std::string command, std::string payload_text, const CallOrigin& origin,
                     MessageAnswered answered) const;

    // Answers the call through `responder`, exactly once (later, for task commands).
    void route(std::string name, Payload payload, Responder responder, const CallOrigin& origin) const;

    UpdaterOptions& updater_options() { return plugins_.updater_options(); }
    const platform::ShellHandle& app() const { return app_; }

private:
    void answer(std::variant<PageMessage, MessageRefusal> message, const CallOrigin& origin, MessageAnswered answered,
                const RouteSeen& seen) const;

    platform::Runtime& runtime_;
    PluginHost plugins_;
    Router router_;
    platform::ShellHandle app_;
};

}  // namespace shell
