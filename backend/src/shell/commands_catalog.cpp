#include "shell/args.h"
#include "shell/commands.h"

namespace shell {

void add_catalog_commands(CommandTable&) {}

}  // namespace shell
