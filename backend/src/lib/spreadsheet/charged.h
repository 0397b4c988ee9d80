// Growing a buffer or table of the workbook with its room charged to the import's
// budget first: capacity doubles, so a table of millions of entries is charged a
// few dozen times, in amounts proportional to what it holds.
#pragma once

#include "lib/spreadsheet/budget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lib::spreadsheet::detail {

// Makes room for `needed` elements of `items` (a std::string or std::vector), the
// new capacity (and, while the elements move, the old one beside it) charged to
// `charge` before it is allocated; false, with nothing grown, when the budget
// cannot hold it. Between growths it costs one comparison.
template <class Container>
[[nodiscard]] bool reserve_charged(Container& items, std::size_t needed, Charge& charge) {
    if (needed <= items.capacity()) return true;
    const std::uint64_t element = sizeof(typename Container::value_type);
    const std::size_t capacity = std::max({needed, items.capacity() * 2, std::size_t{64}});
    if (!charge.set((std::uint64_t{items.capacity()} + capacity) * element)) return false;
    items.reserve(capacity);
    return charge.set(std::uint64_t{capacity} * element);
}

// Makes room in `items` for one more element, as reserve_charged does.
template <class Container>
[[nodiscard]] bool make_room(Container& items, Charge& charge) {
    return reserve_charged(items, items.size() + 1, charge);
}

}  // namespace lib::spreadsheet::detail
