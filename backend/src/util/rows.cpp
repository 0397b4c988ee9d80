/*
 * Binds statement parameters and reads result columns with strict kind checks; each refusal names
 * the kind found and the column index. The text readers build on text_view, which checks UTF-8
 * before returning a view. optional_text_view adds NULL as absent, and text and optional_text copy
 * those views into owned strings. single_integer prepares, binds, steps once and reads column 0.
 */
#include "util/rows.h"

#include "util/text.h"

#include <sqlite3.h>

namespace util::rows {
namespace {

// Maps a stored kind to its name for error text; any code other than the four listed, NULL
// included, reads as "Null".
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

util::Error invalid_type(int column, int type) {
    return util::make_error("Invalid column type " + std::string(type_name(type)) +
                            " at index: " + std::to_string(column));
}

}  // namespace

void bind_all(util::sql::Statement& stmt, const std::vector<Value>& values) {
    // SQLite numbers parameters from 1, so the first value binds to ?1.
    int index = 1;
    for (const auto& value : values) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) stmt.bind(index, *number);
        else if (const auto* text = std::get_if<std::string>(&value)) stmt.bind(index, std::string_view(*text));
        else stmt.bind(index, util::sql::Null{});
        ++index;
    }
}

util::Result<std::int64_t> integer(const util::sql::Statement& stmt, int column) {
    const int type = stmt.column_type(column);
    // No conversion is made: a REAL 5.0 in column 0 fails as "Invalid column type Real at index:
    // 0".
    if (type != SQLITE_INTEGER) return invalid_type(column, type);
    return stmt.column_int64(column);
}

util::Result<std::int64_t> single_integer(util::sql::Connection& db, std::string_view sql,
                                          const std::vector<Value>& params) {
    util::sql::Prepared stmt(db, sql);
    if (!stmt) return stmt.take_error();
    bind_all(*stmt, params);
    UTIL_ASSIGN_OR_RETURN(auto row, stmt->step());
    // An empty result is an error carrying kNoRowsText, not a zero.
    if (!row) return util::make_error(std::string(util::sql::kNoRowsText));
    return integer(*stmt, 0);
}

util::Result<std::string_view> text_view(const util::sql::Statement& stmt, int column) {
    const int type = stmt.column_type(column);
    if (type != SQLITE_TEXT) return invalid_type(column, type);
    const std::string_view value = stmt.column_text_view(column);
    // Bytes that are not valid UTF-8 fail here rather than reaching a caller as text.
    if (!util::text::is_valid_utf8(value))
        return util::make_error("Conversion error from type Text at index: " + std::to_string(column) +
                                ", invalid utf-8 sequence");
    return value;
}

util::Result<std::optional<std::string_view>> optional_text_view(const util::sql::Statement& stmt, int column) {
    // NULL is tested first, since text_view would refuse it as kind Null.
    if (stmt.column_is_null(column)) return std::optional<std::string_view>();
    UTIL_ASSIGN_OR_RETURN(auto value, text_view(stmt, column));
    return std::optional<std::string_view>(value);
}

util::Result<std::string> text(const util::sql::Statement& stmt, int column) {
    UTIL_ASSIGN_OR_RETURN(auto value, text_view(stmt, column));
    return std::string(value);
}

util::Result<std::optional<std::string>> optional_text(const util::sql::Statement& stmt, int column) {
    UTIL_ASSIGN_OR_RETURN(auto value, optional_text_view(stmt, column));
    if (!value) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*value));
}

}  // namespace util::rows
