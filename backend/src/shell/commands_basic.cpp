#include "platform/process.h"
#include "shell/args.h"
#include "shell/commands.h"

namespace shell {
namespace {

std::string greet(std::string name) { return "Hello, " + name + "! You've been greeted from the catalogue backend."; }

util::Status open_path_cmd(std::string path) { return platform::spawn_detached({"xdg-open", path}); }

}  // namespace

void add_basic_commands(CommandTable& table) {
    table.add(make_command("greet", Mode::sync, greet, key<std::string>("name")));
    table.add(make_command("open_path_cmd", Mode::sync, open_path_cmd, key<OsText>("path")));
}

}  // namespace shell
