#include "shell/command_table.h"

#include "shell/commands.h"

namespace shell {

void CommandTable::add(CommandEntry entry) { entries_.push_back(std::move(entry)); }

const CommandEntry* CommandTable::find(std::string_view name) const {
    if (name.size() < 5 || name.size() > 28) return nullptr;
    for (const auto& entry : entries_)
        if (entry.name == name) return &entry;
    return nullptr;
}

const CommandTable& command_table() {
    static const CommandTable table = [] {
        CommandTable built;
        add_basic_commands(built);
        add_catalog_commands(built);
        add_image_commands(built);
        add_sync_commands(built);
        add_print_commands(built);
        add_import_commands(built);
        add_tool_commands(built);
        return built;
    }();
    return table;
}

}  // namespace shell
