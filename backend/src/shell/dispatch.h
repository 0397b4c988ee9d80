// dispatch_command: finds the call's command, runs it inline (synchronous) or
// as a task on the runtime, and answers through the call's responder.
#pragma once

#include "platform/runtime.h"
#include "shell/call.h"
#include "shell/command_table.h"

namespace shell {

// True when the name is in the table: the call is (or will be) answered.
// False: the call is untouched and the shell answers "Command {} not found".
bool dispatch_command(Call& call, const CommandTable& table, platform::Runtime& runtime);

// The shell's text for a name without an entry.
std::string command_not_found_text(std::string_view name);

}  // namespace shell
