/*
 * Checks how the shell host dispatches plugin commands, using a test Host that wraps the host
 * object, a fake desktop and an event recorder. The fake desktop records what it was asked to
 * open, exit, restart, install or show in a dialog. Each test builds a fresh Host and sends
 * commands by name through run, with a JSON payload and, where needed, a call origin. It then
 * checks the reply's ok flag, its value or its error text. Refusals are checked from both sides:
 * the exact wording, and that the fake desktop recorded nothing.
 */
#include "fake_desktop.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

using test_shell::Host;

TEST(Plugins, CoreAndPluginsInRegistrationOrder) {
    Host h;
    // Core comes first and the plugins follow in the order the host registers them, so a new
    // plugin must be added to this vector at that same position.
    EXPECT_EQ(h.host->plugin_keys(), (std::vector<std::string>{"core", "opener", "dialog", "process", "updater"}));
}

TEST(Plugins, RefusedCallsNeverReachAPlugin) {
    Host h;
    // Each case is refused for a different reason: a command that is not granted, an unknown
    // plugin, an empty name, another window label, or the second origin field set to false. Both
    // open_url and app|version pass elsewhere when the origin is main and true.
    struct Case {
        const char* name;
        json payload;
        shell::CallOrigin origin;
    } cases[] = {
        {"plugin:process|restart", json::object(), {"main", true}},
        {"plugin:process|exit", {{"code", 3}}, {"main", true}},
        {"plugin:opener|open_path", {{"path", "/etc"}}, {"main", true}},
        {"plugin:window|set_title", {{"value", "x"}}, {"main", true}},
        {"plugin:nosuch|thing", json::object(), {"main", true}},
        {"plugin:", json::object(), {"main", true}},
        {"plugin:opener|open_url", {{"url", "https://a.example"}}, {"other", true}},
        {"plugin:opener|open_url", {{"url", "https://a.example"}}, {"main", false}},
        {"plugin:app|version", json::object(), {"main", false}},
        {"init_app", json::object(), {"main", false}},  // the program's own commands too
    };
    // Every case must give the same ACL wording, so a caller cannot tell an unknown command from
    // one that is not granted or a wrong origin.
    for (const auto& c : cases) {
        auto reply = h.run(c.name, c.payload, c.origin);
        EXPECT_FALSE(reply.ok) << c.name;
        EXPECT_EQ(reply.error_text(), std::string("Command ") + c.name + " not allowed by ACL");
    }
    // The desktop record is checked only after all cases have run, so a leak from any one of them
    // fails the test.
    EXPECT_TRUE(h.desktop.recorded().opened.empty());
    EXPECT_TRUE(h.desktop.recorded().exits.empty());
    EXPECT_EQ(h.desktop.recorded().restarts, 0);
}

