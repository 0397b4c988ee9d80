#include "sync/diagnostics.h"

#include "platform/diagnostic_line.h"

#include <algorithm>
#include <cstring>

namespace catalog_sync {

std::string scrub_credentials(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto scheme_end = text.find("://", pos);
        if (scheme_end == std::string_view::npos) break;
        const std::size_t authority = scheme_end + 3;
        out.append(text.substr(pos, authority - pos));
        std::size_t end = authority;
        while (end < text.size() && std::strchr("/?#\\ \t\r\n\"')", text[end]) == nullptr) ++end;
        auto at = text.substr(authority, end - authority).rfind('@');
        out.append(text.substr(at == std::string_view::npos ? authority : authority + at + 1,
                               end - (at == std::string_view::npos ? authority : authority + at + 1)));
        pos = end;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

void diagnostic(std::string_view line) { platform::write_diagnostic_line(scrub_credentials(line)); }

}  // namespace catalog_sync
