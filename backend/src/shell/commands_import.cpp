#include "shell/commands.h"

namespace shell {

void add_import_commands(CommandTable&) {}

}  // namespace shell
