/*
 * Tests the command set the application grants, built by application_command_set from the
 * permission catalogue. It checks the set's shape group by group, then check_command's answers for
 * chosen names and callers. It also covers check_open_url against the opener's global URL scope
 * and the glob_match those patterns rely on. All the tests share one set built on first use.
 */
#include "context/permissions.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using context::CallerInfo;

// A function-local static, so the catalogue is built once per process and every test reads the
// same set through the returned reference.
const context::GrantedCommandSet& granted() {
    static const auto set = context::application_command_set(context::build_permission_catalogue());
    return set;
}

const CallerInfo kMainLocal{"main", "main", true};

// 99 is the sum of the group counts below: 7+5+4+5+22+2+8+1+11+4+4+26.
TEST(GrantedCommandSet, HoldsTheNinetyNineDefaultCommandsByGroup) {
    const auto& set = granted();
    EXPECT_EQ(set.allowed.size(), 99u);
    EXPECT_TRUE(set.denied.empty());
    EXPECT_TRUE(set.command_scopes.empty());
    EXPECT_FALSE(set.own_commands_checked);
    std::map<std::string, int> groups;
    for (const auto& [name, grants] : set.allowed) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        // Strips the 7-character "plugin:" prefix and keeps what comes before '|'. For
        // "plugin:app|version", find gives 10, so substr(7, 3) yields "app".
        groups[name.substr(7, name.find('|') - 7)]++;
        // Each command has exactly one grant: for local pages, for the main window only, with no
        // webview list and no command scope.
        ASSERT_EQ(grants.size(), 1u) << name;
        EXPECT_TRUE(grants[0].local);
        EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
        EXPECT_TRUE(grants[0].webviews.empty());
        EXPECT_FALSE(grants[0].scope);
    }
    const std::map<std::string, int> expected = {{"app", 7},   {"dialog", 5},  {"event", 4},   {"image", 5},
                                                 {"menu", 22}, {"opener", 2},  {"path", 8},    {"resources", 1},
                                                 {"tray", 11}, {"updater", 4}, {"webview", 4}, {"window", 26}};
    EXPECT_EQ(groups, expected);
    ASSERT_EQ(set.global_scopes.size(), 1u);
    const auto& urls = set.global_scopes.at("opener");
    // The allow list is serialised and compared as text, so both the order of the patterns and
    // their JSON form are pinned.
    EXPECT_EQ(nlohmann::json(urls.allow).dump(),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    EXPECT_TRUE(urls.deny.empty());
}

TEST(GrantedCommandSet, ChecksNameWindowAndPage) {
    struct Case {
        const char* name;
        bool allowed;
    } cases[] = {
        {"plugin:app|version", true},
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:updater|check", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:opener|open_url", true},
        {"plugin:dialog|save", true},
        {"plugin:window|title", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:webview|internal_toggle_devtools", true},
        {"plugin:process|restart", false},
        {"plugin:process|exit", false},
        {"plugin:opener|open_path", false},
        {"plugin:window|set_title", false},
        {"plugin:window|close", false},
        {"plugin:window|minimize", false},
        {"plugin:webview|print", false},
        {"plugin:app|app_hide", false},
        {"plugin:nothing|at_all", false},
        {"plugin:store|get", false},
        {"plugin:app|Version", false},
    };
    // A group can be granted only in part: window title is allowed while set_title, close and
    // minimize are refused. So these cases cannot be inferred from the group name.
    for (const auto& c : cases) {
        auto result = context::check_command(granted(), c.name, kMainLocal);
        EXPECT_EQ(result.ok(), c.allowed) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), std::string("Command ") + c.name + " not allowed by ACL");
        }
    }
    // Granted commands, but the wrong caller.
    for (const CallerInfo& caller :
         {CallerInfo{"second", "second", true}, CallerInfo{"main", "main", false}, CallerInfo{"mainx", "main", true}}) {
        auto result = context::check_command(granted(), "plugin:app|version", caller);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "Command plugin:app|version not allowed by ACL");
    }
}

TEST(OpenerScope, AllowsOnlyTheFourAddressKinds) {
    const auto& scope = granted().global_scopes.at("opener");
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://forja.tamvik-pecas.example/releases/latest", true},
        {"http://example.com/a/b?c=d", true},
        {"mailto:vendas@tamvik.example", true},
        {"tel:+5511999999999", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"HTTPS://example.com", false},
        {"http:example.com", false},
        {"http:/example.com", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // nullopt means no program is named. Naming one ("firefox") is refused even for an allowed
        // URL, and " with firefox" is appended to the message.
        auto status = context::check_open_url(scope, c.url, std::nullopt);
        EXPECT_EQ(status.ok(), c.allowed) << c.url;
        if (!status.ok()) {
            EXPECT_EQ(status.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
    auto with = context::check_open_url(scope, "https://example.com", std::string("firefox"));
    ASSERT_FALSE(with.ok());
    EXPECT_EQ(with.error(), "Not allowed to open url https://example.com with firefox");
}

TEST(OpenerScope, GlobStarMatchesAnyRun) {
    // '*' spans any run of characters, including '/' and the empty run. The match must still reach
    // the pattern's end, so "a*b" fails on "a/x/bc".
    EXPECT_TRUE(context::glob_match("a*b*c", "a/x/b//c"));
    EXPECT_TRUE(context::glob_match("*", ""));
    EXPECT_FALSE(context::glob_match("a*b", "a/x/bc"));
    EXPECT_TRUE(context::glob_match("main", "main"));
    EXPECT_FALSE(context::glob_match("main", "Main"));
}

}  // namespace
