/*
 * Turns a page message's text into the reply text the page receives, for any front-end. Text is
 * parsed as untrusted JSON and checked for a string "cmd"; a refusal is answered at once, and
 * anything else goes through the Router, whose Responder encodes the Reply into the {"ok":...}
 * envelope before calling the front-end's MessageAnswered. Each host takes a Runtime of its own
 * from a process-wide list that is never freed, and its shell handle shares that Runtime without
 * owning it.
 */
#include "shell/app_host.h"

#include "util/mutex.h"
#include "util/untrusted_json.h"
#include "util/wire_json.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
namespace {

// Never deleted: background tasks may outlive every front-end, and each ends the process with _Exit.
// Each stays in a list that is never destroyed either, so that a leak checker sees it kept, not lost
// (a process that makes many hosts, as a test suite does, ends normally).
struct LastingRuntimes {
    util::Mutex mutex;
    std::vector<std::unique_ptr<platform::Runtime>> kept UTIL_GUARDED_BY(mutex);
};

platform::Runtime& lasting_runtime() {
    // The static pointer is initialised once; each later call still adds a fresh Runtime under the
    // lock, so two hosts never share one.
    static auto* const runtimes = new LastingRuntimes();
    util::MutexLock lock(runtimes->mutex);
    // The reference stays valid as the vector grows, since growth moves only the unique_ptr and
    // never the Runtime itself.
    return *runtimes->kept.emplace_back(std::make_unique<platform::Runtime>());
}

std::vector<std::unique_ptr<Plugin>> make_plugins(const ShellBuilder& builder) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    // One plug-in per registered key, kept in the builder's registration order.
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
    // The AppHost constructor dereferences this pointer, so a builder made any other way must set
    // it too.
    builder.commands = &command_table();
    return builder;
}

namespace {

// Both heads leave the object open; encode_reply appends the value's text and then the closing
// brace.
constexpr std::string_view kSuccessHead = R"({"ok":true,"value":)";
constexpr std::string_view kFailureHead = R"({"ok":false,"error":)";

bool names_command(const nlohmann::json& message) {
    return message.is_object() && message.contains("cmd") && message["cmd"].is_string();
}
bool has_payload(const nlohmann::json& message) { return message.contains("payload") && !message["payload"].is_null(); }

// Only too_deep keeps the parser's reason unchanged; every other refusal is reported as not_json,
// with a prefix.
MessageRefusal refusal_of(util::JsonRefusal refused) {
    if (refused.kind == util::JsonRefusal::Kind::too_deep)
        return {MessageRefusal::Kind::too_deep, std::move(refused.reason)};
    return {MessageRefusal::Kind::not_json, "the body is not JSON: " + refused.reason};
}

// The arguments of a call: any JSON value; nothing (null) is an empty object.
std::variant<nlohmann::json, MessageRefusal> read_payload_text(std::string&& text) {
    auto parsed = util::parse_untrusted_json(std::move(text));
    if (auto* refused = std::get_if<util::JsonRefusal>(&parsed)) return refusal_of(std::move(*refused));
    auto& payload = std::get<nlohmann::json>(parsed);
    // The text "null" thus yields {}, the same as a call with no arguments.
    if (payload.is_null()) return nlohmann::json::object();
    return std::move(payload);
}

}  // namespace

// The envelope is written around the value's text, so the value is never copied into a tree.
std::string encode_reply(const Reply& reply) {
    // Only a reply with no wire text is serialised here; `value` owns that text so that the view
    // in `body` stays valid.
    const std::string value = reply.wire.empty() ? util::wire_json(reply.value) : std::string();
    const std::string_view body = reply.wire.empty() ? std::string_view(value) : std::string_view(reply.wire);
    const auto head = reply.ok ? kSuccessHead : kFailureHead;
    std::string out;
    out.reserve(head.size() + body.size() + 1);
    out.append(head).append(body).push_back('}');
    return out;
}

std::string encode_reply(Reply&& reply) {
    // A failure or a reply with no wire text takes the copying path; otherwise the wire buffer is
    // reused and the head is inserted at its front.
    if (reply.wire.empty() || !reply.ok) return encode_reply(std::as_const(reply));
    std::string out = std::move(reply.wire);
    out.insert(0, kSuccessHead);
    out.push_back('}');
    return out;
}

std::optional<PageMessage> read_page_message(nlohmann::json&& message) {
    if (!names_command(message)) return std::nullopt;
    return PageMessage{message["cmd"].get<std::string>(),
                       has_payload(message) ? std::move(message["payload"]) : nlohmann::json::object()};
}

std::variant<PageMessage, MessageRefusal> read_message_text(std::string&& text) {
    auto parsed = util::parse_untrusted_json(std::move(text));
    if (auto* refused = std::get_if<util::JsonRefusal>(&parsed)) return refusal_of(std::move(*refused));
    auto page = read_page_message(std::move(std::get<nlohmann::json>(parsed)));
    // read_page_message declines only when "cmd" is missing or is not a string.
    if (!page) return MessageRefusal{MessageRefusal::Kind::no_command, R"(the body needs a command name in "cmd")"};
    return std::move(*page);
}

// The members are built in declaration order: runtime_ first, then plugins_ and router_, which
// take it, then app_. The no-op deleter lets the handle share runtime_ without ever freeing it,
// and the lambda keeps `desktop` by reference.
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

void AppHost::answer_message(std::string text, const CallOrigin& origin, MessageAnswered answered,
                             const RouteSeen& seen) const {
    answer(read_message_text(std::move(text)), origin, std::move(answered), seen);
}

void AppHost::answer_call(std::string command, std::string payload_text, const CallOrigin& origin,
                          MessageAnswered answered) const {
    auto payload = read_payload_text(std::move(payload_text));
    if (auto* refused = std::get_if<MessageRefusal>(&payload))
        return answer(std::move(*refused), origin, std::move(answered), {});
    answer(PageMessage{std::move(command), std::move(std::get<nlohmann::json>(payload))}, origin, std::move(answered),
           {});
}

void AppHost::answer(std::variant<PageMessage, MessageRefusal> message, const CallOrigin& origin,
                     MessageAnswered answered, const RouteSeen& seen) const {
    if (auto* refused = std::get_if<MessageRefusal>(&message)) {
        // A refusal is answered synchronously with ok false, and its reason travels in both the
        // reply text and the refusal.
        std::string reply = encode_reply(Reply::failure(refused->text));
        answered(MessageAnswer{std::move(reply), false, std::move(*refused)});
        return;
    }
    auto& call = std::get<PageMessage>(message);
    // The trace hears the command name before the router runs it, even if the command then fails.
    if (seen) seen(call.cmd);
    route(std::move(call.cmd), std::move(call.payload), Responder([answered = std::move(answered)](Reply reply) {
              // ok is read first because the reply is moved into encode_reply on the next line.
              const bool ok = reply.ok;
              answered(MessageAnswer{encode_reply(std::move(reply)), ok, std::nullopt});
          }),
          origin);
}

}  // namespace shell
