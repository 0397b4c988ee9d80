#include "shell/args.h"
#include "shell/commands.h"

namespace shell {

void add_image_commands(CommandTable&) {}

}  // namespace shell
