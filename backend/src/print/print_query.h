// The print-catalogue statement: the selection's filters as bound IN lists, the
// launch rule, one row per product in group, make, vehicle, description and code
// order. The spreadsheet export shares it with its own select block. Also the code
// fallback for rows without a usable photograph.
#pragma once

#include "print/print.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print {

struct PrintQuery {
    std::string sql;
    std::vector<std::string> params;  // bound positionally from 1
};

// Appends "<column> IN (?,...)" with one bound value per usable entry (trimmed,
// blanks dropped, ASCII upper-cased, duplicates kept); nothing when none is usable.
void push_in_filter(std::vector<std::string>& clauses, std::vector<std::string>& parameters, std::string_view column,
                    const std::optional<std::vector<std::string>>& values);

// The select block, then filters, grouping, order and limit.
PrintQuery build_print_query(std::string_view select_block, const PrintCatalogParams& params);

// Prepares build_print_query(select_block, params) on the connection, binds its values
// and hands each row to `read` as the statement steps to it. The first preparing,
// stepping or reading error ends it and is the answer.
util::Status step_print_query(util::sql::Connection& db, std::string_view select_block,
                              const PrintCatalogParams& params,
                              const std::function<util::Status(const util::sql::Statement& row)>& read);

// The catalogue connection the print queries run on, its schema made sure of.
util::Result<util::sql::Connection> open_print_catalog(const platform::ShellHandle& app);

// One row of the print statement as it is read, its fields in PrintRow's order;
// the texts point into the statement and last until the next row is read.
struct PrintRowView {
    std::int64_t product_id = 0;
    std::string_view code;
    std::string_view description;
    std::string_view brand;
    std::optional<std::string_view> group;
    std::optional<std::string_view> line;
    std::optional<std::string_view> make;
    std::string_view vehicle;
    std::optional<std::string_view> similar;
    std::optional<std::string_view> image;  // the stored file name
};
PrintRowView view_of(const PrintRow& row);

// Runs the print statement on an open connection and hands each row to `visit` as
// it is read; the first stepping or reading error ends it and is the answer.
util::Status visit_print_rows(util::sql::Connection& db, const PrintCatalogParams& params,
                              const std::function<void(const PrintRowView&)>& visit);

// Runs the print statement on an open connection; images are the stored file names.
util::Result<std::vector<PrintRow>> query_print_rows(util::sql::Connection& db, const PrintCatalogParams& params);

// Rows without a usable photograph take the one filed under their product code, if
// any; the images folder is walked only when some row needs it.
void apply_image_fallback(std::vector<PrintRow>& rows, const std::filesystem::path& images_dir);
// The rule's two halves: whether a row's stored image leaves it without a usable
// photograph, and the key of the code image map its code is looked up under.
bool needs_code_image(const std::filesystem::path& images_dir, const std::optional<std::string_view>& image);
std::string code_image_key(std::string_view code);

}  // namespace print
