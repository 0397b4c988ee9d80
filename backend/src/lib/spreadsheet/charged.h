// Growing a buffer or table of the workbook with its room charged to the import's
// budget first: capacity doubles, so a table of millions of entries is charged a
// few dozen times, in amounts proportional to what it holds.
#pragma once

#include "lib/spreadsheet/budget.h"

#include <algorithm>
#include <cstddef>

namespace lib::spreadsheet::detail {

// Makes room for `needed` elements of `items` (a std::string or std::vector), the
// new capacity charged to `charge` before it is allocated; false, with nothing
// grown, when the budget cannot hold it.
template <class Container>
bool reserve_charged(Container& items, std::size_t needed, Charge& charge) {
    if (needed <= items.capacity()) return true;
    const std::size_t capacity = std::max({needed, items.capacity() * 2, std::size_t{16}});
    if (!charge.set(std::uint64_t{capacity} * sizeof(typename Container::value_type))) return false;
    items.reserve(capacity);
    return true;
}

}  // namespace lib::spreadsheet::detail
