// A thin RAII layer over the SQLite library: one Connection owns its handle and
// a cache of prepared statements keyed by SQL text; errors come back as the
// library's own message.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace util::sql {

// The text a single-row query answers when it finds no row.
inline constexpr std::string_view kNoRowsText = "Query returned no rows";

struct Null {};

class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

    // Positional parameters start at 1.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, Null);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    // The first bind failure, reported by the next step().
    Result<bool> step();  // true: a row is ready; false: done
    Status run();         // steps to the end, ignoring rows

    bool column_is_null(int column) const;
    std::int64_t column_int64(int column) const;
    // Text of the column, empty when NULL.
    std::string column_text(int column) const;
    // The same text in place: valid until the next step or reset.
    std::string_view column_text_view(int column) const;
    // Text when the column holds TEXT (or a value the library turns into text); empty for NULL.
    std::optional<std::string> column_optional_text(int column) const;
    int column_type(int column) const;

    void reset();

private:
    sqlite3_stmt* stmt_;
    std::optional<std::string> bind_error_;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const;
};

class Connection {
public:
    Connection() = default;
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // flags: SQLITE_OPEN_* bits; busy_timeout_ms < 0 leaves the library's default.
    static Result<Connection> open(const std::filesystem::path& path, int flags, int busy_timeout_ms);

    sqlite3* handle() const { return db_; }
    std::string last_error() const;

    // Runs a script of one or more statements.
    Status exec(std::string_view sql);
    // A prepared statement from the connection's cache, reset and with cleared bindings.
    Result<Statement*> prepare(std::string_view sql);

    void close();

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
    struct Cached {
        std::unique_ptr<sqlite3_stmt, StatementDeleter> raw;
        std::unique_ptr<Statement> wrapper;
    };
    std::map<std::string, Cached, std::less<>> cache_;
};

// A statement of the connection's cache for one scope: reset (and its bindings
// cleared) when the scope ends, however it ends, so no read stays open on the
// connection and the next use starts fresh.
class Prepared {
public:
    Prepared(Connection& db, std::string_view sql) : stmt_(db.prepare(sql)) {}
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() {
        if (stmt_) (*stmt_)->reset();
    }

    // False when preparing failed; take_error() then gives the library's message.
    explicit operator bool() const noexcept { return stmt_.ok(); }
    Error take_error() { return std::move(stmt_).take_error(); }
    Statement& operator*() { return **stmt_; }
    Statement* operator->() { return *stmt_; }

private:
    Result<Statement*> stmt_;
};

// Whether the database has a table of that name.
Result<bool> has_table(Connection& db, std::string_view name);

// A transaction that rolls back unless committed.
class Transaction {
public:
    static Result<Transaction> begin(Connection& db, std::string_view begin_sql = "BEGIN DEFERRED");
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

private:
    explicit Transaction(Connection* db) : db_(db) {}
    Connection* db_;
};

// The files the library keeps beside a database: write-ahead log, its shared
// memory index and the rollback journal.
std::vector<std::filesystem::path> side_files(const std::filesystem::path& db);
// Removes every one there is; the first failure, when one fails.
std::error_code remove_side_files(const std::filesystem::path& db);

}  // namespace util::sql
