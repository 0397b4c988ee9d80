/*
 * Builds the print tests' folders and catalogue. SetUp lays out a data folder, an images folder
 * and an output folder under the fixture's temporary folder. make_catalog opens the database at
 * that path, ensures the schema and runs a test's SQL. call runs a named command through a handle
 * rooted at the local data folder.
 */
#include "fixture.h"

#include "catalog/catalog.h"
#include "common/app_handle.h"
#include "common/call_command.h"
#include "util/config.h"

#include <cstdlib>

namespace print_test {

namespace {

// The image key is computed once per process; every test sees this one (the
// process itself is isolated by the test main).
[[maybe_unused]] auto* const image_key = ::testing::AddGlobalTestEnvironment(
    new test_support::ProcessEnv(test_support::EnvChanges{{"DESCRYPT_KEY", kImageKey}}));

}  // namespace

void PrintTest::SetUp() {
    dir = temp.path();
    local_data = dir / "local";
    // The data folder sits under local_data named by the application identifier, which is where
    // the handle rooted at local_data is expected to find it.
    paths.data_dir = local_data / util::config::kAppIdentifier;
    paths.db_path = paths.data_dir / "catalog.db";
    paths.images_dir = paths.data_dir / "images";
    out = dir / "out";
    fs::create_directories(paths.images_dir);
    fs::create_directories(out);
}

platform::ShellHandle PrintTest::handle() const { return test_support::app_handle(local_data); }

// Every failure throws; a failing statement's message is followed by the SQL. Later calls run
// against the same database, so a test can add an UPDATE after the fixture's inserts.
void PrintTest::make_catalog(const std::string& sql) const {
    auto db = catalog::open_catalog_db(paths.db_path);
    if (!db) throw std::runtime_error(db.error());
    auto status = catalog::ensure_schema(*db);
    if (!status) throw std::runtime_error(status.error());
    status = db->exec(sql);
    if (!status) throw std::runtime_error(status.error() + "\n" + sql);
}

// Goes through the same command dispatch as a real call, with a fresh handle each time.
shell::Reply PrintTest::call(const std::string& name, nlohmann::json payload) const {
    return test_support::call_command(name, std::move(payload), handle());
}

}  // namespace print_test
