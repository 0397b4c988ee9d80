// Model years: a vehicle name's year range and a search word's years, read
// against a current year taken from the first two bytes (1970 to 9999, the years
// the clock can give), the rest of the input being the name.
#include "catalog/years.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto current = static_cast<std::int32_t>(1970 + (data[0] << 8 | data[1]) % 8030);
    const auto name = fuzz::as_text(data + 2, size - 2);
    (void)catalog::years::years_from_name(name, current);
    (void)catalog::years::year_search_forms(name, current);
    return 0;
}