TEST(Plugins, CoreQueriesAndEvents) {
    Host h;
    EXPECT_EQ(h.run("plugin:app|version").value, APP_VERSION);
    EXPECT_EQ(h.run("plugin:app|name").value, "catalogo_tamvik");
    EXPECT_EQ(h.run("plugin:app|identifier").value, "com.catalogo-tamvik");
    EXPECT_EQ(h.run("plugin:window|title").value, "Catálogo de Peças - Tamvik");
    // Two listens on the same event must get different integer ids. Unlisten takes one of those
    // ids back as eventId and answers null.
    auto first = h.run("plugin:event|listen", {{"event", "images_downloaded"}, {"handler", 1}});
    auto second = h.run("plugin:event|listen", {{"event", "images_downloaded"}, {"handler", 2}});
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_TRUE(first.value.is_number_integer());
    EXPECT_NE(first.value, second.value);
    EXPECT_TRUE(
        h.run("plugin:event|unlisten", {{"event", "images_downloaded"}, {"eventId", first.value}}).value.is_null());
    // A listen without an event name is refused.
    EXPECT_FALSE(h.run("plugin:event|listen", {{"handler", 3}}).ok);
    ASSERT_TRUE(h.run("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}).ok);
    // Only the emitted event is seen, so listen and unlisten do not deliver anything themselves.
    const auto seen = h.events.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "ping");
    // Granted, but not something this shell does.
    auto size = h.run("plugin:window|inner_size");
    // This is a third kind of failure, separate from "not allowed by ACL" and "not found".
    EXPECT_EQ(size.error_text(), "plugin:window|inner_size is not available in this shell");
    // A plain name that is in no table.
    EXPECT_EQ(h.run("no_such_command").error_text(), "Command no_such_command not found");
}

TEST(Plugins, OpenerOpensOnlyAddressesInScope) {
    Host h;
    // These are the four address forms in scope: https, http, mailto and tel.
    for (const char* url :
         {"https://forja.tamvik-pecas.example/x", "http://a.example", "mailto:a@b.example", "tel:123"})
        EXPECT_TRUE(h.run("plugin:opener|open_url", {{"url", url}}).ok) << url;
    EXPECT_EQ(h.run("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).error_text(),
              "Not allowed to open url file:///etc/passwd");
    // Naming a program to open with is refused even for an address that is otherwise in scope.
    EXPECT_EQ(h.run("plugin:opener|open_url", {{"url", "https://a.example"}, {"with", "firefox"}}).error_text(),
              "Not allowed to open url https://a.example with firefox");
    // The refused calls recorded nothing, and the accepted ones are recorded in call order.
    EXPECT_EQ(h.desktop.recorded().opened,
              (std::vector<std::string>{"https://forja.tamvik-pecas.example/x", "http://a.example",
                                        "mailto:a@b.example", "tel:123"}));
    ASSERT_TRUE(h.run("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/catalogo.pdf"}}}).ok);
    // Revealing a file opens its parent folder, so /tmp/catalogo.pdf becomes /tmp.
    EXPECT_EQ(h.desktop.recorded().opened.back(), "/tmp");
}

TEST(Plugins, SaveDialogAnswersThePathOrNull) {
    Host h;
    json args = {
        {"options", {{"defaultPath", "catalogo.pdf"}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}}}};
    // With no save_answer set on the fake desktop, the command's value is null and not an error.
    EXPECT_TRUE(h.run("plugin:dialog|save", args).value.is_null());
    h.desktop.save_answer = "/home/u/catalogo.pdf";
    EXPECT_EQ(h.run("plugin:dialog|save", args).value, "/home/u/catalogo.pdf");
    // Both calls record their options, including the one that answered null. What is recorded is
    // the inner options object, not the whole args.
    ASSERT_EQ(h.desktop.recorded().dialog_options.size(), 2u);
    EXPECT_EQ(h.desktop.recorded().dialog_options[0], args["options"]);
}

TEST(Plugins, TextsWithANulNeverReachTheDesktop) {
    using namespace std::string_literals;
    Host h;
    // Three cases share this reason. The array case names the index of the offending element
    // instead, and index 1 is the second path.
    const std::string reason = "the text contains a NUL character (U+0000)";
    // The scope pattern matches the whole address, but xdg-open would get it cut at the NUL.
    const struct {
        const char* command;
        json args;
        std::string error;
    } refused[] = {
        {"plugin:opener|open_url",
         {{"url", "https://forja.tamvik-pecas.example/\0x"s}},
         "invalid args `url` for command `plugin:opener|open_url`: " + reason},
        {"plugin:opener|reveal_item_in_dir",
         {{"path", "/tmp/a\0/b/c.pdf"s}},
         "invalid args `path` for command `plugin:opener|reveal_item_in_dir`: " + reason},
        {"plugin:opener|reveal_item_in_dir",
         {{"paths", {"/tmp/a.pdf", "/tmp/b\0/c.pdf"s}}},
         "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: element 1 contains a NUL character "
         "(U+0000)"},
        {"plugin:dialog|save",
         {{"options", {{"defaultPath", "/tmp/x\0.pdf"s}}}},
         "invalid args `options.defaultPath` for command `plugin:dialog|save`: " + reason},
    };
    // dump prints the NUL escaped, so a failure message shows where it was.
    for (const auto& c : refused) EXPECT_EQ(h.run(c.command, c.args).error_text(), c.error) << c.args.dump();
    // No dialog options or opened addresses means the NUL check ran before anything reached the
    // fake desktop.
    EXPECT_TRUE(h.desktop.recorded().opened.empty());
    EXPECT_TRUE(h.desktop.recorded().dialog_options.empty());
}

}  // namespace
