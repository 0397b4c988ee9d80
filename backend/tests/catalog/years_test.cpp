/*
 * Tests for catalog::years: years_from_name turns the year ranges in a vehicle name into a
 * comma-separated list, year_search_forms gives a word's two- and four-digit forms, and year_of
 * and current_year give the UTC calendar year. Every call passes 2025 as the current year, so
 * open-ended ranges end at a fixed year. The span helper builds the expected text for long ranges
 * in the order the cases expect: distinct two-digit forms first, then four-digit forms.
 */
#include "catalog/years.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using catalog::years::year_search_forms;
using catalog::years::years_from_name;

// Years start..end as the years text gives them: two-digit forms, then four-digit forms.
std::string span(int start, int end) {
    std::vector<std::string> two, four;
    for (int y = start; y <= end; ++y) {
        char buffer[8];
        // %02d keeps the leading zero, so 2008 gives "08".
        std::snprintf(buffer, sizeof buffer, "%02d", y % 100);
        // Two-digit forms are kept distinct because a range past a century, such as 2010 to 2108,
        // would otherwise repeat "10".
        if (std::find(two.begin(), two.end(), buffer) == two.end()) two.push_back(buffer);
        four.push_back(std::to_string(y));
    }
    std::string out;
    // Joined with commas and no leading comma: span(1999, 2000) gives "99,00,1999,2000".
    for (const auto* list : {&two, &four})
        for (const auto& f : *list) out += (out.empty() ? "" : ",") + f;
    return out;
}

TEST(YearsFromName, RangesInVehicleNames) {
    struct Case {
        const char* name;
        std::string years;
    };
    // Two-digit years are placed by century: 95/05 runs 1995 to 2005 across the turn; an end below
    // the start (10/08, 2010/09) is read in the next century, so 10/08 runs 2010 to 2108; an open
    // end (empty, ATUAL, hoje, ".", spaces) runs to 2025; "atua", a start after 2025, a reversed
    // four-digit pair and a one- or three-digit part give nothing.
    const Case cases[] = {
        {"GOL 08/10", "08,09,10,2008,2009,2010"},
        {"KA 2014/2016", "14,15,16,2014,2015,2016"},
        {"FOX 14 / 16", "14,15,16,2014,2015,2016"},
        {"FOX 14\t/\r\n16", "14,15,16,2014,2015,2016"},
        {"FOX 14\v/16", ""},  // a vertical tab is no space here
        {"UNO 95/05", span(1995, 2005)},
        {"A 1999/00", "99,00,1999,2000"},
        {"CORSA 1.0 16V 08/10", "08,09,10,2008,2009,2010"},
        {"08/12/15", span(2008, 2015)},
        {"GOL 08/10 E 12/14", "08,09,10,12,13,14,2008,2009,2010,2012,2013,2014"},
        {"CIVIC 2012/", span(2012, 2025)},
        {"CIVIC 2012/ATUAL", span(2012, 2025)},
        {"CIVIC 12/Atual", span(2012, 2025)},
        {"CIVIC 12/ATUALMENTE", span(2012, 2025)},
        {"CIVIC 12/ hoje", span(2012, 2025)},
        {"CIVIC 12/.", span(2012, 2025)},
        {"CIVIC 12/   ", span(2012, 2025)},
        {"CIVIC 12/atua", ""},
        {"X 08/08", "08,2008"},
        {"X 10/08", span(2010, 2108)},
        {"BRAVO 2010/09", span(2010, 2109)},
        {"FOX 14/2", ""},
        {"FIESTA 123/45", ""},
        {"ONIX 2026/", ""},
        {"KA 2016/2014", ""},
        {"HB20/15", span(2020, 2115)},
        {"CARGO", ""},
        {"", ""},
        {"ÔNIBUS 10/12", "10,11,12,2010,2011,2012"},
        {"\xd9\xa0\xd9\xa8/\xd9\xa1\xd9\xa0", ""},  // Arabic-Indic digits are not digits
    };
    // Fixing the current year at 2025 sets where open ranges end and makes a 2026 start invalid.
    for (const auto& c : cases) EXPECT_EQ(years_from_name(c.name, 2025), c.years) << c.name;
}

TEST(YearSearchForms, RecognisesTwoAndFourDigitYears) {
    using Forms = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        const char* word;
        Forms forms;
    };
    // With 2025 as the current year, two-digit words up to 25 go to 20xx and higher ones to 19xx;
    // four-digit years from 1900 to 2055 pass and 1899 and 2056 fail; the word's own form comes
    // first in the pair.
    const Case cases[] = {
        {"08", Forms({"08", "2008"})},
        {" 30 ", Forms({"30", "1930"})},
        {"\xc2\xa0"
         "25\xe3\x80\x80",
         Forms({"25", "2025"})},  // Unicode white space is trimmed
        {"26", Forms({"26", "1926"})},
        {"00", Forms({"00", "2000"})},
        {"2008", Forms({"2008", "08"})},
        {"1900", Forms({"1900", "00"})},
        {"2055", Forms({"2055", "55"})},
        {"1899", std::nullopt},
        {"2056", std::nullopt},
        {"123", std::nullopt},
        {"0", std::nullopt},
        {"08a", std::nullopt},
        {"+1", std::nullopt},
        {"", std::nullopt},
        {"\xef\xbc\x90\xef\xbc\x98", std::nullopt},  // full-width 08
    };
    for (const auto& c : cases) EXPECT_EQ(year_search_forms(c.word, 2025), c.forms) << c.word;
}

TEST(CurrentYear, UtcYearAndClockBefore1970) {
    using namespace std::chrono;
    // A system_clock point that many seconds from the epoch.
    const auto at = [](long long seconds) { return system_clock::time_point(std::chrono::seconds(seconds)); };
    // A time before the epoch gives 1970, not 1969.
    EXPECT_EQ(catalog::years::year_of(at(-86400LL * 365)), 1970);
    EXPECT_EQ(catalog::years::year_of(at(0)), 1970);
    EXPECT_EQ(catalog::years::year_of(at(1735689599)), 2024);  // 2024-12-31 23:59:59 UTC
    EXPECT_EQ(catalog::years::year_of(at(1735689600)), 2025);  // 2025-01-01 00:00:00 UTC
    // A leap day in 2000 checks the year count around a century leap year.
    EXPECT_EQ(catalog::years::year_of(at(951782400)), 2000);   // 2000-02-29
    // Only a lower bound, since the real clock moves.
    EXPECT_GE(catalog::years::current_year(), 2024);
}

}  // namespace
