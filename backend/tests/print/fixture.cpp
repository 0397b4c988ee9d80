#include "fixture.h"

#include <cstdlib>

#include "catalog/catalog.h"
#include "shell/command_table.h"

namespace print_test {

fs::path make_temp_dir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(pattern);
}

namespace {

class IsolatedProcess : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = make_temp_dir("print-test-");
        for (const char* sub : {"home", "data", "config", "work"}) fs::create_directories(root_ / sub);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // The image key is computed once per process; every test sees this one.
        ::setenv("DESCRYPT_KEY", kImageKey, 1);
        fs::current_path(root_ / "work");
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root_, ec);
    }

private:
    fs::path root_;
};

[[maybe_unused]] auto* const isolated = ::testing::AddGlobalTestEnvironment(new IsolatedProcess);

}  // namespace

void PrintTest::SetUp() {
    dir = make_temp_dir("print-case-");
    local_data = dir / "local";
    paths.data_dir = local_data / catalog::kAppIdentifier;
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
