// Percent-decoding of URL text, as the URL standard does it.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Each "%" followed by two hex digits becomes that byte; any other "%" stays as it
// is. The result is bytes, not necessarily UTF-8. Never fails.
std::string percent_decode(std::string_view text);

}  // namespace util
