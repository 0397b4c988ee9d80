/*
 * Tests command dispatch end to end. A demo table of small commands is built, and each test sends
 * a name with a JSON or bytes payload through dispatch_command. The Reply handed to the Responder
 * is then checked for its value or its exact error text. The fixture ties the Responder to a
 * promise, so each call blocks until a reply arrives or ten seconds pass; a call whose name is not
 * matched reports dispatched as false and waits for nothing. Pair with its RecordCodec shows
 * record arguments decoded, Row with its to_json shows record results encoded, and a last test
 * covers the Router's origin check.
 */
#include "shell/dispatch.h"

#include "common/user_locale.h"
#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/router.h"
#include "util/wire_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace demo {

// Record argument for record_arg; both fields are optional, so an empty object decodes to two
// absent values.
struct Pair {
    std::optional<std::int64_t> number;
    std::optional<std::string> text;
};

// Returned by record_result; its to_json encodes an absent note as JSON null rather than leaving
// the key out.
struct Row {
    std::int64_t id;
    std::optional<std::string> note;
};

// Keys go into an ordered_json in insertion order, so the expected dump text reads id before note.
void to_json(nlohmann::ordered_json& out, const Row& row) {
    out = nlohmann::ordered_json::object();
    out["id"] = row.id;
    out["note"] = row.note ? nlohmann::ordered_json(*row.note) : nlohmann::ordered_json(nullptr);
}

}  // namespace demo

// Decodes a Pair either from an object by field name, ignoring extra keys, or from an array by
// position; each path stops at the first field error and returns it unchanged.
template <>
struct shell::RecordCodec<demo::Pair> {
    static constexpr std::string_view name = "Pair";
    static util::Result<demo::Pair> from_object(const nlohmann::json& value) {
        auto number = util::json_args::opt_i64_field(value, "number");
        // Moving the error out unchanged lets the reply name the inner mismatch, e.g. a string "3"
        // for number gives expected i64.
        if (!number) return std::move(number).take_error();
        auto text = util::json_args::opt_string_field(value, "text");
        if (!text) return std::move(text).take_error();
        return demo::Pair{*number, *text};
    }
    static util::Result<demo::Pair> from_array(const nlohmann::json& value) {
        // The length is checked before any element is read, so [3] and [3,"x",1] are refused with
        // their own length texts instead of reaching the element decoders.
        UTIL_TRY(util::json_args::check_record_array(value, 2, name));
        // Position 0 is number and position 1 is text, matching the field order of Pair.
        auto number = util::json_args::to_opt_i64(value[0]);
        if (!number) return std::move(number).take_error();
        auto text = util::json_args::to_opt_string(value[1]);
        if (!text) return std::move(text).take_error();
        return demo::Pair{*number, *text};
    }
};

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using shell::app;
using shell::key;
using shell::Mode;

