// Each subsystem's share of the CommandTable, one list per file (commands_*.cpp).
#pragma once

#include "shell/command_table.h"

namespace shell {

void add_basic_commands(CommandTable& table);    // greet, open_path_cmd
void add_catalog_commands(CommandTable& table);  // the catalogue queries and init_app
void add_image_commands(CommandTable& table);    // the image store
void add_sync_commands(CommandTable& table);     // the manifest task commands
void add_print_commands(CommandTable& table);    // the print catalogue and its exports
void add_import_commands(CommandTable& table);   // the spreadsheet import
void add_tool_commands(CommandTable& table);     // the publisher's tools

}  // namespace shell
