/*
 * Registers the two basic commands: greet answers a greeting built from the name key, and
 * open_path_cmd hands the path key to the shell handle's opener.
 */
#include "platform/shell_handle.h"
#include "shell/args.h"
#include "shell/commands.h"

namespace shell {
namespace {

std::string greet(std::string name) { return "Hello, " + name + "! You've been greeted from the catalogue backend."; }

util::Status open_path_cmd(const platform::ShellHandle& app, const std::string& path) {
    return app.open_external(path);
}

}  // namespace

void add_basic_commands(CommandTable& table) {
    table.add(make_command("greet", Mode::sync, greet, key<std::string>("name")));
    table.add(make_command("open_path_cmd", Mode::sync, open_path_cmd, app, key<OsText>("path")));
}

}  // namespace shell