// Each entry binds a name, a Mode, a callable, and one key or app binder per parameter in
// parameter order; each key names the payload field its parameter is read from.
shell::CommandTable demo_table() {
    shell::CommandTable table;
    // productId must be a JSON integer inside the i64 range; floats with whole values, strings and
    // null are refused.
    table.add(shell::make_command(
        "whole_number", Mode::sync, [](std::int64_t n) { return n; }, key<std::int64_t>("productId")));
    // Two required strings decoded first then second, so a missing first is reported even when
    // second is also wrong.
    table.add(shell::make_command(
        "two_keys", Mode::sync, [](std::string a, std::string b) { return a + b; }, key<std::string>("first"),
        key<std::string>("second")));
    // The app binder supplies the call's ShellHandle without reading the payload; the three
    // optional keys take a missing field or null as absent.
    table.add(shell::make_command(
        "optionals", Mode::sync,
        [](platform::ShellHandle, std::optional<std::int64_t> id, std::optional<std::string> text,
           std::optional<bool> flag) {
            // Echoes each optional back, absent as null, so a whole dump text can be compared.
            return ordered_json{{"id", id ? ordered_json(*id) : ordered_json(nullptr)},
                                {"text", text ? ordered_json(*text) : ordered_json(nullptr)},
                                {"flag", flag ? ordered_json(*flag) : ordered_json(nullptr)}};
        },
        app, key<std::optional<std::int64_t>>("brandId"), key<std::optional<std::string>>("make"),
        key<std::optional<bool>>("skipImages")));
    // Reads no key, which is why it still runs on a bytes payload.
    table.add(shell::make_command(
        "handle_only", Mode::sync, [](platform::ShellHandle) { return std::string("ran"); }, app));
    // Returns the element count; the key needs a JSON array whose elements are all strings.
    table.add(shell::make_command(
        "text_list", Mode::sync, [](std::vector<std::string> items) { return items.size(); },
        key<std::vector<std::string>>("paths")));
    table.add(shell::make_command(
        "record_arg", Mode::sync,
        [](demo::Pair pair) {
            return ordered_json{{"number", pair.number ? ordered_json(*pair.number) : ordered_json(nullptr)},
                                {"text", pair.text ? ordered_json(*pair.text) : ordered_json(nullptr)}};
        },
        key<demo::Pair>("params")));
    // Takes no keys; its vector of Row is encoded through demo::to_json.
    table.add(shell::make_command("record_result", Mode::sync, [] {
        return std::vector<demo::Row>{{1, "a"}, {2, std::nullopt}};
    }));
    // A failed Result becomes a reply with ok false and this error text passed on as it is.
    table.add(shell::make_command("failing_body", Mode::sync,
                                  []() -> util::Result<std::string> { return util::make_error("Falha ao ler x: y"); }));
    // The thrown exception is expected to come back as a failed reply carrying its what() text.
    table.add(shell::make_command("throwing_body", Mode::sync,
                                  []() -> std::string { throw std::runtime_error("unexpected state"); }));
    // An empty Status is expected to encode as a null value.
    table.add(shell::make_command(
        "void_body", Mode::sync, [](std::string) { return util::Status{}; }, key<std::string>("path")));
    // WireJson holds ready JSON text; the reply is expected to keep it in wire and leave value
    // null.
    table.add(shell::make_command("wire_result", Mode::sync, []() -> util::Result<util::WireJson> {
        return util::WireJson{R"([{"id":1},"ready"])"};
    }));
    table.add(shell::make_command("wire_failure", Mode::sync,
                                  []() -> util::Result<util::WireJson> { return util::make_error("sem texto"); }));
    // Task mode: the answer reaches the Responder from the task rather than during dispatch, which
    // the fixture's wait covers.
    table.add(shell::make_command(
        "task_cmd", Mode::task, [](std::string url) { return url + "!"; }, key<std::string>("manifestUrl")));
    return table;
}

// dispatched is dispatch_command's return value; reply stays empty when nothing was dispatched or
// no reply came within the wait.
struct Answer {
    bool dispatched;
    std::optional<shell::Reply> reply;
};

class Dispatch : public ::testing::Test {
protected:
    shell::CommandTable table = demo_table();
    // Runtime passed to dispatch_command alongside the table.
    platform::Runtime runtime{2};
    // A handle from from_process with nullopt and an empty second argument; the demo commands that
    // take a handle ignore it.
    platform::ShellHandle handle = platform::ShellHandle::from_process(std::nullopt, {});

    // Blocks on a promise that the Responder fulfils; the wait is skipped when dispatch refused
    // the name, since no reply would follow.
    Answer call(std::string name, shell::Payload payload) {
        std::promise<shell::Reply> promise;
        auto future = promise.get_future();
        shell::Call c{std::move(name), std::move(payload), handle,
                      shell::Responder([&promise](shell::Reply r) { promise.set_value(std::move(r)); })};
        // Dispatch happens first and the future is read only afterwards, so synchronous and task
        // commands are handled the same way.
        Answer answer{shell::dispatch_command(c, table, runtime), std::nullopt};
        if (answer.dispatched && future.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            answer.reply = future.get();
        return answer;
    }
    // Parses the text as JSON first; a parse error throws out of the test instead of reaching
    // dispatch.
    Answer call(std::string name, const char* json_text) {
        return call(std::move(name), shell::Payload(json::parse(json_text)));
    }
};

// Lookup is exact: a case change, a trailing space, a prefix and an over-long name all miss.
TEST_F(Dispatch, NamesMatchExactlyOrNotAtAll) {
    for (const char* name : {"Whole_number", "whole_number ", "whole", "grt", "x_very_long_name_beyond_limit"}) {
        EXPECT_FALSE(call(name, "{}").dispatched) << name;
    }
    // The not-found text embeds the name as given.
    EXPECT_EQ(shell::command_not_found_text("greeting"), "Command greeting not found");
    EXPECT_TRUE(call("whole_number", R"({"productId":1})").dispatched);
}

TEST(CommandTable, NameBoundsFollowTheNamesHeld) {
    // The application's table: every name it holds is found, and a name one character
    // shorter than its shortest or longer than its longest is not.
    const auto& app = shell::command_table();
    const auto& entries = app.entries();
    for (const auto& entry : entries) {
        const auto* found = app.find(entry.name);
        ASSERT_NE(found, nullptr) << entry.name;
        EXPECT_EQ(found->name, entry.name);
    }
    // Shortest and longest by name size: dropping the shortest name's first character gives a name
    // one shorter than any held, and appending an underscore to the longest gives one longer than
    // any.
    auto [shortest, longest] = std::minmax_element(
        entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name.size() < b.name.size(); });
    EXPECT_EQ(app.find(std::string_view(shortest->name).substr(1)), nullptr);
    EXPECT_EQ(app.find(longest->name + "_"), nullptr);
    shell::CommandTable table;
    // A 40-character name is found, but 41 or 39 of the same letter are not, so lookup neither
    // truncates nor matches prefixes.
    const std::string long_name(40, 'n');
    table.add(shell::make_command(long_name, Mode::sync, [] { return 1; }));
    EXPECT_NE(table.find(long_name), nullptr);
    EXPECT_EQ(table.find(long_name + "n"), nullptr);
    EXPECT_EQ(table.find(std::string(39, 'n')), nullptr);
}

