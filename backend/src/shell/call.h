// One call of the page as the shell hands it to the command layer, and the
// one-shot responder that answers it.
#pragma once

#include "platform/shell_handle.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace shell {

// A call's arguments: normally a JSON object, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Reply {
    bool ok = false;
    nlohmann::ordered_json value;  // the result, or the error text as a JSON string
    // A large result already written as wire JSON (then `value` is null): it never
    // exists as a JSON tree.
    std::string wire;

    static Reply success(nlohmann::ordered_json value) { return Reply{true, std::move(value), {}}; }
    static Reply success_wire(std::string wire_text) { return Reply{true, nullptr, std::move(wire_text)}; }
    static Reply failure(std::string text) { return Reply{false, nlohmann::ordered_json(std::move(text)), {}}; }
    std::string error_text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
    // The result as JSON, whichever way it is held.
    nlohmann::ordered_json result() const { return wire.empty() ? value : nlohmann::ordered_json::parse(wire); }
};

// Answers once; later answers are dropped. Copies share the one-shot state.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::function<void(Reply)> deliver) : state_(std::make_shared<State>()) {
        state_->deliver = std::move(deliver);
    }

    void answer(Reply reply) const {
        if (state_ && !state_->answered.exchange(true)) state_->deliver(std::move(reply));
    }
    bool answered() const { return state_ && state_->answered.load(); }

private:
    struct State {
        std::function<void(Reply)> deliver;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

struct Call {
    std::string name;
    Payload payload;
    platform::ShellHandle app;
    Responder responder;
};

}  // namespace shell
