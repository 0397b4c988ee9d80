#include "fixture.h"

#include <cstdlib>

#include "catalog/catalog.h"
#include "shell/command_table.h"
#include "util/config.h"

namespace print_test {

namespace {

// The image key is computed once per process; every test sees this one (the
// process itself is isolated by the test main).
[[maybe_unused]] auto* const image_key =
    ::testing::AddGlobalTestEnvironment(new test_support::ProcessEnv({{"DESCRYPT_KEY", kImageKey}}));

}  // namespace

void PrintTest::SetUp() {
    dir = make_temp_dir("print-case-");
    local_data = dir / "local";
    paths.data_dir = local_data / util::config::kAppIdentifier;
    paths.db_path = paths.data_dir / "catalog.db";
    paths.images_dir = paths.data_dir / "images";
    out = dir / "out";
    fs::create_directories(paths.images_dir);
    fs::create_directories(out);
}

void PrintTest::TearDown() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

platform::ShellHandle PrintTest::handle() const {
    auto env = std::make_shared<platform::ShellEnvironment>();
    env->local_data_dir = local_data;
    env->emit = [](std::string_view, const nlohmann::ordered_json&) { return true; };
    return platform::ShellHandle(std::move(env));
}

void PrintTest::make_catalog(const std::string& sql) const {
    auto db = catalog::open_catalog_db(paths.db_path);
    if (!db) throw std::runtime_error(db.error());
    auto status = catalog::ensure_schema(*db);
    if (!status) throw std::runtime_error(status.error());
    status = db->exec(sql);
    if (!status) throw std::runtime_error(status.error() + "\n" + sql);
}

shell::Reply PrintTest::call(const std::string& name, nlohmann::json payload) const {
    const auto* entry = shell::command_table().find(name);
    if (!entry) return shell::Reply::failure("no entry " + name);
    shell::Call c{name, std::move(payload), handle(), shell::Responder()};
    return entry->run(c);
}

}  // namespace print_test
