#include "shell/run_shell.h"

#include "platform/diagnostic_line.h"
#include "platform/os_error.h"
#include "shell/app_host.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace shell {
namespace {

void write_report(const char* thread, std::string_view message, std::string_view error,
                  const std::source_location& where) {
    std::string line = "catalogo_tamvik: fatal error on thread '" + std::string(thread) + "': " + std::string(message);
    if (!error.empty()) line += ": " + std::string(error);
    line += " (at " + std::filesystem::path(where.file_name()).filename().string() + ":" +
            std::to_string(where.line()) + ")";
    platform::write_diagnostic_line(line);
}

struct ContextThread {
    const StartOptions* options = nullptr;
    std::optional<context::AppContext> result;
};

void* context_thread_main(void* raw) {
    auto* state = static_cast<ContextThread*>(raw);
    try {
        state->result.emplace(state->options->build_context());
    } catch (const std::exception& error) {
        write_report("context-builder", "building the generated context failed", error.what(),
                     std::source_location::current());
    } catch (...) {
        write_report("context-builder", "building the generated context failed", "unknown error",
                     std::source_location::current());
    }
    return nullptr;
}

}  // namespace

void fatal_stop(std::string_view message, std::string_view error, std::source_location where) {
    std::fflush(stdout);
    write_report("main", message, error, where);
    std::_Exit(101);
}

void run_shell(const ShellRunner& runner, const StartOptions& options) {
    ShellBuilder builder = application_builder();

    // The context is built on a thread of its own with a stack of a known size (8 MiB), so
    // building the large build-time record never depends on the stack the platform gave the
    // main thread (1 MiB on some desktops); the main thread waits, then becomes the event loop.
    ContextThread state{&options, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = pthread_attr_setstacksize(&attributes, options.context_stack_bytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attributes, context_thread_main, &state);
    pthread_attr_destroy(&attributes);
    if (rc != 0) fatal_stop("unable to create thread with 8MiB stack", platform::errno_text(rc));
    pthread_setname_np(thread, "context-builder");
    pthread_join(thread, nullptr);
    if (!state.result) {
        platform::write_diagnostic_line("catalogo_tamvik: the generated context failed during its creation");
        std::_Exit(101);
    }

    auto status = runner(std::move(builder), std::move(*state.result));
    if (!status) fatal_stop("running the application failed", status.error());
    std::fflush(stdout);
    std::fflush(stderr);
    // Background tasks may still hold workers; the window is closed, so nothing waits for them.
    std::_Exit(0);
}

}  // namespace shell
