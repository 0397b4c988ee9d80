#include "shell/init_app.h"

#include "catalog/catalog.h"
#include "catalog/paths.h"
#include "common/app_handle.h"
#include "common/assert_ok.h"
#include "common/call_command.h"
#include "common/files.h"
#include "common/seed_catalog.h"
#include "util/config.h"
#include "util/rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// A fresh folder per test: the local data, resource and working folders lie in it.
class InitAppTest : public ::testing::Test {
protected:
    // Seeds are also looked for under the working folder: an empty one of the test's own.
    void SetUp() override {
        saved_cwd = fs::current_path();
        fs::create_directories(dir / "work");
        fs::current_path(dir / "work");
    }
    void TearDown() override { fs::current_path(saved_cwd); }

    platform::ShellHandle handle(std::optional<fs::path> resources = std::nullopt,
                                 std::optional<fs::path> local = std::nullopt) const {
        return test_support::app_handle(local ? local : std::optional<fs::path>(local_data), std::move(resources));
    }

    util::sql::Connection open_db() const {
        auto db = catalog::open_catalog_db(db_path);
        if (!db) throw std::runtime_error(db.error());
        return std::move(db).value();
    }

    // A small real catalogue with the given version and one brand.
    static void make_catalog(const fs::path& path, std::int64_t version, const std::string& brand) {
        test_support::make_seed_catalog(path, version, brand);
    }

    fs::path saved_cwd;
    test_support::TempDir temp{"init-app-case-"};
    fs::path dir = temp.path();
    fs::path local_data = dir / "local";
    fs::path data_dir = local_data / util::config::kAppIdentifier;
    fs::path db_path = data_dir / "catalog.db";
};

TEST_F(InitAppTest, Starts) {
    const fs::path resources = dir / "res";
    make_catalog(resources / "catalog.db", 7, "SEED");
    auto first = shell::init_app(handle(resources));
    ASSERT_OK(first);
    EXPECT_EQ(first->data_dir, data_dir.string());
    EXPECT_EQ(first->images_dir, (data_dir / "images").string());
    EXPECT_EQ(first->db_path, db_path.string());
    EXPECT_EQ(first->db_version, 7);
    EXPECT_TRUE(fs::is_directory(data_dir / "images"));

    // An existing catalog.db is left alone by later starts.
    {
        auto db = open_db();
        ASSERT_OK(catalog::write_db_version(db, 8));
    }
    EXPECT_EQ(shell::init_app(handle(resources))->db_version, 8);

    // Through the command layer, with a raw-bytes payload (init_app reads no key).
    auto reply = test_support::call_command("init_app", std::vector<std::uint8_t>{1, 2, 3}, handle(resources));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value.dump(), nlohmann::ordered_json({{"data_dir", data_dir.string()},
                                                          {"images_dir", (data_dir / "images").string()},
                                                          {"db_path", db_path.string()},
                                                          {"db_version", 8}})
                                      .dump());
}

TEST_F(InitAppTest, WithoutSeedOrWithOddFiles) {
    // No seed anywhere: an empty catalogue at version 0.
    auto fresh = shell::init_app(handle(dir / "res"));
    ASSERT_OK(fresh);
    EXPECT_EQ(fresh->db_version, 0);
    {
        auto db = open_db();
        EXPECT_EQ(*util::rows::single_integer(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 10);
    }

    // A zero-length file counts as present and becomes an empty catalogue, not a seed copy.
    make_catalog(dir / "res" / "catalog.db", 3, "SEED");
    fs::remove(db_path);
    write_file(db_path, "");
    EXPECT_EQ(shell::init_app(handle(dir / "res"))->db_version, 0);

    // A file that is not a database is not seeded over.
    fs::remove(db_path);
    write_file(db_path, std::string(1024, 'x'));
    auto garbage = shell::init_app(handle(dir / "res"));
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error(), "file is not a database");
    EXPECT_EQ(read_file(db_path), std::string(1024, 'x'));
}

TEST_F(InitAppTest, PathFailures) {
    auto unknown = shell::init_app(platform::ShellHandle(std::make_shared<platform::ShellEnvironment>()));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown path");

    // A file named images: no folder, and the paths are still given.
    write_file(data_dir / "images", "x");
    auto paths = catalog::resolve_app_paths(handle());
    ASSERT_OK(paths);
    EXPECT_TRUE(fs::is_regular_file(paths->images_dir));

    // A data folder whose name is not UTF-8: folders are made, the open fails, texts are sanitised.
    const fs::path odd_local = dir / "caf\xe9";
    auto odd = shell::init_app(handle(std::nullopt, odd_local));
    EXPECT_FALSE(odd.ok());
    EXPECT_TRUE(fs::is_directory(odd_local / util::config::kAppIdentifier / "images"));
    EXPECT_EQ(catalog::path_text(odd_local), (dir / "caf\xef\xbf\xbd").string());
}

}  // namespace
