// The CommandTable: every command the page can call by name, fixed at build time.
#pragma once

#include "shell/call.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class Mode { sync, task };

// One key of a command's JSON arguments, as its decoder reads it.
struct ArgumentInfo {
    std::string key;
    std::string type;  // "text", "integer", "boolean", "list of texts" or a record's name
    bool optional = false;
};

struct CommandEntry {
    std::string name;
    Mode mode;
    // Decodes the arguments from the call and runs the body; never throws.
    std::function<Reply(const Call&)> run;
    // The keys that `run` decodes, in order; made from the same declarations, so it cannot drift.
    std::vector<ArgumentInfo> arguments;
};

class CommandTable {
public:
    void add(CommandEntry entry);
    // Exact, case-sensitive lookup; a name shorter or longer than every name held matches nothing.
    const CommandEntry* find(std::string_view name) const;
    const std::vector<CommandEntry>& entries() const { return entries_; }

private:
    std::vector<CommandEntry> entries_;
    // The shortest and longest name held: a quick refusal of any name outside them.
    std::size_t shortest_name_ = static_cast<std::size_t>(-1);
    std::size_t longest_name_ = 0;
};

// The application's table, built once from every subsystem's command list.
const CommandTable& command_table();

}  // namespace shell
