// Starting child processes with an argument vector (never through a shell),
// the effective environment (real plus overlay) passed to them.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Sets a variable in this process's environment for the process itself and for the
// helper processes that libraries start from it, but not for the children started
// here: they get the environment without it. A variable that is already set is the
// user's: it stays as it is, and passes on to children unchanged. It calls setenv, so
// it must run while the process has one thread. Returns true when it set the variable.
bool set_env_for_this_process(const std::string& name, const std::string& value);

// Starts the program detached, standard streams on /dev/null; does not wait.
// Fails with the system's description when it cannot be started.
util::Status spawn_detached(const std::vector<std::string>& argv);

// A child to start and wait for.
struct ProcessSpec {
    // argv[0] is the program: searched on PATH when it holds no "/".
    std::vector<std::string> argv;
    // The child's working folder; the parent's when empty.
    std::optional<std::filesystem::path> working_dir;
    // Set in the child's environment on top of env_snapshot(); never in ours.
    std::map<std::string, std::string> extra_env;
    // true: standard output and error are collected whole; false: inherited.
    bool capture_output = false;
};

struct ProcessOutcome {
    // The exit status; none when the child was ended by a signal.
    std::optional<int> exit_code;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Starts the child (standard input on /dev/null, no descriptors of ours but the
// three standard ones, default signal dispositions) and waits for it to end,
// without a time limit. Fails with the system's description only when it cannot
// be started.
util::Result<ProcessOutcome> run_process(const ProcessSpec& spec);

}  // namespace platform
