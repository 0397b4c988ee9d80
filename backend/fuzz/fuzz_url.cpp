// The URL parser: an address alone, and the same address against a base. The
// input is the address, then optionally a 0xFF byte (never part of UTF-8 text)
// and the base. A parsed URL's serialisation parses again to itself.
#include "fuzz_target.h"
#include "lib/url.h"

namespace {

void expect_stable(const lib::url::Url& url) {
    auto again = lib::url::parse(url.href());
    fuzz::expect(again.ok(), "a URL's serialisation parses");
    fuzz::expect(again->href() == url.href(), "a URL's serialisation parses to itself");
    (void)url.origin();
    (void)url.redacted();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_once(fuzz::as_text(data, size), '\xFF');
    if (auto alone = lib::url::parse(parts.before)) expect_stable(*alone);
    if (!parts.found) return 0;
    auto base = lib::url::parse(parts.after);
    if (!base) return 0;
    if (auto resolved = lib::url::parse(parts.before, &*base)) expect_stable(*resolved);
    return 0;
}
