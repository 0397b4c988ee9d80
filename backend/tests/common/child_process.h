// One of our programs run to its end as a child of a test, over platform::run_process:
// exactly the environment given (nothing of the test's own is inherited), standard
// input from a text, both outputs collected. (running_child.h starts one that keeps
// running beside the test.)
#pragma once

#include "common/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

struct ChildResult {
    int status = -1;  // the exit status; -1 when the child did not exit by itself
    std::string out;
    std::string err;
};

// `env` holds NAME=value lines. The input goes through a file, so it may be of any size.
inline ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& input = "") {
    const TempDir scratch("child-input-");
    const auto input_file = scratch.path() / "stdin";
    write_file(input_file, input);
    platform::ProcessSpec spec;
    // sh only redirects the input; env -i then starts the program with `env` alone.
    spec.argv = {"/bin/sh", "-c", "exec /usr/bin/env -i \"$@\" <\"$0\"", input_file.string()};
    spec.argv.insert(spec.argv.end(), env.begin(), env.end());
    spec.argv.insert(spec.argv.end(), argv.begin(), argv.end());
    spec.capture_output = true;
    auto outcome = platform::run_process(spec);
    if (!outcome.ok()) {
        ADD_FAILURE() << argv.front() << ": " << outcome.error();
        return {};
    }
    return {outcome->exit_code.value_or(-1), std::move(outcome->stdout_bytes), std::move(outcome->stderr_bytes)};
}

}  // namespace test_support
