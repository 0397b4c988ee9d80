// Shared set-up for the catalogue tests: every test process runs with HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and the working folder in a temporary folder,
// and each test gets a fresh folder of its own.
#pragma once

#include "catalog/paths.h"
#include "common/app_handle.h"
#include "common/assert_ok.h"
#include "common/call_command.h"
#include "common/files.h"
#include "common/isolation.h"
#include "platform/shell_handle.h"
#include "util/config.h"
#include "util/sqlite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace catalog_test {

namespace fs = std::filesystem;
using test_support::make_temp_dir;
using test_support::read_file;
using test_support::write_file;

// A fresh folder per test with a shell handle whose local data folder lies in it.
class CatalogTest : public ::testing::Test {
public:
    platform::ShellHandle handle(std::optional<fs::path> resources = std::nullopt) const {
        return test_support::app_handle(local_data, std::move(resources));
    }

    // An open connection on catalog.db in the data folder (created as needed).
    util::sql::Connection open_db() const {
        fs::create_directories(data_dir);
        auto db = catalog::open_catalog_db(db_path);
        if (!db) throw std::runtime_error(db.error());
        return std::move(db).value();
    }

    static void exec(util::sql::Connection& db, const std::string& sql) {
        auto status = db.exec(sql);
        ASSERT_OK(status) << sql;
    }

    // Every row of a query as one text per row, columns joined with "|" (NULL as "<null>").
    static std::vector<std::string> rows_of(util::sql::Connection& db, const std::string& sql);

    // catalog.db with the schema and a small catalogue (see fixture.cpp).
    void make_small_catalog() const;

    // One call through the application's CommandTable.
    shell::Reply call(const std::string& name, nlohmann::json payload, const platform::ShellHandle& app) const {
        return test_support::call_command(name, std::move(payload), app);
    }
    shell::Reply call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) const {
        return call(name, std::move(payload), handle());
    }

    test_support::TempDir temp{"catalog-case-"};
    fs::path dir = temp.path();
    fs::path local_data = dir / "local";
    fs::path data_dir = local_data / util::config::kAppIdentifier;
    fs::path db_path = data_dir / "catalog.db";
};

}  // namespace catalog_test
