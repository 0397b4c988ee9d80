// The WHATWG Encoding Standard's decoders for every encoding but UTF-8, each error as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace lib::charset {

// Appends the UTF-8 text of `bytes` decoded as `encoding` (a canonical name from
// resolve_label other than "UTF-8"); false, with nothing appended, for any other name.
bool decode_legacy(std::string_view encoding, std::string_view bytes, std::string& out);

}  // namespace lib::charset
