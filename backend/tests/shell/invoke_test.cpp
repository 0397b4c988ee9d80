/*
 * Runs the catalog_invoke program as a child process and checks what it prints. Each invoke passes
 * a command name and JSON text as arguments, with HOME and XDG folders under a fresh temporary
 * directory and a chosen PATH. It collects stdout through a pipe and stderr through a file, then
 * removes the folder. The tests cover the JSON nesting limit, plug-in calls behind their
 * permission check, and opening a local path, which is only reported and starts no opener.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/isolation.h"

extern char** environ;

namespace {

struct Answer {
    int status = -1;  // exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// catalog_invoke with one call, in isolated folders, finding programs on `search_path`.
Answer invoke(const std::string& command, const std::string& json_text,
              const std::string& search_path = "/usr/bin:/bin") {
    // A fresh folder per invocation, so the child's data and config never touch the real home.
    const auto base = test_support::make_temp_dir("invoke-test-");
    const auto err_file = base / "stderr";
    std::vector<std::string> env_lines = {"HOME=" + base.string(), "XDG_DATA_HOME=" + (base / "data").string(),
                                          "XDG_CONFIG_HOME=" + (base / "config").string(), "PATH=" + search_path};
    std::vector<char*> envp;
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    std::string exe = BUILD_DIR "/catalog_invoke";
    std::string name = command, argument = json_text;
    char* argv[] = {exe.data(), name.data(), argument.data(), nullptr};
    int out[2];
    // The child's stdout goes to the pipe and its stderr to a file; the read end is closed in the
    // child so that only the parent holds it.
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of file and the loop below
    // would not end.
    close(out[1]);
    Answer answer;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        answer.out.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int raw = 0;
    // Reaped only after the pipe is drained, so a child writing more than the pipe holds is never
    // left blocked.
    waitpid(pid, &raw, 0);
    // A child killed by a signal is recorded as -1.
    answer.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    answer.err = test_support::read_file(err_file);
    std::filesystem::remove_all(base);
    return answer;
}

// Builds an argument at the given depth, counting the outer object as one level; nested_name(3)
// gives {"name":[[]]}.
std::string nested_name(std::size_t levels) {
    const std::size_t inner = levels - 1;  // the argument's own object is the first level
    return R"({"name":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
}

TEST(CatalogInvoke, RefusesArgumentsNestedTooDeep) {
    // At 256 levels parsing succeeds and the refusal comes from argument decoding; at 257, or with
    // 100000 open brackets, the parser itself refuses.
    auto at_limit = invoke("greet", nested_name(256));
    EXPECT_EQ(at_limit.status, 1);
    EXPECT_EQ(at_limit.out,
              "{\"ok\":false,\"error\":\"invalid args `name` for command `greet`: invalid type: sequence, expected a "
              "string\"}\n");
    // An argument vector entry holds at most 128 KiB: the deepest case stays open.
    for (const std::string& deeper : {nested_name(257), std::string(100000, '[')}) {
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
    // Each case gives the exit status and the exact stdout line: 0 with ok true, 1 with ok false
    // and the error text.
    const Case cases[] = {
        {"plugin:app|version", "{}", 0, "{\"ok\":true,\"value\":\"1.5.20\"}\n"},
        {"plugin:opener|open_url", R"({"url":"https://forja.tamvik-pecas.example/"})", 0,
         "{\"ok\":true,\"value\":null}\n"},
        {"plugin:opener|open_url", R"({"url":"ftp://x.example"})", 1,
         "{\"ok\":false,\"error\":\"Not allowed to open url ftp://x.example\"}\n"},
        {"plugin:process|restart", "{}", 1,
         "{\"ok\":false,\"error\":\"Command plugin:process|restart not allowed by ACL\"}\n"},
    };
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
    // A fake xdg-open placed first on PATH touches a marker file if it is ever started; the
    // marker's absence shows that no opener ran.
    test_support::write_file(bin.path() / "xdg-open", "#!/bin/sh\ntouch '" + started.string() + "'\n");
    // owner_all makes the script executable so it could be found and run if the child tried to.
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);

    auto answer = invoke("open_path_cmd", R"({"path":"/srv/catalogo/leia-me.pdf"})", bin.path().string() + ":/bin");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "{\"ok\":true,\"value\":null}\n");
    EXPECT_EQ(answer.err, "catalog_invoke: open (not carried out): /srv/catalogo/leia-me.pdf\n");
    EXPECT_FALSE(std::filesystem::exists(started));
}

}  // namespace
