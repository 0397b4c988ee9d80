// Model-year arithmetic: the year ranges written in vehicle names ("GOL 08/10",
// "CIVIC 2012/ATUAL") and the years a search word stands for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace catalog::years {

// The UTC calendar year of the system clock; 1970 for a clock set before 1970.
std::int32_t current_year();
// The same for a given instant (the clock reading is passed in by tests).
std::int32_t year_of(std::chrono::system_clock::time_point now);

// A two-digit year read against the current year's century.
std::int32_t pivot_two_digit(std::int32_t yy, std::int32_t current_year);

// None, or the two forms under which a typed year is looked up in vehicles.years.
std::optional<std::pair<std::string, std::string>> year_search_forms(std::string_view word, std::int32_t current_year);

// The years text of a vehicle name: "08,09,10,2008,2009,2010"; empty without a range.
std::string years_from_name(std::string_view name, std::int32_t current_year);

}  // namespace catalog::years
