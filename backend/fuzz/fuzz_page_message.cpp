// A page message as every front-end reads it (shell::read_message_text): the
// nesting guard, the JSON reader that cuts long strings out, and {cmd, payload}.
// The cut-out reader gives the very tree (or failure) the JSON library gives, and
// the message is refused exactly where the library's tree is no message.
#include "fuzz_target.h"
#include "shell/app_host.h"
#include "util/json_depth.h"
#include "util/json_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace {

using Kind = shell::MessageRefusal::Kind;

// The refusal the library's tree calls for, or nothing for a message.
std::optional<Kind> expected_refusal(const nlohmann::json& whole) {
    if (whole.is_discarded()) return Kind::not_json;
    if (!whole.is_object() || !whole.contains("cmd") || !whole["cmd"].is_string()) return Kind::no_command;
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto read = shell::read_message_text(std::string(text));
    const auto* refused = std::get_if<shell::MessageRefusal>(&read);
    if (!util::json_depth::check(text)) {
        fuzz::expect(refused && refused->kind == Kind::too_deep, "a text nested too deep is refused as such");
        return 0;
    }
    const auto whole = nlohmann::json::parse(text, nullptr, false);
    auto quiet = util::json_text::parse(std::string(text), {.throw_on_error = false});
    fuzz::expect(quiet.is_discarded() == whole.is_discarded(), "the JSON reader fails where the library does");
    fuzz::expect(quiet.is_discarded() || quiet == whole, "the JSON reader gives the library's tree");

    const auto expected = expected_refusal(whole);
    fuzz::expect(refused ? expected == refused->kind : !expected, "a message is refused where the tree is none");
    if (const auto* message = std::get_if<shell::PageMessage>(&read)) {
        fuzz::expect(message->cmd == whole["cmd"].get<std::string>(), "the message keeps its command name");
        const bool none = !whole.contains("payload") || whole["payload"].is_null();
        fuzz::expect(message->payload == (none ? nlohmann::json::object() : whole["payload"]),
                     "the message keeps its payload");
    }
    return 0;
}
