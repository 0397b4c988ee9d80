// Reading result columns by their declared kind: an integer column takes only
// an integer value, a text column only valid UTF-8 text; anything else is an
// error that the strict lists report and the lenient lists skip.
#pragma once

#include "util/result.h"
#include "util/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace util::rows {

// A statement parameter: SQL NULL, an integer or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
void bind_all(util::sql::Statement& stmt, const std::vector<Value>& values);

// Steps through every row, each made by read_row(stmt) -> Result<Row>; the
// first stepping or reading error fails the whole list.
template <class Row, class ReadRow>
util::Result<std::vector<Row>> strict_rows(util::sql::Statement& stmt, ReadRow read_row) {
    std::vector<Row> found;
    for (;;) {
        UTIL_ASSIGN_OR_RETURN(auto row, stmt.step());
        if (!row) return found;
        UTIL_ASSIGN_OR_RETURN(Row item, read_row(stmt));
        found.push_back(std::move(item));
    }
}

util::Result<std::int64_t> integer(const util::sql::Statement& stmt, int column);
// The first column of the first row of `sql`, read as integer(): kNoRowsText when
// there is no row. The statement is reset on return.
util::Result<std::int64_t> single_integer(util::sql::Connection& db, std::string_view sql,
                                          const std::vector<Value>& params = {});
util::Result<std::string> text(const util::sql::Statement& stmt, int column);
// Absent for NULL, otherwise like text().
util::Result<std::optional<std::string>> optional_text(const util::sql::Statement& stmt, int column);
// The same, read in place: valid until the statement's next step or reset.
util::Result<std::string_view> text_view(const util::sql::Statement& stmt, int column);
util::Result<std::optional<std::string_view>> optional_text_view(const util::sql::Statement& stmt, int column);

}  // namespace util::rows
