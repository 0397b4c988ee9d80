// What the shell is given before it is built: the plug-ins in their registration
// order and the command table. Apart from run_shell.h so that the application host
// can name it without the start-up's fatal-stop machinery.
#pragma once

#include "shell/command_table.h"

#include <string>
#include <utility>
#include <vector>

namespace shell {

struct ShellBuilder {
    std::vector<std::string> plugins;  // registration order
    const CommandTable* commands = nullptr;

    void register_plugin(std::string key) { plugins.push_back(std::move(key)); }
};

}  // namespace shell
