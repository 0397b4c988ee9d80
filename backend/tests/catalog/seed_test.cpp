/*
 * Tests for catalog::seed_catalog_db, which copies a seed catalogue to db_path, and for
 * platform::project_folder, which picks the project folder from the working directory. SeedTest
 * runs every test from a fresh "work" folder as the working directory and restores the previous
 * one afterwards, because the project candidate is found relative to it. The tests cover the order
 * of candidates (resources/catalog.db, then resources/data/catalog.db, then the project's
 * data/catalog.db), absence and failed copies, leftover -wal, -shm and -journal files beside the
 * target, and a command run before any seeding.
 */
#include "catalog/catalog.h"
#include "common/assert_ok.h"
#include "common/seed_catalog.h"
#include "fixture.h"
#include "platform/app_dirs.h"

#include <gtest/gtest.h>

namespace catalog_test {
namespace {

namespace fs = std::filesystem;

class SeedTest : public CatalogTest {
public:
    void SetUp() override {
        CatalogTest::SetUp();
        // Saved before changing into work, so TearDown can put it back and later tests do not
        // inherit a folder inside this test's tree.
        saved_cwd = fs::current_path();
        work = dir / "work";
        fs::create_directories(work);
        fs::current_path(work);
    }
    void TearDown() override {
        // Restored before the base class tears down, so the working directory is no longer inside
        // work when that runs.
        fs::current_path(saved_cwd);
        CatalogTest::TearDown();
    }

    // A small real catalogue with the given version and one brand.
    static void make_catalog(const fs::path& path, std::int64_t version, const std::string& brand) {
        test_support::make_seed_catalog(path, version, brand);
    }

