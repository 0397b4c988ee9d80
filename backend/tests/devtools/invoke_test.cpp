/*
 * Runs catalog_invoke as a child process, each time in a fresh temporary home, and checks its
 * standard output, standard error and exit status. As the cases show, 0 is success; 1 is a command
 * refused or failed, with a JSON error on standard output; and 2 is input that is not JSON, with
 * standard output left empty. Other tests check --help, --list against shell::command_table, and
 * the argument descriptions the table gives for some commands.
 */
#include "common/child_process.h"
#include "common/files.h"
#include "common/malformed_messages.h"
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Answer = test_support::ChildResult;

// catalog_invoke with these arguments and standard input, in isolated folders, finding programs on `search_path`.
Answer run_invoke(std::vector<std::string> args, const std::string& input = "",
                  const std::string& search_path = "/usr/bin:/bin") {
    // The folder lives until run_child returns and is then removed, so no state carries from one
    // run to the next.
    const test_support::TempDir base("invoke-test-");
    std::vector<std::string> argv = {BUILD_DIR "/catalog_invoke"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_child(argv,
                                   {"HOME=" + base.path().string(), "XDG_DATA_HOME=" + (base.path() / "data").string(),
                                    "XDG_CONFIG_HOME=" + (base.path() / "config").string(), "PATH=" + search_path},
                                   input);
}

// catalog_invoke with one call.
Answer invoke(const std::string& command, const std::string& json_text,
              const std::string& search_path = "/usr/bin:/bin") {
    return run_invoke({command, json_text}, "", search_path);
}

// nested_name(256) gives 255 bracket pairs inside the object, 256 levels in all.
std::string nested_name(std::size_t levels) {
    const std::size_t inner = levels - 1;  // the argument's own object is the first level
    return R"({"name":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
}

TEST(CatalogInvoke, RefusesArgumentsNestedTooDeep) {
    // At the limit the text parses, and the command refuses the type with exit 1.
    auto at_limit = invoke("greet", nested_name(256));
    EXPECT_EQ(at_limit.status, 1);
    EXPECT_EQ(at_limit.out,
              "{\"ok\":false,\"error\":\"invalid args `name` for command `greet`: invalid type: sequence, expected a "
              "string\"}\n");
    // An argument vector entry holds at most 128 KiB: the deepest case stays open.
    for (const std::string& deeper : {nested_name(257), std::string(100000, '[')}) {
        // Even the 100000 unclosed brackets, which are not valid JSON, get the depth refusal with
        // exit 1 rather than the usage error with exit 2.
        auto refused = invoke("greet", deeper);
        EXPECT_EQ(refused.status, 1) << deeper.size();
        EXPECT_EQ(refused.out, "{\"ok\":false,\"error\":\"JSON nested deeper than 256 levels\"}\n") << deeper.size();
    }
}

// The plug-ins are the application's, behind the same permission check; nothing reaches the desktop.
TEST(CatalogInvoke, CarriesTheApplicationsPlugins) {
    struct Case {
        const char* command;
        const char* json_text;
        int status;
        const char* out;
    };
    const Case cases[] = {
        {"plugin:app|version", "{}", 0, "{\"ok\":true,\"value\":\"" APP_VERSION "\"}\n"},
        {"plugin:opener|open_url", R"({"url":"https://forja.tamvik-pecas.example/"})", 0,
         "{\"ok\":true,\"value\":null}\n"},
        {"plugin:opener|open_url", R"({"url":"ftp://x.example"})", 1,
         "{\"ok\":false,\"error\":\"Not allowed to open url ftp://x.example\"}\n"},
        {"plugin:process|restart", "{}", 1,
         "{\"ok\":false,\"error\":\"Command plugin:process|restart not allowed by ACL\"}\n"},
    };
    // An allowed call exits 0 and a refused one exits 1, and each prints exactly one JSON line.
    for (const auto& c : cases) {
        auto answer = invoke(c.command, c.json_text);
        EXPECT_EQ(answer.status, c.status) << c.command << " " << c.json_text;
        EXPECT_EQ(answer.out, c.out) << c.command << " " << c.json_text;
    }
}

// A local path goes to the desktop like an address: recorded here, no opener started.
TEST(CatalogInvoke, OpenPathIsRecordedByTheDesktop) {
    const test_support::TempDir bin("invoke-bin-");
    const auto started = bin.path() / "started";
    test_support::write_file(bin.path() / "xdg-open", "#!/bin/sh\ntouch '" + started.string() + "'\n");
    // owner_all makes the script executable, so it could be started if anything tried to.
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);

    auto answer = invoke("open_path_cmd", R"({"path":"/srv/catalogo/leia-me.pdf"})", bin.path().string() + ":/bin");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "{\"ok\":true,\"value\":null}\n");
    EXPECT_EQ(answer.err, "catalog_invoke: open (not carried out): /srv/catalogo/leia-me.pdf\n");
    EXPECT_FALSE(std::filesystem::exists(started));
}

