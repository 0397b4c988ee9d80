// One call of a command by name through the application's CommandTable, run on the
// calling thread (the reply a front-end would answer the page with).
#pragma once

#include "platform/shell_handle.h"
#include "shell/call.h"
#include "shell/command_table.h"

#include <string>
#include <utility>

namespace test_support {

inline shell::Reply call_command(const std::string& name, shell::Payload payload, const platform::ShellHandle& app) {
    const auto* entry = shell::command_table().find(name);
    if (!entry) return shell::Reply::failure("no entry " + name);
    return entry->run(shell::Call{name, std::move(payload), app, shell::Responder()});
}

}  // namespace test_support