TEST_F(Dispatch, ArgumentDecodingTable) {
    struct Case {
        const char* command;
        const char* payload;
        bool ok;
        const char* expected;  // value as JSON text, or the whole rejection text
    };
    // Whole-valued floats stay floats: 12.0 and 1e2 are refused, with 1e2 shown as `100.0`.
    // 9223372036854775807 is the i64 maximum and passes; one more is refused as an invalid value
    // rather than an invalid type.
    const Case cases[] = {
        {"whole_number", R"({"productId":12})", true, "12"},
        {"whole_number", R"({})", false,
         "invalid args `productId` for command `whole_number`: command whole_number missing required key productId"},
        {"whole_number", R"({"productId":12.0})", false,
         "invalid args `productId` for command `whole_number`: invalid type: floating point `12.0`, expected i64"},
        {"whole_number", R"({"productId":1e2})", false,
         "invalid args `productId` for command `whole_number`: invalid type: floating point `100.0`, expected i64"},
        {"whole_number", R"({"productId":"12"})", false,
         "invalid args `productId` for command `whole_number`: invalid type: string \"12\", expected i64"},
        {"whole_number", R"({"productId":9223372036854775807})", true, "9223372036854775807"},
        {"whole_number", R"({"productId":-9223372036854775808})", true, "-9223372036854775808"},
        {"whole_number", R"({"productId":9223372036854775808})", false,
         "invalid args `productId` for command `whole_number`: invalid value: integer `9223372036854775808`, expected "
         "i64"},
        {"whole_number", R"({"productId":null})", false,
         "invalid args `productId` for command `whole_number`: invalid type: null, expected i64"},
        {"whole_number", R"({"ProductId":1})", false,
         "invalid args `productId` for command `whole_number`: command whole_number missing required key productId"},
        {"whole_number", R"([12])", false,
         "invalid args `productId` for command `whole_number`: command whole_number missing required key productId"},
        // the first failing argument stops decoding
        {"two_keys", R"({"second":5})", false,
         "invalid args `first` for command `two_keys`: command two_keys missing required key first"},
        {"two_keys", R"({"first":"a","second":5})", false,
         "invalid args `second` for command `two_keys`: invalid type: integer `5`, expected a string"},
        {"two_keys", R"({"first":"","second":" b ","extra":true})", true, R"(" b ")"},
        // optionals: missing or null are absent, wrong kinds refused
        {"optionals", R"(null)", true, R"({"id":null,"text":null,"flag":null})"},
        {"optionals", R"({"brandId":null,"make":null,"skipImages":null})", true,
         R"({"id":null,"text":null,"flag":null})"},
        {"optionals", R"({"brandId":5,"make":"","skipImages":false,"brand_id":9})", true,
         R"({"id":5,"text":"","flag":false})"},
        {"optionals", R"({"brandId":"5"})", false,
         "invalid args `brandId` for command `optionals`: invalid type: string \"5\", expected i64"},
        {"optionals", R"({"skipImages":1})", false,
         "invalid args `skipImages` for command `optionals`: invalid type: integer `1`, expected a boolean"},
        {"text_list", R"({"paths":[]})", true, "0"},
        {"text_list", R"({"paths":["a","b"]})", true, "2"},
        {"text_list", R"({"paths":["a",1]})", false,
         "invalid args `paths` for command `text_list`: invalid type: integer `1`, expected a string"},
        {"text_list", R"({"paths":"a"})", false,
         "invalid args `paths` for command `text_list`: invalid type: string \"a\", expected a sequence"},
        // records from an object or an array
        {"record_arg", R"({"params":{}})", true, R"({"number":null,"text":null})"},
        {"record_arg", R"({"params":{"number":3,"text":"x","other":[]}})", true, R"({"number":3,"text":"x"})"},
        {"record_arg", R"({"params":[3,null]})", true, R"({"number":3,"text":null})"},
        {"record_arg", R"({"params":[3]})", false,
         "invalid args `params` for command `record_arg`: invalid length 1, expected struct Pair with 2 elements"},
        {"record_arg", R"({"params":[3,"x",1]})", false,
         "invalid args `params` for command `record_arg`: invalid length 3, expected fewer elements in array"},
        {"record_arg", R"({"params":null})", false,
         "invalid args `params` for command `record_arg`: invalid type: null, expected struct Pair"},
        {"record_arg", R"({"params":{"number":"3"}})", false,
         "invalid args `params` for command `record_arg`: invalid type: string \"3\", expected i64"},
        {"record_arg", R"(null)", false,
         "invalid args `params` for command `record_arg`: command record_arg missing required key params"},
    };
    // Every case must dispatch and reply; ok replies compare the value's dump text, and failures
    // compare the whole error text.
    for (const auto& c : cases) {
        auto answer = call(c.command, c.payload);
        ASSERT_TRUE(answer.dispatched && answer.reply) << c.command << " " << c.payload;
        EXPECT_EQ(answer.reply->ok, c.ok) << c.command << " " << c.payload;
        if (c.ok) EXPECT_EQ(answer.reply->value.dump(), c.expected) << c.payload;
        else EXPECT_EQ(answer.reply->error_text(), c.expected) << c.payload;
    }
}

// Under the users' locale (a decimal comma) the texts still carry a point.
TEST_F(Dispatch, ArgumentTextsNameNumbersAlikeUnderTheUsersLocale) {
    // ScopedLocale changes the locale for this scope only; if the locale is not installed, the
    // test is skipped rather than failed.
    test_support::ScopedLocale scoped(test_support::kUserLocale);
    if (!scoped.active())
        GTEST_SKIP() << "the locale " << test_support::kUserLocale << " is not installed (Debian: locales-all)";
    // 1e300 has no exact double, so its text shows the digits of the nearest double.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"productId":12.0})", "floating point `12.0`"},
        {R"({"productId":2.5})", "floating point `2.5`"},
        {R"({"productId":1e300})", "floating point `1.0000000000000001e+300`"},
    };
    for (const auto& [payload, found] : cases) {
        auto answer = call("whole_number", payload);
        ASSERT_TRUE(answer.dispatched && answer.reply) << payload;
        EXPECT_EQ(answer.reply->error_text(), std::string("invalid args `productId` for command `whole_number`: "
                                                          "invalid type: ") +
                                                  found + ", expected i64")
            << payload;
    }
}

// Bytes are refused only at the first key read: handle_only succeeds, while optionals fails on
// brandId, its first key.
TEST_F(Dispatch, BytesPayloadOnlyRefusedWhenAKeyIsRead) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    auto handle_only = call("handle_only", shell::Payload(bytes));
    ASSERT_TRUE(handle_only.reply);
    EXPECT_TRUE(handle_only.reply->ok);
    auto keyed = call("optionals", shell::Payload(bytes));
    ASSERT_TRUE(keyed.reply);
    EXPECT_EQ(keyed.reply->error_text(),
              "invalid args `brandId` for command `optionals`: command optionals expected a value for key brandId but "
              "the IPC call used a bytes payload");
}

