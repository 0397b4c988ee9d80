// A vacuumed, consistent copy of catalog.db written where the publisher asks.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tools {

struct DbExportResult {
    bool ok = true;
    std::string output;  // the destination exactly as given
};
void to_json(nlohmann::ordered_json& out, const DbExportResult& result);

util::Result<DbExportResult> export_db_to(const platform::ShellHandle& app, const std::string& dest_path);

}  // namespace tools
