// Running the publisher's rclone synchronisation written in rclone.txt.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct RcloneResult {
    bool ok = false;
    std::optional<std::int32_t> exit_code;  // none when the process was ended by a signal
    std::string command_file;
};
void to_json(nlohmann::ordered_json& out, const RcloneResult& result);

// The first rclone.txt of `start` and up to six ancestors.
std::optional<std::filesystem::path> find_rclone_file(const std::filesystem::path& start);
// The command line of the file's text: its first line that is not blank, "#..." or "//...", trimmed.
std::optional<std::string> rclone_command_line(std::string_view text);
// The words of a command line: quotes group, white space separates, no escapes.
util::Result<std::vector<std::string>> split_command_words(std::string_view line);
// Refuses anything but "rclone sync ...".
util::Status check_rclone_words(const std::vector<std::string>& words);

// Starts the program in the folder (standard input empty, output and errors ours,
// our environment) and waits for its exit status.
util::Result<std::optional<std::int32_t>> run_rclone_process(const std::string& program,
                                                             const std::vector<std::string>& arguments,
                                                             const std::filesystem::path& working_folder);

// The command body: finds and checks rclone.txt, then waits for rclone on the
// runtime's pool for blocking work.
util::Result<RcloneResult> run_rclone_sync(const platform::ShellHandle& app);

}  // namespace tools
