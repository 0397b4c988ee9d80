#include "shell/commands.h"

namespace shell {

void add_print_commands(CommandTable&) {}

}  // namespace shell
