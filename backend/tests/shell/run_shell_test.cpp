/*
 * Tests run_shell, which builds an application context, passes a ShellBuilder and that context to
 * a run callback, and ends the process. It exits 0 when the callback succeeds and 101 with one
 * final line on standard error when something fails. Because run_shell ends the process, each case
 * runs in a forked child through in_child, or runs the built program through run_program. Only the
 * exit status and standard error are compared.
 */
#include "shell/run_shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

struct Ended {
    int status = -1;
    std::string err;
};

// Runs the body in a child process; its standard error and exit status come back.
Ended in_child(const std::function<void()>& body) {
    int pipe_fds[2];
    // If the pipe cannot be made, the returned Ended keeps status -1, which fails every status
    // check.
    if (pipe(pipe_fds) != 0) return {};
    // Flushing before fork keeps buffered output from being written twice, once by the parent and
    // once by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        body();
        // If the body returns instead of ending the process, the child leaves with 77, which
        // matches neither 0 nor 101. _Exit also skips the child's exit handlers.
        std::_Exit(77);
    }
    // The parent must close its own write end, or read would never see end of file.
    close(pipe_fds[1]);
    Ended ended;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) ended.err.append(buffer, n);
    close(pipe_fds[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    // A child killed by a signal gets status -1.
    ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ended;
}

Ended run_program(const std::string& command) {
    Ended ended;
    // The order of the redirections matters: 2>&1 first points standard error at the pipe, then
    // >/dev/null drops only standard output.
    FILE* pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) ended.err.append(buffer, n);
    const int raw = pclose(pipe);
    ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ended;
}

TEST(RunShell, RegistersPluginsInOrderAndExitsZeroWhenTheLoopEnds) {
    auto ended = in_child([] {
        shell::run_shell([](shell::ShellBuilder builder, context::AppContext ctx) -> util::Status {
            std::string order;
            // builder.plugins lists the plugins without core, so the expected text is "opener
            // dialog process updater " with a trailing space.
            for (const auto& key : builder.plugins) order += key + " ";
            if (order != "opener dialog process updater " || !builder.commands || ctx.version != APP_VERSION)
                return util::make_error("unexpected start: " + order);
            return {};
        });
    });
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
}

TEST(RunShell, FatalStopsExit101WithTheirLine) {
    auto never_runs = [](shell::ShellBuilder, context::AppContext) -> util::Status {
        std::fputs("the shell ran\n", stderr);
        return {};
    };
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string last_line;
    } cases[] = {
        {"context fails",
         [&] {
             shell::StartOptions options;
             options.build_context = []() -> context::AppContext { throw context::ContextError("bad version"); };
             shell::run_shell(never_runs, options);
         },
         "catalogo_tamvik: the generated context failed during its creation"},
        {"thread cannot start",
         [&] {
             shell::StartOptions options;
             // 1 << 46 bytes is 64 TiB.
             options.context_stack_bytes = std::size_t(1) << 46;  // far more than can be reserved
             shell::run_shell(never_runs, options);
         },
         "unable to create thread with 8MiB stack"},
        {"shell fails",
         [] {
             shell::run_shell([](shell::ShellBuilder, context::AppContext) -> util::Status {
                 return util::make_error("cannot open the display");
             });
         },
         "running the application failed: cannot open the display"},
    };
    for (const auto& c : cases) {
        auto ended = in_child(c.body);
        EXPECT_EQ(ended.status, 101) << c.what;
        EXPECT_NE(ended.err.find(c.last_line), std::string::npos) << c.what << ": " << ended.err;
        EXPECT_EQ(ended.err.find("the shell ran"), std::string::npos) << c.what;
        EXPECT_TRUE(ended.err.ends_with("\n")) << c.what;
    }
    // The context failure: the context thread's report, then the fixed line last.
    auto context_failure = in_child(cases[0].body);
    EXPECT_NE(context_failure.err.find("thread 'context-builder'"), std::string::npos) << context_failure.err;
    EXPECT_TRUE(context_failure.err.ends_with("failed during its creation\n"));
}

TEST(RunShell, ProgramWithoutDisplayStopsWith101AndOneLine) {
    auto ended = run_program("env -u DISPLAY -u WAYLAND_DISPLAY " BUILD_DIR "/catalogo_tamvik");
    EXPECT_EQ(ended.status, 101);
    // Exactly one newline means the whole of standard error is that single line.
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_NE(ended.err.find("running the application failed: cannot open the display"), std::string::npos)
        << ended.err;
}

}  // namespace
