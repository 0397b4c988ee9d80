/*
 * Tests a wrapper over SQLite in which a Prepared statement is built on a Connection for one SQL
 * text and used through bind, step, run and column reads, plus the rows::single_integer helper
 * built on it. Each test opens a fresh in-memory database holding ids 1, 2 and 3.
 * any_statement_busy walks every statement the connection holds and asks SQLite whether one is
 * part way through a read. That is how the tests see whether a Prepared leaves a read open when it
 * goes out of scope. Several tests build Prepared again on the same SQL and check that nothing
 * from one use, whether a half-read result, a failed step or an unused binding, shows in the next.
 */
#include "util/rows.h"
#include "util/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

namespace {

using util::sql::Connection;
using util::sql::Prepared;

constexpr const char* kSelect = "SELECT id FROM t WHERE id >= ?1 ORDER BY id";

Connection numbers_db() {
    // ":memory:" gives each connection its own empty database, so every numbers_db call starts
    // with exactly ids 1, 2 and 3.
    auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, -1);
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions returning
    // void.
    EXPECT_TRUE(db);
    EXPECT_TRUE(db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1),(2),(3)"));
    return std::move(*db);
}

bool any_statement_busy(Connection& db) {
    // A null second argument to sqlite3_next_stmt starts the walk. sqlite3_stmt_busy is true for a
    // statement that has stepped but was neither run to completion nor reset.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
        if (sqlite3_stmt_busy(s)) return true;
    return false;
}

// The first row of kSelect for `from`, through a fresh scope.
std::int64_t first_from(Connection& db, std::int64_t from) {
    Prepared stmt(db, kSelect);
    EXPECT_TRUE(stmt);
    stmt->bind(1, from);
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    // Only one of the rows is read before stmt goes out of scope, which leaves the rest of the
    // result pending.
    return stmt->column_int64(0);
}

// Whatever the first use of the cached statement leaves behind, the next use
// starts from the first row with its own binding, and no read stays open.
TEST(SqlitePrepared, NextUseStartsFreshWhateverThePreviousLeft) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> first_use;
    };
    const Case cases[] = {
        {"one row of three taken", [](Connection& db) { EXPECT_EQ(first_from(db, 1), 1); }},
        {"read to the end",
         [](Connection& db) {
             Prepared stmt(db, kSelect);
             stmt->bind(1, 2);
             EXPECT_TRUE(stmt->run());
         }},
        {"bind past the last parameter",
         [](Connection& db) {
             Prepared stmt(db, kSelect);
             // bind returns the statement, so calls chain. Index 5 does not exist in one-parameter
             // SQL, and the following step reports failure.
             stmt->bind(1, 1).bind(5, 1);
             EXPECT_FALSE(stmt->step());
         }},
        {"left before any step",
         [](Connection& db) {
             Prepared stmt(db, kSelect);
             // Bound to 3 but never stepped. The next use binds 2 and must not see the 3.
             stmt->bind(1, 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection db = numbers_db();
        c.first_use(db);
        EXPECT_FALSE(any_statement_busy(db));
        // Called twice, so the second call also shows that first_from itself leaves nothing
        // behind. Any leftover binding of 3, or a read position past the first row, would make the
        // result something other than 2.
        EXPECT_EQ(first_from(db, 2), 2);
        EXPECT_EQ(first_from(db, 2), 2);
        EXPECT_FALSE(any_statement_busy(db));
    }
}

TEST(SqlitePrepared, StepErrorDoesNotCarryIntoTheNextUse) {
    Connection db = numbers_db();
    constexpr const char* kInsert = "INSERT INTO t(id) VALUES (?1)";
    // id 2 exists and 4 repeats, so those inserts break the primary key. A failed insert must not
    // make the next insert fail.
    for (auto [id, ok] : {std::pair{std::int64_t{2}, false}, std::pair{std::int64_t{4}, true},
                          std::pair{std::int64_t{4}, false}, std::pair{std::int64_t{5}, true}}) {
        SCOPED_TRACE(id);
        Prepared insert(db, kInsert);
        insert->bind(1, id);
        EXPECT_EQ(insert->run().ok(), ok);
    }
    // Three starting rows plus ids 4 and 5 make 5, so neither failed insert added a row.
    EXPECT_EQ(*util::rows::single_integer(db, "SELECT COUNT(*) FROM t"), 5);
}

TEST(SqlitePrepared, PrepareFailureGivesTheLibraryMessage) {
    Connection db = numbers_db();
    Prepared stmt(db, "SELECT nope FROM t");
    ASSERT_FALSE(stmt);
    // take_error hands back SQLite's own message for the failed prepare.
    EXPECT_EQ(stmt.take_error().text, "no such column: nope");
}

TEST(SqlitePrepared, SingleIntegerAnswersAfterNoRowsAndErrors) {
    using util::rows::single_integer;
    Connection db = numbers_db();
    constexpr const char* kFind = "SELECT id FROM t WHERE CAST(id AS TEXT) = ?1";
    // The CAST compares the text parameter with id as text. No row matches "9", which gives the
    // kNoRowsText error.
    auto none = single_integer(db, kFind, {std::string("9")});
    ASSERT_FALSE(none);
    EXPECT_EQ(std::move(none).take_error().text, util::sql::kNoRowsText);
    EXPECT_FALSE(any_statement_busy(db));
    EXPECT_EQ(*single_integer(db, kFind, {std::string("3")}), 3);
    EXPECT_EQ(*single_integer(db, kFind, {std::string("1")}), 1);
    EXPECT_FALSE(any_statement_busy(db));
}

// Strict as every typed column is: a value of another kind, NULL included, is an error.
TEST(SqlitePrepared, SingleIntegerTakesOnlyAnInteger) {
    Connection db = numbers_db();
    const std::pair<const char*, std::string> refused[] = {
        {"SELECT NULL", "Invalid column type Null at index: 0"},
        {"SELECT MAX(id) FROM t WHERE id > 9", "Invalid column type Null at index: 0"},
        {"SELECT '3'", "Invalid column type Text at index: 0"},
        {"SELECT 3.0", "Invalid column type Real at index: 0"},
        {"SELECT x'03'", "Invalid column type Blob at index: 0"},
    };
    for (const auto& [sql, error] : refused) {
        auto read = util::rows::single_integer(db, sql);
        ASSERT_FALSE(read) << sql;
        EXPECT_EQ(read.error(), error) << sql;
    }
    EXPECT_FALSE(any_statement_busy(db));
}

}  // namespace