TEST(CatalogInvoke, HelpAndArgumentsFromStandardInput) {
    auto help = run_invoke({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: catalog_invoke [OPTIONS] COMMAND [JSON | -]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--list"), std::string::npos);

    auto greeted = run_invoke({"greet", "-"}, R"({"name":"stdin"})");
    EXPECT_EQ(greeted.status, 0);
    EXPECT_EQ(greeted.out,
              "{\"ok\":true,\"value\":\"Hello, stdin! You've been greeted from the catalogue backend.\"}\n");
    // An unclosed "{" on standard input is a usage error: exit 2 and nothing on standard output.
    auto broken = run_invoke({"greet", "-"}, "{");
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.out, "");
}

// Arguments that are not JSON are wrong usage, told on standard error.
TEST(CatalogInvoke, RefusesArgumentsThatAreNotJson) {
    const std::string cut = R"({"name":)";
    auto refused = invoke("greet", cut);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    // The expected text is built by test_shell::parser_words from the same input, so it follows
    // the parser's wording.
    EXPECT_EQ(refused.err, "catalog_invoke: the body is not JSON: " + test_shell::parser_words(cut) + "\n");
}

// Arguments that are JSON but no object have no members: the command runs and tells which key it misses.
TEST(CatalogInvoke, ArgumentsThatAreNoObjectHaveNoMembers) {
    for (const std::string json_text : {R"(["Ana"])", "7"}) {
        auto answer = invoke("greet", json_text);
        EXPECT_EQ(answer.status, 1) << json_text;
        EXPECT_EQ(answer.out,
                  "{\"ok\":false,\"error\":\"invalid args `name` for command `greet`: command greet missing required "
                  "key name\"}\n")
            << json_text;
    }
    // A command with no arguments accepts a payload that is no object.
    EXPECT_EQ(invoke("plugin:app|version", "[]").out, "{\"ok\":true,\"value\":\"" APP_VERSION "\"}\n");
}

// The list is the table itself: one line per entry, in order, with its mode and every key it decodes.
TEST(CatalogInvoke, ListsEveryCommandOfTheTable) {
    auto listed = run_invoke({"--list"});
    EXPECT_EQ(listed.status, 0);
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line);
    // The header line is fixed; after it comes exactly one line per table entry, in table order.
    EXPECT_EQ(line, "COMMAND                        RUNS  ARGUMENTS");
    for (const auto& entry : shell::command_table().entries()) {
        ASSERT_TRUE(std::getline(lines, line)) << entry.name;
        // The name must be followed by a space, so a name that begins a longer name does not match
        // the longer one's line.
        EXPECT_EQ(line.substr(0, entry.name.size() + 1), entry.name + " ");
        EXPECT_NE(line.find(entry.mode == shell::Mode::task ? " task  " : " sync  "), std::string::npos) << line;
        for (const auto& argument : entry.arguments)
            EXPECT_NE(line.find(argument.key + ": " + argument.type), std::string::npos) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

// What the table says of a few commands, as the publisher reads it.
TEST(CommandTable, DescribesEachCommandsArguments) {
    struct Case {
        const char* name;
        shell::Mode mode;
        std::vector<shell::ArgumentInfo> arguments;
    };
    // Each argument is given as key, type and whether it is optional, in the table's own order.
    const Case cases[] = {
        {"init_app", shell::Mode::sync, {}},
        {"index_images", shell::Mode::sync, {{"root", "text", false}}},
        {"get_vehicles_filtered_cmd",
         shell::Mode::sync,
         {{"brandId", "integer", true}, {"group", "text", true}, {"make", "text", true}}},
        {"search_products_cmd", shell::Mode::sync, {{"params", "SearchParams", false}}},
        {"sync_from_manifest", shell::Mode::task, {{"manifestUrl", "text", false}, {"skipImages", "boolean", true}}},
        {"set_header_logos", shell::Mode::sync, {{"paths", "list of texts", false}}},
        {"gen_manifest_r2",
         shell::Mode::task,
         {{"version", "integer", false},
          {"dbUrl", "text", false},
          {"outPath", "text", false},
          {"r2", "R2Creds", false}}},
    };
    for (const auto& c : cases) {
        const auto* entry = shell::command_table().find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->mode, c.mode) << c.name;
        ASSERT_EQ(entry->arguments.size(), c.arguments.size()) << c.name;
        for (std::size_t i = 0; i < c.arguments.size(); ++i) {
            EXPECT_EQ(entry->arguments[i].key, c.arguments[i].key) << c.name;
            EXPECT_EQ(entry->arguments[i].type, c.arguments[i].type) << c.name;
            EXPECT_EQ(entry->arguments[i].optional, c.arguments[i].optional) << c.name;
        }
    }
}

}  // namespace
