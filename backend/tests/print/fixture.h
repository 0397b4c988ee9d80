// Shared set-up for the print tests: the process runs with HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and the working folder in a temporary folder and a known image
// key; every test gets fresh data and output folders and a handle on them.
#pragma once

#include "catalog/catalog.h"
#include "common/files.h"
#include "common/isolation.h"
#include "platform/shell_handle.h"
#include "shell/call.h"
#include "util/sqlite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace print_test {

namespace fs = std::filesystem;

inline constexpr const char* kImageKey = "chave-de-teste";

using test_support::make_temp_dir;
using test_support::read_file;
using test_support::write_file;

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override;

    platform::ShellHandle handle() const;
    // catalog.db with the schema and the given statements.
    void make_catalog(const std::string& sql) const;
    // One call through the application's command table.
    shell::Reply call(const std::string& name, nlohmann::json payload) const;

    test_support::TempDir temp{"print-case-"};
    fs::path dir;         // everything of this test
    fs::path local_data;  // the shell's local data folder
    catalog::AppPaths paths;
    fs::path out;  // where exports go
};

}  // namespace print_test
