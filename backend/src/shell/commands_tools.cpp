#include "shell/commands.h"

namespace shell {

void add_tool_commands(CommandTable&) {}

}  // namespace shell
