#include "util/json_depth.h"

#include "util/json_scan.h"

#include <string>

namespace util::json_depth {

Status check(std::string_view text, std::size_t max_nesting) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            // A large document is mostly inside strings, which are skipped whole.
            case '"': i = json_scan::closing_quote(text, i + 1); break;
            case '[':
            case '{':
                if (++depth > max_nesting)
                    return make_error("JSON nested deeper than " + std::to_string(max_nesting) + " levels");
                break;
            case ']':
            case '}':
                // A stray closer is the parser's error to report; it must not buy depth.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return {};
}

}  // namespace util::json_depth
