// A sheet's used range as the tests compare it: dense rows of the range's full
// width, an empty text where a row has no cell.
#pragma once

#include "lib/spreadsheet/spreadsheet.h"

#include <string>
#include <vector>

namespace sheet_test {

using Rows = std::vector<std::vector<std::string>>;

inline Rows dense(const lib::spreadsheet::SheetRange& range) {
    Rows rows;
    for (const auto& row : range.rows) {
        std::vector<std::string> line(range.width);
        for (const auto& cell : row) line.at(cell.col) = cell.text;
        rows.push_back(std::move(line));
    }
    return rows;
}

}  // namespace sheet_test
