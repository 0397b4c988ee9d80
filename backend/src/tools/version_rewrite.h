// Setting a new application version in every version file of the project at once.
#pragma once

#include "tools/version_report.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// The command body: checks the version, rewrites each version file that exists
// and answers with a fresh report.
util::Result<VersionReport> set_app_version_config(const std::string& version);

// The trimmed version, or the text that refuses it.
util::Result<std::string> validate_version(std::string_view version);

// Rewriters: new text from old, nothing written.
util::Result<std::string> rewrite_package_json_version(std::string_view text, std::string_view version);
util::Result<std::string> rewrite_backend_manifest_version(std::string_view text, std::string_view version);
util::Result<std::string> rewrite_shell_config_version(std::string_view text, std::string_view version);
// None when no line was replaced (the file is then left alone).
std::optional<std::string> rewrite_backend_lock_version(std::string_view text, std::string_view version);
std::string rewrite_env_app_version(std::string_view text, std::string_view version);
util::Result<std::string> rewrite_manifest_app_fields(std::string_view text, std::string_view version);
// The text with the first line of `key` set to the JSON string `value`, and whether one was.
util::Result<std::pair<std::string, bool>> rewrite_json_key_line(std::string_view text, std::string_view key,
                                                                 std::string_view value);

}  // namespace tools
