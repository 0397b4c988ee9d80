// Starting child processes with an argument vector (never through a shell),
// the effective environment (real plus overlay) passed to them.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

// Starts the program detached, standard streams on /dev/null; does not wait.
// Fails with the system's description when it cannot be started.
util::Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform
