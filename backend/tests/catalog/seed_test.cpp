#include "catalog/catalog.h"
#include "fixture.h"
#include "platform/app_dirs.h"
#include "shell/init_app.h"

#include <gtest/gtest.h>

namespace catalog_test {
namespace {

namespace fs = std::filesystem;

class SeedTest : public CatalogTest {
public:
    void SetUp() override {
        CatalogTest::SetUp();
        saved_cwd = fs::current_path();
        work = dir / "work";
        fs::create_directories(work);
        fs::current_path(work);
    }
    void TearDown() override {
        fs::current_path(saved_cwd);
        CatalogTest::TearDown();
    }

    // A small real catalogue with the given version and one brand.
    static void make_catalog(const fs::path& path, std::int64_t version, const std::string& brand) {
        fs::create_directories(path.parent_path());
        auto db = catalog::open_catalog_db(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(catalog::ensure_schema(*db).ok());
        ASSERT_TRUE(catalog::write_db_version(*db, version).ok());
        auto insert = db->prepare("INSERT INTO brands(name) VALUES (?1)");
        ASSERT_TRUE(insert.ok());
        (*insert)->bind(1, std::string_view(brand));
        ASSERT_TRUE((*insert)->run().ok());
    }

    fs::path saved_cwd, work;
};

TEST_F(SeedTest, CandidatesAreTriedInOrder) {
    const fs::path resources = dir / "res";
    make_catalog(resources / "catalog.db", 1, "TOP");
    make_catalog(resources / "data" / "catalog.db", 2, "DATA");
    make_catalog(work / "data" / "catalog.db", 3, "PROJECT");
    fs::permissions(resources / "catalog.db", fs::perms(0444));  // installed read-only

    auto seeded = catalog::seed_catalog_db(handle(resources), db_path);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    EXPECT_EQ(*seeded, resources / "catalog.db");
    EXPECT_EQ(read_file(db_path), read_file(resources / "catalog.db"));
    EXPECT_NE(fs::status(db_path).permissions() & fs::perms::owner_write, fs::perms::none);

    fs::remove(resources / "catalog.db");
    seeded = catalog::seed_catalog_db(handle(resources), db_path);
    EXPECT_EQ(*seeded, resources / "data" / "catalog.db");
    EXPECT_EQ(read_file(db_path), read_file(resources / "data" / "catalog.db"));  // the existing target is replaced

    seeded = catalog::seed_catalog_db(handle(std::nullopt), db_path);  // no resource folder
    EXPECT_EQ(*seeded, work / "data" / "catalog.db");
}

TEST_F(SeedTest, ProjectFolderRule) {
    struct Case {
        const char* working;
        const char* project;
    };
    const Case cases[] = {
        {"backend", "."}, {"Backend", "Backend"}, {"x/backend/y", "x/backend/y"}, {"backends", "backends"}};
    for (const auto& c : cases) {
        fs::create_directories(work / c.working);
        fs::current_path(work / c.working);
        auto project = platform::project_folder();
        ASSERT_TRUE(project.ok());
        EXPECT_EQ(fs::weakly_canonical(*project), fs::weakly_canonical(work / c.project)) << c.working;
    }

    // From backend/, the seed is the project's data/catalog.db.
    make_catalog(work / "data" / "catalog.db", 5, "PROJECT");
    fs::current_path(work / "backend");
    auto seeded = catalog::seed_catalog_db(handle(dir / "no-resources"), db_path);
    ASSERT_TRUE(seeded.ok());
    ASSERT_TRUE(seeded->has_value());
    EXPECT_EQ(fs::weakly_canonical(**seeded), fs::weakly_canonical(work / "data" / "catalog.db"));
}

TEST_F(SeedTest, FailuresAndAbsence) {
    // Nothing anywhere: none, and nothing is created.
    auto none = catalog::seed_catalog_db(handle(dir / "res"), db_path);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(fs::exists(db_path));
    EXPECT_FALSE(fs::exists(data_dir));

    // The first present candidate is a folder: the copy fails although a later one is fine.
    fs::create_directories(dir / "res" / "catalog.db");
    make_catalog(dir / "res" / "data" / "catalog.db", 1, "DATA");
    auto failed = catalog::seed_catalog_db(handle(dir / "res"), db_path);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(fs::exists(db_path));
    for (const auto& entry : fs::directory_iterator(data_dir)) ADD_FAILURE() << "left behind: " << entry.path();

    // The target's parent cannot be created.
    fs::remove_all(dir / "res" / "catalog.db");
    write_file(dir / "blocker", "x");
    auto blocked = catalog::seed_catalog_db(handle(dir / "res"), dir / "blocker" / "sub" / "catalog.db");
    EXPECT_FALSE(blocked.ok());
}

TEST_F(SeedTest, StaleLogOfAnotherDatabaseIsNotReplayed) {
    // A write-ahead log with uncheckpointed frames of some other database.
    const fs::path other = dir / "other" / "catalog.db";
    make_catalog(other, 9, "OTHER");
    const fs::path stale_wal = dir / "stale-wal";
    {
        auto db = catalog::open_catalog_db(other);
        ASSERT_TRUE(db.ok());
        exec(*db, "PRAGMA wal_autocheckpoint=0; INSERT INTO brands(name) VALUES ('FROM THE LOG');");
        fs::copy_file(fs::path(other.string() + "-wal"), stale_wal);
    }
    make_catalog(dir / "res" / "catalog.db", 4, "SEED");
    fs::create_directories(data_dir);
    fs::copy_file(stale_wal, fs::path(db_path.string() + "-wal"));
    write_file(fs::path(db_path.string() + "-shm"), std::string(32768, '\0'));
    write_file(fs::path(db_path.string() + "-journal"), "junk");

    ASSERT_TRUE(catalog::seed_catalog_db(handle(dir / "res"), db_path).ok());
    EXPECT_FALSE(fs::exists(db_path.string() + "-journal"));
    auto db = open_db();
    EXPECT_EQ(rows_of(db, "SELECT name FROM brands"), std::vector<std::string>{"SEED"});
    EXPECT_EQ(*catalog::read_db_version(db), 4);
}

TEST_F(SeedTest, InitAppStarts) {
    const fs::path resources = dir / "res";
    make_catalog(resources / "catalog.db", 7, "SEED");
    auto first = shell::init_app(handle(resources));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->data_dir, data_dir.string());
    EXPECT_EQ(first->images_dir, (data_dir / "images").string());
    EXPECT_EQ(first->db_path, db_path.string());
    EXPECT_EQ(first->db_version, 7);
    EXPECT_TRUE(fs::is_directory(data_dir / "images"));

    // An existing catalog.db is left alone by later starts.
    {
        auto db = open_db();
        ASSERT_TRUE(catalog::write_db_version(db, 8).ok());
    }
    EXPECT_EQ(shell::init_app(handle(resources))->db_version, 8);

    // Through the command layer, with a raw-bytes payload (init_app reads no key).
    const auto* entry = shell::command_table().find("init_app");
    ASSERT_NE(entry, nullptr);
    shell::Call bytes_call{"init_app", std::vector<std::uint8_t>{1, 2, 3}, handle(resources), shell::Responder()};
    auto reply = entry->run(bytes_call);
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value.dump(), nlohmann::ordered_json({{"data_dir", data_dir.string()},
                                                          {"images_dir", (data_dir / "images").string()},
                                                          {"db_path", db_path.string()},
                                                          {"db_version", 8}})
                                      .dump());
}

TEST_F(SeedTest, InitAppWithoutSeedOrWithOddFiles) {
    // No seed anywhere: an empty catalogue at version 0.
    auto fresh = shell::init_app(handle(dir / "res"));
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(fresh->db_version, 0);
    {
        auto db = open_db();
        EXPECT_EQ(rows_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), std::vector<std::string>{"10"});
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

TEST_F(SeedTest, InitAppPathFailures) {
    auto unknown = shell::init_app(no_local_data_handle());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown path");

    // A file named images: no folder, and the paths are still given.
    write_file(data_dir / "images", "x");
    auto paths = catalog::resolve_app_paths(handle());
    ASSERT_TRUE(paths.ok());
    EXPECT_TRUE(fs::is_regular_file(paths->images_dir));

    // A data folder whose name is not UTF-8: folders are made, the open fails, texts are sanitised.
    const fs::path odd_local = dir / "caf\xe9";
    auto odd = shell::init_app(handle(std::nullopt, odd_local));
    EXPECT_FALSE(odd.ok());
    EXPECT_TRUE(fs::is_directory(odd_local / util::config::kAppIdentifier / "images"));
    EXPECT_EQ(catalog::path_text(odd_local), (dir / "caf\xef\xbf\xbd").string());
}

TEST_F(SeedTest, QueryBeforeInit) {
    // No data folder: the open fails; nothing is created.
    auto reply = call("get_brands_cmd");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "unable to open database file");
    EXPECT_FALSE(fs::exists(data_dir));

    // The data folder exists but catalog.db does not: an empty file is left and the table is missing.
    fs::create_directories(data_dir);
    reply = call("get_brands_cmd");
    EXPECT_EQ(reply.error_text(), "no such table: brands");
    EXPECT_TRUE(fs::exists(db_path));
}

}  // namespace
}  // namespace catalog_test
