// The one way in for a page message: its text in, the reply's text out, and the one
// set of refusals for a message that is none.
#include "shell/app_host.h"

#include "common/malformed_messages.h"
#include "fake_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The application's host around a FakeDesktop.
struct Harness {
    context::AppContext context = context::build_app_context();
    test_shell::FakeDesktop desktop;
    // The last argument returns true for every name and value it is given, so nothing the host
    // asks through it is turned down.
    shell::AppHost host{context, shell::application_builder(), desktop, std::nullopt,
                        [](std::string_view, const nlohmann::ordered_json&) { return true; }};
    // Collects the command names passed to answer_message's routing callback, in arrival order.
    // answer_call takes no such callback, so calls by name never add here.
    std::vector<std::string> routed;

    shell::MessageAnswer message(std::string text) {
        // The lambda captures text by reference. That is valid because wait calls send before
        // returning, so text is moved into the host while this frame is still alive.
        return wait([&](const shell::MessageAnswered& answered) {
            host.answer_message(std::move(text), {"main", true}, answered,
                                [this](std::string_view command) { routed.emplace_back(command); });
        });
    }
    shell::MessageAnswer call(std::string command, std::string payload_text) {
        return wait([&](const shell::MessageAnswered& answered) {
            host.answer_call(std::move(command), std::move(payload_text), {"main", true}, answered);
        });
    }

private:
    template <class Send>
    static shell::MessageAnswer wait(Send send) {
        // The promise is shared so the callback handed to the host can be copied and still fulfil
        // it. Sharing also keeps it alive if the host answers after the timeout has already
        // returned.
        auto promise = std::make_shared<std::promise<shell::MessageAnswer>>();
        auto answer = promise->get_future();
        send([promise](shell::MessageAnswer a) { promise->set_value(std::move(a)); });
        // After 30 seconds the test gets a made-up failed answer instead of hanging, so the
        // expectations that follow fail under the case's trace.
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {"no answer", false, {}};
        return answer.get();
    }
};

// The wire reply keeps its keys in this order.
std::string failure(const std::string& text) { return nlohmann::ordered_json({{"ok", false}, {"error", text}}).dump(); }

// Each malformed sample must be refused with its expected kind and text, and its wire reply must
// be failure of that text. None of them reaches the routing callback, so routed stays empty.
TEST(AppHostMessage, RefusesAMessageThatIsNoneUnread) {
    Harness h;
    for (const auto& m : test_shell::malformed_messages()) {
        SCOPED_TRACE(m.name);
        const auto answer = h.message(m.text);
        ASSERT_TRUE(answer.refusal);
        EXPECT_EQ(answer.refusal->kind, m.kind);
        EXPECT_EQ(answer.refusal->text, m.refusal);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.reply, failure(m.refusal));
    }
    EXPECT_TRUE(h.routed.empty());
}

// Each command runs as any call does; `seen` hears its name first.
TEST(AppHostMessage, AnswersEachMessageWithItsReplyText) {
    // The two greet cases differ only in key order and must give the same reply. The version
    // command answers the same whether the payload is left out or null.
    struct Case {
        const char* text;
        bool ok;
        std::string reply;
    };
    const std::string greeting = R"({"ok":true,"value":"Hello, Ana! You've been greeted from the catalogue backend."})";
    // APP_VERSION is a string literal joined by adjacent-literal concatenation, so the expected
    // reply follows the build's version.
    const std::string version = R"({"ok":true,"value":")" APP_VERSION R"("})";
    const Case cases[] = {
        {R"({"cmd":"greet","payload":{"name":"Ana"}})", true, greeting},
        {R"({"payload":{"name":"Ana"},"cmd":"greet"})", true, greeting},
        {R"({"cmd":"plugin:app|version"})", true, version},
        {R"({"cmd":"plugin:app|version","payload":null})", true, version},
        {R"({"cmd":"plugin:process|restart","payload":{}})", false,
         failure("Command plugin:process|restart not allowed by ACL")},
        {R"({"cmd":"no_such_cmd","payload":{}})", false, failure("Command no_such_cmd not found")},
    };
    Harness h;
    std::vector<std::string> names;
    // The ACL refusal and the unknown command come back as replies with ok false, not as refusals,
    // and are routed like the rest. So names ends up holding every case's command, and routed must
    // equal it in order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto answer = h.message(c.text);
        EXPECT_FALSE(answer.refusal);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.reply, c.reply);
        names.push_back(json::parse(c.text)["cmd"]);
    }
    EXPECT_EQ(h.routed, names);
}

