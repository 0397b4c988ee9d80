// The start-up command: folders, the image key, a seeded and migrated catalog.db.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace shell {

struct InitResult {
    std::string data_dir;
    std::string images_dir;
    std::string db_path;
    std::int64_t db_version = 0;
};
void to_json(nlohmann::ordered_json& out, const InitResult& result);

util::Result<InitResult> init_app(const platform::ShellHandle& app);

}  // namespace shell
