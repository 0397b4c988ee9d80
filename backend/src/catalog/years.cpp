/*
 * Turns clock readings into calendar years and reads model years from text. A two-digit year is
 * placed in the century that keeps it at or below the current year's last two digits. A typed
 * search word yields its typed form plus the other-length form. Year ranges in vehicle names
 * expand into a comma-separated list of every year in them, all two-digit forms first. Every
 * function but current_year takes the current year as an argument.
 */
#include "catalog/years.h"

#include "util/text.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

namespace catalog::years {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only these bytes count as space around the "/" of a range (no vertical tab).
bool is_range_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Callers pass only runs of two or four ASCII digits, so the value cannot overflow.
std::int32_t digits_value(std::string_view digits) {
    std::int32_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The last two digits, zero-padded; a negative year wraps, so -1 gives "99".
std::string two_digit(std::int64_t year) {
    auto yy = year % 100;
    if (yy < 0) yy += 100;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(yy));
    return buffer;
}

// Days since 1970-01-01 to the proleptic Gregorian year (civil-from-days).
std::int32_t civil_year(std::int64_t days) {
    // The shift counts days from 0000-03-01, and eras are 400-year cycles of 146097 days. Because
    // years start in March, January and February add one. Day 0 gives era 4, doe 135080, yoe 369,
    // doy 306, mp 10, month 1, so 369 + 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<std::int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::int32_t year_of(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Without this, a pre-1970 clock would give a year from negative days.
    if (seconds < 0) return 1970;
    return civil_year(seconds / 86400);
}

std::int32_t current_year() { return year_of(std::chrono::system_clock::now()); }

// With current year 2025 the century is 2000, so 25 gives 2025 but 26 gives 1926.
std::int32_t pivot_two_digit(std::int32_t yy, std::int32_t current_year) {
    const std::int32_t century = current_year - current_year % 100;
    return yy <= current_year % 100 ? century + yy : century - 100 + yy;
}

// With current year 2025, "08" gives ("08", "2008") and "2010" gives ("2010", "10"). "1899",
// "2056", "123" and any word with a non-digit give none.
std::optional<std::pair<std::string, std::string>> year_search_forms(std::string_view word, std::int32_t current_year) {
    const std::string_view w = util::text::trim(word);
    if (w.empty()) return std::nullopt;
    for (char c : w)
        if (!is_digit(c)) return std::nullopt;
    if (w.size() == 2) {
        const std::int32_t year = pivot_two_digit(digits_value(w), current_year);
        return std::pair{std::string(w), std::to_string(year)};
    }
    if (w.size() == 4) {
        const std::int32_t year = digits_value(w);
        if (year < 1900 || year > current_year + 30) return std::nullopt;
        return std::pair{std::string(w), two_digit(year)};
    }
    return std::nullopt;
}

std::string years_from_name(std::string_view name, std::int32_t current_year) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    const std::size_t n = name.size();
    std::size_t p = 0;
    while (p < n) {
        if (!is_digit(name[p])) {
            ++p;
            continue;
        }
        std::size_t q = p;
        while (q < n && is_digit(name[q])) ++q;
        const std::size_t run = q - p;
        const std::string_view start_digits = name.substr(p, run);
        // Resuming here lets an end year open the next range, so "08/10/12" yields 08-10 and
        // 10-12.
        p = q;  // whatever follows, the scan resumes behind the start digits
        if (run != 2 && run != 4) continue;
        std::size_t r = q;
        while (r < n && is_range_space(name[r])) ++r;
        if (r >= n || name[r] != '/') continue;
        ++r;
        while (r < n && is_range_space(name[r])) ++r;
        const std::int64_t start =
            run == 4 ? digits_value(start_digits) : pivot_two_digit(digits_value(start_digits), current_year);
        std::optional<std::int64_t> end;
        // An open end (name ends after the slash, a '.', or ATUAL/HOJE in any case) runs to the
        // current year. An end of any other length leaves no range.
        if (r >= n || name[r] == '.' || util::text::starts_with_ascii_ci(name.substr(r), "atual") ||
            util::text::starts_with_ascii_ci(name.substr(r), "hoje")) {
            end = current_year;
        } else if (is_digit(name[r])) {
            std::size_t e = r;
            while (e < n && is_digit(name[e])) ++e;
            const std::size_t end_run = e - r;
            if (end_run == 4) {
                end = digits_value(name.substr(r, 4));
            } else if (end_run == 2) {
                std::int64_t year = pivot_two_digit(digits_value(name.substr(r, 2)), current_year);
                while (year < start) year += 100;
                end = year;
            }
        }
        // A four-digit end before the start, as in "2010/2008", drops the range.
        if (end && *end >= start) ranges.emplace_back(start, *end);
    }

    // The sets drop years repeated across ranges while keeping first-seen order. "08/10 09/11"
    // gives 08,09,10,11,2008,2009,2010,2011.
    std::vector<std::string> two, four;
    std::unordered_set<std::string> seen_two, seen_four;
    for (const auto& [start, end] : ranges) {
        for (std::int64_t year = start; year <= end; ++year) {
            std::string short_form = two_digit(year);
            if (seen_two.insert(short_form).second) two.push_back(std::move(short_form));
            std::string long_form = std::to_string(year);
            if (seen_four.insert(long_form).second) four.push_back(std::move(long_form));
        }
    }
    std::string out;
    for (const auto* list : {&two, &four})
        for (const auto& form : *list) {
            if (!out.empty()) out += ',';
            out += form;
        }
    return out;
}

}  // namespace catalog::years
