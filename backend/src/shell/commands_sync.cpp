#include "shell/args.h"
#include "shell/commands.h"

namespace shell {

void add_sync_commands(CommandTable&) {}

}  // namespace shell
