// Running the publisher's manifest-generator script under node, with the object
// store's credentials given to that one child in its environment.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Arrives with each call and goes only into the child's environment: never
// stored, logged, or put into an answer or an error text.
struct R2Creds {
    std::string account_id;
    std::string bucket;
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> endpoint;
    std::optional<std::string> public_base_url;
};

util::Result<R2Creds> r2_creds_from_object(const nlohmann::json& object);
util::Result<R2Creds> r2_creds_from_array(const nlohmann::json& array);

// The R2_* variables for the child: each field that is present and not blank, as given.
std::map<std::string, std::string> r2_environment(const R2Creds& creds);

// The argument vector: node, the script, --version, --db-url, --out with their values.
std::vector<std::string> manifest_script_argv(const std::filesystem::path& script, std::int64_t version,
                                              const std::string& db_url, const std::string& out_path);

// What stands in the script's output for a credential.
inline constexpr std::string_view kCredentialMask = "***";

// The output with every occurrence of the access key id and of the secret access
// key replaced by kCredentialMask: each value is looked for trimmed, a blank one
// not at all, and overlapping occurrences are masked as one stretch.
std::string mask_credentials(std::string_view output, const R2Creds& creds);

// The command body: runs scripts/gen-manifest-r2.mjs of the project folder and
// blocks until it ends; answers out_path when the script exits with 0.
util::Result<std::string> gen_manifest_r2(const platform::ShellHandle& app, std::int64_t version,
                                          const std::string& db_url, const std::string& out_path, const R2Creds& r2);

}  // namespace tools
