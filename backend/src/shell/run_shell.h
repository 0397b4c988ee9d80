// Program start-up: the plug-ins in their order, the command handler, the
// AppContext built on its own thread, then the shell's event loop. Never returns:
// the process ends with 0 when the window closes, 101 on a fatal start-up stop.
#pragma once

#include "context/app_context.h"
#include "shell/shell_builder.h"
#include "util/result.h"

#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Builds the application from the builder and the context and runs its event
// loop; returns when the loop has ended (ok), or the shell's error.
using ShellRunner = std::function<util::Status(ShellBuilder builder, context::AppContext context)>;

struct StartOptions {
    std::size_t context_stack_bytes = std::size_t(8) << 20;
    std::function<context::AppContext()> build_context = [] { return context::build_app_context(); };
};

[[noreturn]] void run_shell(const ShellRunner& runner, const StartOptions& options = {});

// One line on standard error: the message, the error, the place; then exit 101.
[[noreturn]] void fatal_stop(std::string_view message, std::string_view error,
                             std::source_location where = std::source_location::current());

}  // namespace shell