    fs::path saved_cwd, work;
};

TEST_F(SeedTest, CandidatesAreTriedInOrder) {
    const fs::path resources = dir / "res";
    make_catalog(resources / "catalog.db", 1, "TOP");
    make_catalog(resources / "data" / "catalog.db", 2, "DATA");
    make_catalog(work / "data" / "catalog.db", 3, "PROJECT");
    fs::permissions(resources / "catalog.db", fs::perms(0444));  // installed read-only

    // With all three candidates present the first wins, and the result names the candidate that
    // was used.
    auto seeded = catalog::seed_catalog_db(handle(resources), db_path);
    ASSERT_OK(seeded);
    EXPECT_EQ(*seeded, resources / "catalog.db");
    EXPECT_EQ(read_file(db_path), read_file(resources / "catalog.db"));
    EXPECT_NE(fs::status(db_path).permissions() & fs::perms::owner_write, fs::perms::none);

    fs::remove(resources / "catalog.db");
    seeded = catalog::seed_catalog_db(handle(resources), db_path);
    EXPECT_EQ(*seeded, resources / "data" / "catalog.db");
    EXPECT_EQ(read_file(db_path), read_file(resources / "data" / "catalog.db"));  // the existing target is replaced

    // With no resource folder, only the project's data/catalog.db under work is left to try.
    seeded = catalog::seed_catalog_db(handle(std::nullopt), db_path);  // no resource folder
    EXPECT_EQ(*seeded, work / "data" / "catalog.db");
}

TEST_F(SeedTest, ProjectFolderRule) {
    struct Case {
        const char* working;
        const char* project;
    };
    // Each case pairs a working folder with the expected project folder under work: only a folder
    // named exactly "backend" maps to its parent; "Backend", a folder below a backend and
    // "backends" are their own project folder.
    const Case cases[] = {
        {"backend", "."}, {"Backend", "Backend"}, {"x/backend/y", "x/backend/y"}, {"backends", "backends"}};
    for (const auto& c : cases) {
        fs::create_directories(work / c.working);
        fs::current_path(work / c.working);
        auto project = platform::project_folder();
        ASSERT_OK(project);
        // weakly_canonical on both sides absorbs the "." and other differences in how the path is
        // spelled.
        EXPECT_EQ(fs::weakly_canonical(*project), fs::weakly_canonical(work / c.project)) << c.working;
    }

    // From backend/, the seed is the project's data/catalog.db.
    make_catalog(work / "data" / "catalog.db", 5, "PROJECT");
    fs::current_path(work / "backend");
    // The resource folder does not exist, so the seed can only be work/data/catalog.db, reached as
    // the parent of backend.
    auto seeded = catalog::seed_catalog_db(handle(dir / "no-resources"), db_path);
    ASSERT_OK(seeded);
    // The result wraps an optional path: ok with no value means nothing was found, hence the
    // double dereference below.
    ASSERT_TRUE(seeded->has_value());
    EXPECT_EQ(fs::weakly_canonical(**seeded), fs::weakly_canonical(work / "data" / "catalog.db"));
}

TEST_F(SeedTest, FailuresAndAbsence) {
    // Nothing anywhere: none, and nothing is created.
    auto none = catalog::seed_catalog_db(handle(dir / "res"), db_path);
    ASSERT_OK(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(fs::exists(db_path));
    EXPECT_FALSE(fs::exists(data_dir));

    // The first present candidate is a folder: the copy fails although a later one is fine.
    fs::create_directories(dir / "res" / "catalog.db");
    // The folder named catalog.db comes first and is picked, so the copy fails; the valid later
    // candidate is not tried instead.
    make_catalog(dir / "res" / "data" / "catalog.db", 1, "DATA");
    auto failed = catalog::seed_catalog_db(handle(dir / "res"), db_path);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(fs::exists(db_path));
    // Any entry left in data_dir would be a partial file surviving the failed copy.
    for (const auto& entry : fs::directory_iterator(data_dir)) ADD_FAILURE() << "left behind: " << entry.path();

    // The target's parent cannot be created.
    fs::remove_all(dir / "res" / "catalog.db");
    // A regular file named blocker makes blocker/sub impossible to create.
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
        ASSERT_OK(db);
        // With autocheckpoint off, the inserted row lives only in the -wal file, so the log holds
        // frames of a database other than the seed.
        exec(*db, "PRAGMA wal_autocheckpoint=0; INSERT INTO brands(name) VALUES ('FROM THE LOG');");
        // Copied while the connection is still open, since closing the last connection can
        // checkpoint and delete the log.
        fs::copy_file(fs::path(other.string() + "-wal"), stale_wal);
    }
    make_catalog(dir / "res" / "catalog.db", 4, "SEED");
    fs::create_directories(data_dir);
    // A foreign log, a zeroed shared-memory file and a junk journal beside the target; if seeding
    // kept them, opening the copy could replay the log's row.
    fs::copy_file(stale_wal, fs::path(db_path.string() + "-wal"));
    write_file(fs::path(db_path.string() + "-shm"), std::string(32768, '\0'));
    write_file(fs::path(db_path.string() + "-journal"), "junk");

    ASSERT_OK(catalog::seed_catalog_db(handle(dir / "res"), db_path));
    EXPECT_FALSE(fs::exists(db_path.string() + "-journal"));
    auto db = open_db();
    // Only the seed's row and version 4 show that the foreign log was not applied.
    EXPECT_EQ(rows_of(db, "SELECT name FROM brands"), std::vector<std::string>{"SEED"});
    EXPECT_EQ(*catalog::read_db_version(db), 4);
}

TEST_F(SeedTest, QueryBeforeInit) {
    // No data folder: the open fails; nothing is created.
    auto reply = call("get_brands_cmd");
    // Without a data folder the command's open fails with SQLite's message and creates nothing.
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), "unable to open database file");
    EXPECT_FALSE(fs::exists(data_dir));

    // The data folder exists but catalog.db does not: an empty file is left and the table is missing.
    fs::create_directories(data_dir);
    // Once the folder exists, the open creates an empty catalog.db but no seeding happens, so the
    // query fails on the missing table.
    reply = call("get_brands_cmd");
    EXPECT_EQ(reply.error_text(), "no such table: brands");
    EXPECT_TRUE(fs::exists(db_path));
}

}  // namespace
}  // namespace catalog_test