TEST_F(Dispatch, ResultsAndFailuresAreEncoded) {
    auto rows = call("record_result", "{}");
    ASSERT_TRUE(rows.reply && rows.reply->ok);
    // Row order and field order are both kept in the encoded array.
    EXPECT_EQ(rows.reply->value.dump(), R"([{"id":1,"note":"a"},{"id":2,"note":null}])");

    auto failing = call("failing_body", "{}");
    ASSERT_TRUE(failing.reply);
    EXPECT_FALSE(failing.reply->ok);
    EXPECT_EQ(failing.reply->error_text(), "Falha ao ler x: y");

    // The body's exception surfaces as a failed reply, not as a crash of the dispatcher.
    auto thrown = call("throwing_body", "{}");
    ASSERT_TRUE(thrown.reply);
    EXPECT_FALSE(thrown.reply->ok);
    EXPECT_EQ(thrown.reply->error_text(), "unexpected state");

    // void_body reads its path key but returns a bare Status, so the value is null.
    auto nothing = call("void_body", R"({"path":"/tmp"})");
    ASSERT_TRUE(nothing.reply && nothing.reply->ok);
    EXPECT_TRUE(nothing.reply->value.is_null());
}

// result() parses the wire text, giving callers the same JSON whether it came in value or in wire.
TEST_F(Dispatch, ReadyWireTextIsHandedOverAsItIs) {
    auto ready = call("wire_result", "{}");
    ASSERT_TRUE(ready.reply && ready.reply->ok);
    EXPECT_TRUE(ready.reply->value.is_null());
    EXPECT_EQ(ready.reply->wire, R"([{"id":1},"ready"])");
    EXPECT_EQ(ready.reply->result(), ordered_json::parse(R"([{"id":1},"ready"])"));

    // A failed WireJson result leaves wire empty and carries only the error text.
    auto failing = call("wire_failure", "{}");
    ASSERT_TRUE(failing.reply);
    EXPECT_FALSE(failing.reply->ok);
    EXPECT_TRUE(failing.reply->wire.empty());
    EXPECT_EQ(failing.reply->error_text(), "sem texto");
}

TEST_F(Dispatch, TaskCommandsReturnAtOnceAndAnswerFromTheirTask) {
    auto ok = call("task_cmd", R"({"manifestUrl":"u"})");
    ASSERT_TRUE(ok.dispatched && ok.reply);
    EXPECT_EQ(ok.reply->value, "u!");
    // Argument errors of a task command still arrive through the Responder, with dispatched true.
    auto missing = call("task_cmd", "{}");
    ASSERT_TRUE(missing.dispatched && missing.reply);
    EXPECT_EQ(missing.reply->error_text(),
              "invalid args `manifestUrl` for command `task_cmd`: command task_cmd missing required key manifestUrl");
}

// The Router checks the CallOrigin before looking the name up. Only {"main", true} is let through,
// and an unknown name from that origin gets the not-found text.
TEST(Router, CallsFromOutsideTheMainWindowPageAreRefused) {
    auto table = demo_table();
    platform::Runtime runtime(1);
    shell::Router router(table, runtime);
    // Reads the reply right after route returns, so this expects route to answer these calls
    // before returning.
    auto route = [&](std::string name, shell::CallOrigin origin) {
        std::optional<shell::Reply> reply;
        router.route(shell::Call{std::move(name), json::object(), platform::ShellHandle::from_process(std::nullopt, {}),
                                 shell::Responder([&](shell::Reply r) { reply = std::move(r); })},
                     origin);
        return reply;
    };
    EXPECT_EQ(route("handle_only", {"other", true})->error_text(), "Command handle_only not allowed by ACL");
    EXPECT_EQ(route("handle_only", {"main", false})->error_text(), "Command handle_only not allowed by ACL");
    EXPECT_TRUE(route("handle_only", {"main", true})->ok);
    EXPECT_EQ(route("no_such_command", {"main", true})->error_text(), "Command no_such_command not found");
}

}  // namespace
