/*
 * Checks one text, or each text of a list, for a NUL byte.
 */
#include "util/os_text.h"

namespace util {

Status require_os_text(std::string_view text, std::string_view what) {
    if (text.find('\0') == std::string_view::npos) return {};
    return make_error(std::string(what) + " contains a NUL character (U+0000)");
}

Status require_os_texts(const std::vector<std::string>& texts) {
    // Stops at the first faulty element, so later ones go unchecked.
    for (std::size_t i = 0; i < texts.size(); ++i) UTIL_TRY(require_os_text(texts[i], "element " + std::to_string(i)));
    return {};
}

}  // namespace util
