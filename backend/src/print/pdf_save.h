// Saving the PDF that the page draws: the name must end in ".pdf", the text must
// be canonical standard Base64 of a document that starts with "%PDF-".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace print {

// Standard Base64 with exactly the padding the data needs and zero unused bits;
// any other character fails. The error text says what is wrong and where.
util::Result<std::vector<std::uint8_t>> decode_base64_canonical(std::string_view text);

}  // namespace print
