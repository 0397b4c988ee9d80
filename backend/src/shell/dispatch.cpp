/*
 * Builds the shell's error texts and runs a found command: an inline command is answered before
 * dispatch returns, a task command later from a runtime worker.
 */
#include "shell/dispatch.h"

#include "shell/args.h"

#include <string>

namespace shell {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(Call& call, const CommandTable& table, platform::Runtime& runtime) {
    const CommandEntry* entry = table.find(call.name);
    if (!entry) return false;
    if (entry->mode == Mode::sync) {
        call.responder.answer(entry->run(call));
        return true;
    }
    // The call is moved into the task, leaving the caller's Call moved-from; the entry pointer is
    // used after this returns, so the table must outlive the task. sync_from_manifest, for one,
    // lands here.
    runtime.spawn([entry, task_call = std::move(call)] { task_call.responder.answer(entry->run(task_call)); });
    return true;
}

}  // namespace shell
