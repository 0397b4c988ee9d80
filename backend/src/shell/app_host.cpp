#include "shell/app_host.h"

#include <memory>
#include <utility>
#include <vector>

namespace shell {
namespace {

// Never deleted: background tasks may outlive every front-end, and each ends the process with _Exit.
platform::Runtime& lasting_runtime() { return *new platform::Runtime(); }

std::vector<std::unique_ptr<Plugin>> make_plugins(const ShellBuilder& builder) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (const auto& key : builder.plugins) plugins.push_back(make_plugin(key));
    return plugins;
}

}  // namespace

ShellBuilder application_builder() {
    ShellBuilder builder;
    builder.register_plugin("opener");
    builder.register_plugin("dialog");
    builder.register_plugin("process");
    builder.register_plugin("updater");
    builder.commands = &command_table();
    return builder;
}

std::string wire_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string encode_reply(const Reply& reply) {
    using nlohmann::ordered_json;
    return wire_json(reply.ok ? ordered_json{{"ok", true}, {"value", reply.value}}
                              : ordered_json{{"ok", false}, {"error", reply.value}});
}

std::optional<PageMessage> read_page_message(const nlohmann::json& message) {
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return std::nullopt;
    const bool has_payload = message.contains("payload") && !message["payload"].is_null();
    return PageMessage{message["cmd"].get<std::string>(), has_payload ? message["payload"] : nlohmann::json::object()};
}

AppHost::AppHost(const context::AppContext& context, const ShellBuilder& builder, Desktop& desktop,
                 std::optional<std::filesystem::path> resource_dir, platform::EventSink events)
    : runtime_(lasting_runtime()),
      plugins_(context, make_plugins(builder), desktop, runtime_),
      router_(*builder.commands, runtime_, plugins_.handler()),
      app_(platform::ShellHandle::from_process(std::move(resource_dir), std::move(events),
                                               std::shared_ptr<platform::Runtime>(&runtime_, [](platform::Runtime*) {}))) {}

void AppHost::route(std::string name, Payload payload, Responder responder, const CallOrigin& origin) const {
    router_.route(Call{std::move(name), std::move(payload), app_, std::move(responder)}, origin);
}

}  // namespace shell
