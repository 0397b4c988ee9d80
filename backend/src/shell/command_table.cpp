/*
 * Holds the command entries and finds one by exact name; the application's table is built once, on
 * first use, and is only read afterwards.
 */
#include "shell/command_table.h"

#include "shell/commands.h"

#include <algorithm>

namespace shell {

void CommandTable::add(CommandEntry entry) {
    shortest_name_ = std::min(shortest_name_, entry.name.size());
    longest_name_ = std::max(longest_name_, entry.name.size());
    entries_.push_back(std::move(entry));
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    // Length bounds refuse early: with names of 5 and 24 characters held, a 2-character name
    // returns null without a scan; an empty table keeps shortest at the largest size_t, so every
    // lookup fails.
    if (name.size() < shortest_name_ || name.size() > longest_name_) return nullptr;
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
