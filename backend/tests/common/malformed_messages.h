// Page messages every front-end refuses before any command runs, with the kind and
// the text of each refusal.
#pragma once

#include "shell/app_host.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace test_shell {

struct MalformedMessage {
    const char* name;
    std::string text;
    shell::MessageRefusal::Kind kind;
    std::string refusal;
};

// The JSON library's own words for a text it cannot parse.
inline std::string parser_words(const std::string& text) {
    try {
        [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return error.what();
    }
    return "parsed";
}

inline std::vector<MalformedMessage> malformed_messages() {
    using Kind = shell::MessageRefusal::Kind;
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string cut = R"({"cmd":"greet","payload":{"name":"Ana"})";
    const std::string no_command = R"(the body needs a command name in "cmd")";
    return {
        {"nested too deep", R"({"cmd":"greet","payload":{"name":)" + deep + "}}", Kind::too_deep,
         "JSON nested deeper than 256 levels"},
        {"cut short", cut, Kind::not_json, "the body is not JSON: " + parser_words(cut)},
        {"empty", "", Kind::not_json, "the body is not JSON: " + parser_words("")},
        {"not an object", R"(["greet"])", Kind::no_command, no_command},
        {"no cmd", R"({"payload":{}})", Kind::no_command, no_command},
        {"cmd not a text", R"({"cmd":7,"payload":{}})", Kind::no_command, no_command},
    };
}

}  // namespace test_shell
