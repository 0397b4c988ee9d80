/*
 * Wraps SQLite's C interface. A Connection opens the database and hands out prepared statements,
 * cached by their SQL text. Each Statement binds parameters, steps through rows and reads columns;
 * it keeps the first bind failure and reports it at the next step, so a chain of binds needs no
 * check after each call. The cache owns every raw statement through StatementDeleter, and close
 * empties the cache before it closes the handle. A Transaction runs its begin script through exec
 * and rolls back when destroyed unless commit succeeded.
 */
#include "util/sqlite.h"

#include <sqlite3.h>

namespace util::sql {

Statement& Statement::bind(int index, std::int64_t value) {
    // Only the first failure is kept, so a later failure cannot overwrite the message that step()
    // reports.
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK && !bind_error_)
        bind_error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes the library copy the text, so value need not outlive the call; the
    // length is passed explicitly, so no terminator is needed.
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK &&
        !bind_error_)
        bind_error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    return *this;
}

Statement& Statement::bind(int index, Null) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK && !bind_error_)
        bind_error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, Null{});
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind(index, Null{});
}

// A pending bind error ends the run before sqlite3_step is ever called.
Result<bool> Statement::step() {
    if (bind_error_) return make_error(*bind_error_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return make_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

Status Statement::run() {
    for (;;) {
        UTIL_ASSIGN_OR_RETURN(auto row, step());
        if (!row) return {};
    }
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::string_view Statement::column_text_view(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
    if (column_is_null(column)) return std::nullopt;
    return column_text(column);
}

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

void Statement::reset() {
    // sqlite3_reset rewinds the statement but keeps its bindings, and clear_bindings then sets
    // every parameter to NULL. Dropping bind_error_ lets the next use start without the old
    // failure.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_error_.reset();
}

void StatementDeleter::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

// The moved-from connection loses its handle, so its destructor does not close the handle a second
// time.
Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    // The statements are finalized first; every Statement* that prepare returned is invalid after
    // this.
    cache_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags, int busy_timeout_ms) {
    const std::string name = path.string();
    if (name.find('\0') != std::string::npos) return make_error("path contains a NUL character");
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // The handle is wrapped at once because sqlite3_open_v2 can allocate one even when it fails.
    // Every return below then closes it.
    Connection db(raw);
    if (rc != SQLITE_OK) {
        std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return make_error(std::move(text));
    }
    sqlite3_extended_result_codes(raw, 1);
    if (busy_timeout_ms >= 0 && sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK)
        return make_error(db.last_error());
    return db;
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

Status Connection::exec(std::string_view sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return make_error(std::move(text));
}

Result<Statement*> Connection::prepare(std::string_view sql) {
    // A cache hit returns the same Statement, reset, so two callers that hold the same SQL text at
    // once share one cursor.
    if (auto it = cache_.find(sql); it != cache_.end()) {
        it->second.wrapper->reset();
        return it->second.wrapper.get();
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return make_error(last_error());
    }
    // Text with no statement in it, only white space or comments, prepares without error but gives
    // a null statement, so it is refused here rather than cached.
    if (!raw) return make_error("empty statement");
    // The raw owner and the wrapper live in one map entry for the connection's life. The
    // std::less<> comparator lets find take a string_view without building a string.
    Cached entry{std::unique_ptr<sqlite3_stmt, StatementDeleter>(raw), std::make_unique<Statement>(raw)};
    Statement* statement = entry.wrapper.get();
    cache_.emplace(std::string(sql), std::move(entry));
    return statement;
}

Result<bool> has_table(Connection& db, std::string_view name) {
    Prepared table(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
    if (!table) return table.take_error();
    table->bind(1, name);
    return table->step();
}

Result<Transaction> Transaction::begin(Connection& db, std::string_view begin_sql) {
    UTIL_TRY(db.exec(begin_sql));
    return Transaction(&db);
}

Transaction::~Transaction() {
    // The rollback's own failure is ignored, because a destructor cannot report it.
    if (db_) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
    auto status = db_->exec("COMMIT");
    // Only a successful COMMIT disarms the destructor; after a failed COMMIT the transaction still
    // rolls back.
    if (status) db_ = nullptr;
    return status;
}

std::vector<std::filesystem::path> side_files(const std::filesystem::path& db) {
    std::vector<std::filesystem::path> files;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        files.push_back(db);
        // += extends the file name itself, so data.db becomes data.db-wal rather than a child
        // path.
        files.back() += suffix;
    }
    return files;
}

std::error_code remove_side_files(const std::filesystem::path& db) {
    std::error_code first;
    for (const auto& file : side_files(db)) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec && !first) first = ec;
    }
    return first;
}

}  // namespace util::sql
