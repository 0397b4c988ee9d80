#include "shell/app_host.h"

#include <memory>
#include <string_view>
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

namespace {

constexpr std::string_view kSuccessHead = R"({"ok":true,"value":)";
constexpr std::string_view kFailureHead = R"({"ok":false,"error":)";

bool names_command(const nlohmann::json& message) {
    return message.is_object() && message.contains("cmd") && message["cmd"].is_string();
}
bool has_payload(const nlohmann::json& message) { return message.contains("payload") && !message["payload"].is_null(); }

}  // namespace

// The envelope is written around the value's text, so the value is never copied into a tree.
std::string encode_reply(const Reply& reply) {
    const std::string value = reply.wire.empty() ? wire_json(reply.value) : std::string();
    const std::string_view body = reply.wire.empty() ? std::string_view(value) : std::string_view(reply.wire);
    const auto head = reply.ok ? kSuccessHead : kFailureHead;
    std::string out;
    out.reserve(head.size() + body.size() + 1);
    out.append(head).append(body).push_back('}');
    return out;
}

std::string encode_reply(Reply&& reply) {
    if (reply.wire.empty() || !reply.ok) return encode_reply(std::as_const(reply));
    std::string out = std::move(reply.wire);
    out.insert(0, kSuccessHead);
    out.push_back('}');
    return out;
}

std::optional<PageMessage> read_page_message(const nlohmann::json& message) {
    if (!names_command(message)) return std::nullopt;
    return PageMessage{message["cmd"].get<std::string>(),
                       has_payload(message) ? message["payload"] : nlohmann::json::object()};
}

std::optional<PageMessage> read_page_message(nlohmann::json&& message) {
    if (!names_command(message)) return std::nullopt;
    return PageMessage{message["cmd"].get<std::string>(),
                       has_payload(message) ? std::move(message["payload"]) : nlohmann::json::object()};
}

AppHost::AppHost(const context::AppContext& context, const ShellBuilder& builder, Desktop& desktop,
                 std::optional<std::filesystem::path> resource_dir, platform::EventSink events)
    : runtime_(lasting_runtime()),
      plugins_(context, make_plugins(builder), desktop, runtime_),
      router_(*builder.commands, runtime_, plugins_.handler()),
      app_(platform::ShellHandle::from_process(
          std::move(resource_dir), std::move(events),
          std::shared_ptr<platform::Runtime>(&runtime_, [](platform::Runtime*) {}),
          [&desktop](const std::string& target) { return desktop.open_external(target); })) {}

void AppHost::route(std::string name, Payload payload, Responder responder, const CallOrigin& origin) const {
    router_.route(Call{std::move(name), std::move(payload), app_, std::move(responder)}, origin);
}

}  // namespace shell