// catalog_invoke's form: the command apart, its arguments' text under the same refusals.
TEST(AppHostMessage, ReadsACommandNamedApartFromItsArguments) {
    using Kind = shell::MessageRefusal::Kind;
    Harness h;
    EXPECT_EQ(h.call("greet", R"({"name":"Ana"})").reply,
              R"({"ok":true,"value":"Hello, Ana! You've been greeted from the catalogue backend."})");
    EXPECT_TRUE(h.call("plugin:app|version", "null").ok);
    // 257 openers with nothing to close them are expected as too_deep rather than not_json, so the
    // depth limit is reported ahead of the unfinished text.
    const struct {
        std::string payload_text;
        Kind kind;
        std::string refusal;
    } refused[] = {
        {std::string(257, '['), Kind::too_deep, "JSON nested deeper than 256 levels"},
        {"{\"name\":", Kind::not_json, "the body is not JSON: " + test_shell::parser_words("{\"name\":")},
    };
    for (const auto& c : refused) {
        // The trace keeps 20 characters, enough to tell the bracket run from the cut-off object.
        SCOPED_TRACE(c.payload_text.substr(0, 20));
        const auto answer = h.call("greet", c.payload_text);
        ASSERT_TRUE(answer.refusal);
        EXPECT_EQ(answer.refusal->kind, c.kind);
        EXPECT_EQ(answer.reply, failure(c.refusal));
    }
}

// A payload that is no object (a list, a number, a text, a boolean) has no members: each
// command answers exactly as it does with an empty object, by message and by name alike.
TEST(AppHostMessage, APayloadThatIsNoObjectHasNoMembers) {
    Harness h;
    // init_app must succeed first, and the test stops here if it does not.
    ASSERT_TRUE(h.call("init_app", "{}").ok);
    // For example, missing("name", "greet") gives an error of: invalid args `name` for command
    // `greet`: command greet missing required key name.
    const auto missing = [](const std::string& key, const std::string& command) {
        return failure("invalid args `" + key + "` for command `" + command + "`: command " + command +
                       " missing required key " + key);
    };
    const struct {
        const char* command;
        std::string reply;
    } commands[] = {
        {"get_brands_cmd", R"({"ok":true,"value":[]})"},
        {"get_vehicles_filtered_cmd", R"({"ok":true,"value":[]})"},
        {"get_product_details_cmd", missing("productId", "get_product_details_cmd")},
        {"greet", missing("name", "greet")},
        {"plugin:process|restart", failure("Command plugin:process|restart not allowed by ACL")},
    };
    // A list holding an object with name, and a text that spells productId, still count as lacking
    // that key, because only an object's own members are read.
    const char* payloads[] = {"{}", "[1,2]", "[]", "5", R"("productId")", "true", "[{\"name\":\"Ana\"}]"};
    for (const auto& c : commands) {
        for (const char* payload : payloads) {
            SCOPED_TRACE(std::string(c.command) + " " + payload);
            // The payload text is spliced in raw, e.g. {"cmd":"greet","payload":[1,2]}, so both
            // paths see the same text and must give the same reply.
            const auto by_message =
                h.message(R"({"cmd":")" + std::string(c.command) + R"(","payload":)" + payload + "}");
            EXPECT_FALSE(by_message.refusal);
            EXPECT_EQ(by_message.reply, c.reply);
            const auto by_name = h.call(c.command, payload);
            EXPECT_FALSE(by_name.refusal);
            EXPECT_EQ(by_name.reply, c.reply);
        }
    }
}

}  // namespace
