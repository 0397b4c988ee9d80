/*
 * Checks that the SQLite side-file helpers name a database's write-ahead, shared-memory and
 * rollback logs, and delete only those that exist.
 */
#include "common/files.h"
#include "util/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(SqliteSideFiles, RemovesEachLogThereIsAndNothingElse) {
    const test_support::TempDir temp("side-files-");
    const fs::path& dir = temp.path();
    const fs::path db = dir / "catalog.db";
    // Each file gets one byte so it exists; "-other" and another database's "-shm" are near-miss
    // names that must survive.
    for (const char* name : {"catalog.db", "catalog.db-wal", "catalog.db-journal", "catalog.db-other", "other.db-shm"})
        std::ofstream(dir / name) << "x";
    // The "-shm" path is listed though never created, so the list gives candidate names in a fixed
    // order, not what is on disk.
    EXPECT_EQ(util::sql::side_files(db),
              (std::vector<fs::path>{dir / "catalog.db-wal", dir / "catalog.db-shm", dir / "catalog.db-journal"}));
    // A false result means no failure, even with "-shm" missing.
    EXPECT_FALSE(util::sql::remove_side_files(db));
    for (const auto& [name, kept] : std::vector<std::pair<const char*, bool>>{{"catalog.db", true},
                                                                              {"catalog.db-wal", false},
                                                                              {"catalog.db-journal", false},
                                                                              {"catalog.db-other", true},
                                                                              {"other.db-shm", true}})
        EXPECT_EQ(fs::exists(dir / name), kept) << name;
    EXPECT_FALSE(util::sql::remove_side_files(db)) << "none left is no failure";
}

}  // namespace
